// Writes the seed corpora of the libFuzzer targets in fuzz/ into fuzz_corpus/<target> under the
// test's working directory.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/IO/BinaryStreams.h"
#include "IoTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace km;

namespace
{

void writeSeeds(const char* target, const std::vector<std::string>& seeds)
{
    const std::filesystem::path dir = std::filesystem::path("fuzz_corpus") / target;
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream file(dir / ("seed" + std::to_string(i)), std::ios::binary);
        file.write(seeds[i].data(), std::streamsize(seeds[i].size()));
        ASSERT_TRUE(file.good());
    }
}

} // namespace

TEST(FuzzSeeds, Write)
{
    km::test::ByteSink sink;
    ByteOrderStreamWriter writer(&sink, 1);
    writer.write(uint8_t(0));
    writer.write(uint64_t(0x0102030405060708ull));
    writer.write(uint8_t(5));
    writer.write("text");
    writer.write(uint8_t(4));
    writer.write(uint32_t(7));
    std::string binary = std::string(1, char(3)) + sink.text();
    writeSeeds("BinaryReadersFuzz", {binary, std::string("\x01\xE5\x8E\x26\x01\x02\x03\x00\x05", 9),
                                     std::string("\x02\x00\x80\x80\x80\x80\x80\x01", 8)});
    writeSeeds("TextValueReaderFuzz",
               {" 12 0x1F 3.5 word", "line one\r\nline two\n\n-7 250 x", "0.25 ff 3e9 \t\n"});
}
