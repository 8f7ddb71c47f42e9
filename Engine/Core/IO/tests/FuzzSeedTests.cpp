// The committed seeds of the fuzz targets in fuzz/ (fuzz/corpus/<Target>/) are well-formed for
// the readers they feed: each reads back as the values it was made of, so the fuzzers start from
// inputs that get past the first checks.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/IO/TextValueReader.h"
#include "Engine/Core/Stream/BufferedStream.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "IoTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace km;

namespace
{

std::string readSeed(const char* target, const char* name)
{
    std::ifstream file(std::string(KM_FUZZ_CORPUS_DIR) + "/" + target + "/" + name,
                       std::ios::binary);
    EXPECT_TRUE(file.good()) << target << "/" << name;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FuzzSeeds, TypedValuesSeedIsWhatTheByteOrderWriterWrites)
{
    km::test::ByteSink sink;
    ByteOrderStreamWriter writer(&sink, 1);
    writer.write(uint8_t(0));
    writer.write(uint64_t(0x0102030405060708ull));
    writer.write(uint8_t(5));
    writer.write("text");
    writer.write(uint8_t(4));
    writer.write(uint32_t(7));
    const std::string seed = readSeed("BinaryReadersFuzz", "typed-values");
    // The first byte selects the swapping byte-order reader.
    EXPECT_EQ(seed, std::string(1, char(3)) + sink.text());

    MemoryInBuffer stream(seed.data() + 1, seed.size() - 1, "seed");
    ByteOrderStreamReader reader(&stream, 1);
    uint8_t op = 0xFF;
    uint64_t value = 0;
    ASSERT_TRUE(reader.read(op));
    EXPECT_EQ(op, 0);
    ASSERT_TRUE(reader.read(value));
    EXPECT_EQ(value, 0x0102030405060708ull);
    ASSERT_TRUE(reader.read(op));
    EXPECT_EQ(op, 5);
    String text;
    readText(reader, text);
    EXPECT_STREQ(text.c_str(), "text");
}

TEST(FuzzSeeds, VarintSeedsReadAsBase128)
{
    // After its mode byte the varint seed opens with the three-byte example of base-128
    // encoding, 624485; the long one, after a zero byte, holds six bytes, past the five a 32-bit
    // value may take, and reads as malformed.
    const struct
    {
        const char* name;
        int skip;
        uint32_t value;
    } cases[] = {{"varint", 0, 624485}, {"varint-long", 1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string seed = readSeed("BinaryReadersFuzz", c.name);
        MemoryInBuffer stream(seed.data() + 1, seed.size() - 1, "seed");
        uint8_t block[16];
        BufferedStreamReader reader{};
        reader.attach(&stream, block, sizeof(block));
        for (int i = 0; i < c.skip; ++i)
            EXPECT_EQ(reader.readByte(), 0);
        EXPECT_EQ(reader.readVarUInt(), c.value);
    }
}

TEST(FuzzSeeds, TextSeedsReadAsTheirValues)
{
    const std::string values = readSeed("TextValueReaderFuzz", "values");
    TextValueReader reader(values.data(), values.size());
    int32_t i = 0;
    uint32_t hex = 0;
    float f = 0;
    char word[8] = {};
    EXPECT_TRUE(reader.read(i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(reader.readHex(hex));
    EXPECT_EQ(hex, 0x1Fu);
    EXPECT_TRUE(reader.read(f));
    EXPECT_EQ(f, 3.5f);
    reader.readWord(word, sizeof(word));
    EXPECT_STREQ(word, "word");

    const std::string lines = readSeed("TextValueReaderFuzz", "lines");
    TextValueReader lineReader(lines.data(), lines.size());
    char line[16] = {};
    lineReader.readLine(line, sizeof(line));
    EXPECT_STREQ(line, "line one");
    lineReader.readLine(line, sizeof(line));
    EXPECT_STREQ(line, "line two");
}
