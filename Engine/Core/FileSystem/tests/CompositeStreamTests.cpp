// Multiplexed, piece, forwarding and range streams.
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Platform/System/File.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

// A readable stream over a text that counts seeks and can be told to fail reads.
class SpyStream : public Stream
{
public:
    explicit SpyStream(std::string data)
        : Stream(StreamMode_PositionableIn), m_data(std::move(data))
    {
    }
    int readBytes(void* buffer, uint64_t count) override
    {
        if (failReads || m_position + count > m_data.size())
            return -1;
        std::memcpy(buffer, m_data.data() + m_position, count);
        m_position += count;
        bytesRead += count;
        return 0;
    }
    uint64_t remaining() override { return m_data.size() - m_position; }
    void skip(uint64_t count) override { m_position += count; }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t position) override
    {
        ++seeks;
        m_position = position;
    }
    uint64_t tell() override { return m_position; }
    void flush() override {}

    int seeks = 0;
    uint64_t bytesRead = 0;
    bool failReads = false;

private:
    std::string m_data;
    uint64_t m_position = 0;
};

void addRecord(std::string& table, uint32_t count, int32_t source, uint64_t offset)
{
    auto be32 = [&](uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            table.push_back(char(v >> shift));
    };
    be32(count);
    be32(uint32_t(source));
    be32(uint32_t(offset >> 32));
    be32(uint32_t(offset));
}

std::string pattern(size_t size, int seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char((i * 7 + seed) & 0xFF);
    return s;
}

} // namespace

TEST(MultiplexedStream, GapsUpToTheLimitAreReadOverFartherOrBackwardsAreSeeks)
{
    const std::string one = pattern(300000, 1);
    struct Case
    {
        uint64_t secondOffset;
        int seeks;
    } cases[] = {{10 + 100000, 0}, {10 + 100001, 1}, {5, 1}, {10, 0}};
    for (const Case& c : cases)
    {
        std::string file;
        addRecord(file, 4, 0, 0);
        addRecord(file, 10, 1, 0);
        addRecord(file, 3, 0, 0);
        addRecord(file, 6, 1, c.secondOffset);
        file += "AAAABBB";
        SpyStream source0(file);
        SpyStream source1(one);
        MultiplexedStream s(&source0, &source1, nullptr, 64);
        ASSERT_TRUE(s.valid());
        EXPECT_EQ(s.remaining(), 23u);
        std::string out(23, '\0');
        ASSERT_EQ(s.read(out.data(), out.size()), 0);
        EXPECT_EQ(out, "AAAA" + one.substr(0, 10) + "BBB" + one.substr(c.secondOffset, 6));
        EXPECT_EQ(source1.seeks, c.seeks) << c.secondOffset;
        EXPECT_EQ(source0.seeks, 0);
        EXPECT_EQ(s.remaining(), 0u);
        EXPECT_EQ(s.tell(), 23u);
        char extra;
        EXPECT_EQ(s.read(&extra, 1), -1); // stops at the total
    }
}

TEST(MultiplexedStream, AFirstPieceInsideTheBaseIsReadAtItsOffset)
{
    const std::string base = pattern(400000, 2);
    for (uint64_t offset : {uint64_t(0), uint64_t(50), uint64_t(250000)})
    {
        std::string file;
        addRecord(file, 8, 1, offset);
        addRecord(file, 2, 0, 0);
        file += "QQ";
        SpyStream source0(file);
        SpyStream source1(base);
        MultiplexedStream s(&source0, &source1, nullptr, 32);
        ASSERT_TRUE(s.valid());
        std::string out(10, '\0');
        ASSERT_EQ(s.read(out.data(), out.size()), 0);
        EXPECT_EQ(out, base.substr(offset, 8) + "QQ") << offset;
    }
}

TEST(MultiplexedStream, HolderSourceIsAlwaysSeekedAndOddReadsMatchOneRead)
{
    const std::string held = pattern(1000, 3);
    std::string file;
    addRecord(file, 5, -1, 100);
    addRecord(file, 7, -1, 105); // continues exactly where the previous piece ended
    addRecord(file, 2, 0, 0);
    addRecord(file, 9, -1, 0);
    file += "ZZ";
    std::string whole;
    for (int pass = 0; pass < 2; ++pass)
    {
        SpyStream source0(file);
        SpyStream minusOne(held);
        minusOne.seek(7); // wherever it stands, the first piece is read at its offset
        Stream* holder[1] = {&minusOne};
        MultiplexedStream s(&source0, nullptr, holder, 64);
        std::string out;
        if (pass == 0)
        {
            out.resize(23);
            ASSERT_EQ(s.read(out.data(), 23), 0);
            // Every piece of source -1 is sought, even a contiguous one.
            EXPECT_EQ(minusOne.seeks, 1 + 3);
            whole = out;
        }
        else
        {
            for (size_t size : {1, 3, 2, 7, 1, 5, 4})
            {
                std::string part(size, '\0');
                ASSERT_EQ(s.read(part.data(), size), 0);
                out += part;
            }
            EXPECT_EQ(out, whole);
        }
    }
    EXPECT_EQ(whole.substr(0, 5), held.substr(100, 5));
    EXPECT_EQ(whole.substr(5, 7), held.substr(105, 7));
    EXPECT_EQ(whole.substr(12, 2), "ZZ");
    EXPECT_EQ(whole.substr(14, 9), held.substr(0, 9));
}

TEST(MultiplexedStream, FailedSourceReadFailsAndBadTablesAreInvalid)
{
    std::string file;
    addRecord(file, 4, 1, 0);
    SpyStream source0(file);
    SpyStream source1("abcd");
    source1.failReads = true;
    MultiplexedStream s(&source0, &source1, nullptr, 16);
    char out[4];
    EXPECT_NE(s.read(out, 4), 0);
    EXPECT_EQ(s.remaining(), 4u); // nothing counted as delivered

    SpyStream shortTable(file.substr(0, 10));
    EXPECT_FALSE(MultiplexedStream(&shortTable, nullptr, nullptr, 16).valid());
    EXPECT_FALSE(MultiplexedStream(&source0, nullptr, nullptr, 15).valid());
    std::string unknown;
    addRecord(unknown, 2, 7, 0);
    SpyStream unknownSource(unknown);
    MultiplexedStream bad(&unknownSource, nullptr, nullptr, 16);
    EXPECT_EQ(bad.read(out, 2), -1);
}

TEST(PieceStream, PositionedReadsCountDownAndStopAtTheTotal)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("km_pieces_" + std::to_string(Platform::currentProcessId()));
    const std::string archive = pattern(4096, 5);
    std::ofstream(path, std::ios::binary) << archive;
    const Platform::FileHandle file = Platform::fileOpen(path.c_str(), Platform::FileAccess_Read);
    ASSERT_NE(file, Platform::kInvalidFile);

    auto build = [&](PieceStream& s)
    {
        s.buffer().write("HEAD", 4);
        s.addMemoryPiece(s.buffer().data(), 4);
        s.addFilePiece(file, 1000, 10);
        s.addFilePiece(file, 20, 5);
        s.setTotalSize(19);
    };
    const std::string expected = "HEAD" + archive.substr(1000, 10) + archive.substr(20, 5);
    PieceStream a(&g_defaultAllocator, "a");
    PieceStream b(&g_defaultAllocator, "b");
    build(a);
    build(b);
    EXPECT_STREQ(a.getName(), "a");
    // Two streams over one handle interleave without disturbing each other.
    std::string outA;
    std::string outB;
    for (size_t size : {4, 10, 5})
    {
        std::string partA(size, '\0');
        std::string partB(size, '\0');
        ASSERT_EQ(a.read(partA.data(), size), 0);
        ASSERT_EQ(b.read(partB.data(), size), 0);
        outA += partA;
        outB += partB;
        EXPECT_EQ(a.remaining(), 19u - outA.size());
    }
    EXPECT_EQ(outA, expected);
    EXPECT_EQ(outB, expected);
    char extra;
    EXPECT_EQ(a.read(&extra, 1), -1);

    PieceStream c(&g_defaultAllocator, "c");
    build(c);
    c.skip(6);
    EXPECT_EQ(c.remaining(), 13u);
    std::string rest(20, '\0');
    EXPECT_EQ(c.read(rest.data(), 20), -1); // more than the total: what is left, then failure
    EXPECT_EQ(rest.substr(0, 13), expected.substr(6));
    EXPECT_EQ(c.write("x", 1), -1);

    // A piece that reaches past the end of the file fails the read.
    PieceStream d(&g_defaultAllocator, "d");
    d.addFilePiece(file, 4090, 10);
    d.setTotalSize(10);
    std::string tooFar(10, '\0');
    EXPECT_EQ(d.read(tooFar.data(), 10), -1);
    Platform::fileClose(file);
    std::filesystem::remove(path);
}

TEST(PieceStream, SharedSourcePiecesSeekAndHoldTheirSource)
{
    const char text[] = "0123456789abcdefghij";
    SharedStreamSource* source =
        SharedStreamSource::create(new MemoryInBuffer(text, sizeof(text) - 1, "source"));
    EXPECT_EQ(source->file(), Platform::kInvalidFile);
    EXPECT_EQ(source->size(), 20u);
    PieceStream* stream = new PieceStream(&g_defaultAllocator, "pieces");
    stream->addMemoryPiece("AB", 2);
    stream->addSourcePiece(source, 10, 6);
    stream->addSourcePiece(source, 2, 3);
    stream->setTotalSize(11);
    source->release(); // the stream holds its own reference
    const struct
    {
        uint64_t position;
        const char* expected;
    } cases[] = {{0, "ABabcdef234"}, {1, "Babcdef234"}, {5, "def234"}, {8, "234"}, {11, ""}};
    for (const auto& c : cases)
    {
        stream->seek(c.position);
        EXPECT_EQ(stream->tell(), c.position);
        const size_t n = std::strlen(c.expected);
        EXPECT_EQ(stream->remaining(), n);
        char buffer[16] = {};
        EXPECT_EQ(stream->read(buffer, n), 0) << c.position;
        EXPECT_STREQ(buffer, c.expected);
    }
    stream->seek(100);
    EXPECT_EQ(stream->tell(), 11u);
    char byte;
    EXPECT_NE(stream->read(&byte, 1), 0);
    // A region past the source's end is refused rather than read short.
    SharedStreamSource* small = SharedStreamSource::create(new MemoryInBuffer(text, 4, "small"));
    char out[8];
    EXPECT_FALSE(small->readAt(out, 4, 1));
    EXPECT_TRUE(small->readAt(out, 3, 1));
    small->release();
    delete stream;
}

TEST(ForwardingStream, PassesEveryCallToItsInner)
{
    AllocatingBuffer inner(&g_defaultAllocator, "inner");
    ForwardingStream s(&inner);
    EXPECT_STREQ(s.getName(), "inner");
    EXPECT_EQ(s.mode(), inner.mode());
    EXPECT_EQ(s.write("hello", 5), 0);
    EXPECT_EQ(s.tell(), 5u);
    s.seek(1);
    char out[3];
    EXPECT_EQ(s.read(out, 3), 0);
    EXPECT_EQ(std::string(out, 3), "ell");
    EXPECT_EQ(s.remaining(), 1u);
}

TEST(RangeStream, RangesClampToTheStream)
{
    const std::string data = "0123456789";
    struct Case
    {
        int64_t offset;
        int64_t length;
        const char* expected;
    } cases[] = {
        {-1, -1, "0123456789"},
        {3, -1, "3456789"},
        {-1, 4, "0123"},
        {8, 100, "89"},
        {20, 5, ""},
        {2, 0, ""},
        {int64_t(1) << 40, 1, ""},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<RangeStream> s(RangeStream::create(
            new MemoryInBuffer(data.data(), data.size(), "m"), c.offset, c.length, true));
        std::string out(s->remaining(), '\0');
        EXPECT_EQ(s->read(out.data(), out.size()), 0);
        EXPECT_EQ(out, c.expected) << c.offset << " " << c.length;
        char extra = 0;
        EXPECT_EQ(s->read(&extra, 1), -1);
    }
}
