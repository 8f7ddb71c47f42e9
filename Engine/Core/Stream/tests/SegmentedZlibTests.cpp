#include "StreamTestUtil.h"

#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/SegmentedZlibInStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace km;
using streamtest::lcgBytes;

namespace
{

void putBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void appendSegment(std::vector<uint8_t>& out, const uint8_t* data, size_t size)
{
    uLongf length = compressBound(uLong(size));
    std::vector<uint8_t> packed(length);
    EXPECT_EQ(compress(packed.data(), &length, data, uLong(size)), Z_OK);
    putBigEndian(out, uint32_t(size));
    putBigEndian(out, uint32_t(length));
    out.insert(out.end(), packed.begin(), packed.begin() + length);
}

// Segments of at most 65,536 bytes, made with zlib's compress.
std::vector<uint8_t> makeSegments(const std::vector<uint8_t>& data, size_t segment = 65536)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); i += segment)
        appendSegment(out, data.data() + i, std::min(segment, data.size() - i));
    return out;
}

// Half text, half noise: compressible but not trivially.
std::vector<uint8_t> sampleData(size_t n)
{
    auto data = lcgBytes(31, n);
    for (size_t i = 0; i < n; i += 2)
        data[i] = uint8_t('a' + (i / 2) % 26);
    return data;
}

struct Reader
{
    explicit Reader(const std::vector<uint8_t>& bytes, uint32_t total)
        : inner(bytes.data(), bytes.size(), "MemoryInBuffer"),
          stream(std::make_unique<SegmentedZlibInStream>(&inner, total))
    {
    }
    MemoryInBuffer inner;
    std::unique_ptr<SegmentedZlibInStream> stream;
};

} // namespace

TEST(SegmentedZlibInStream, ReadsBackWhatCompressWrote)
{
    const auto data = sampleData(200000);
    const auto packed = makeSegments(data);
    Reader r(packed, uint32_t(data.size()));
    EXPECT_STREQ(r.stream->getName(), "segzin");
    EXPECT_EQ(r.stream->mode(), 1u);
    EXPECT_EQ(r.stream->remaining(), 200000u);
    std::vector<uint8_t> out(data.size());
    size_t done = 0;
    const size_t sizes[] = {1, 7, 4096, 65536, 70000, 3};
    for (size_t i = 0; done < out.size(); ++i)
    {
        const size_t n = std::min(sizes[i % 6], out.size() - done);
        ASSERT_EQ(r.stream->read(out.data() + done, n), 0) << done;
        done += n;
        EXPECT_EQ(r.stream->tell(), done);
    }
    EXPECT_EQ(out, data);
    EXPECT_EQ(r.stream->remaining(), 0u);
    uint8_t more;
    EXPECT_EQ(r.stream->read(&more, 1), -1); // no segment left
}

TEST(SegmentedZlibInStream, SkipAndSeekReadForward)
{
    const auto data = sampleData(150000);
    const auto packed = makeSegments(data);
    Reader r(packed, uint32_t(data.size()));
    r.stream->skip(70000);
    EXPECT_EQ(r.stream->tell(), 70000u);
    uint8_t b;
    ASSERT_EQ(r.stream->read(&b, 1), 0);
    EXPECT_EQ(b, data[70000]);
    r.stream->seek(140000);
    ASSERT_EQ(r.stream->read(&b, 1), 0);
    EXPECT_EQ(b, data[140000]);
    r.stream->seek(10); // behind: ignored
    EXPECT_EQ(r.stream->tell(), 140001u);
}

TEST(SegmentedZlibInStream, MalformedSegmentsFailTheRead)
{
    const auto data = sampleData(1000);
    const auto good = makeSegments(data);
    uint8_t out[1000];

    // A compressed length one above the staging buffer, with that many bytes present.
    {
        std::vector<uint8_t> bytes;
        putBigEndian(bytes, 65536);
        putBigEndian(bytes, SegmentedZlibInStream::kStagingSize + 1);
        bytes.resize(bytes.size() + SegmentedZlibInStream::kStagingSize + 1, 0x78);
        Reader r(bytes, 65536);
        EXPECT_EQ(r.stream->read(out, 1), -1);
        EXPECT_EQ(r.stream->tell(), 0u);
    }
    // Bytes that are not zlib data.
    {
        std::vector<uint8_t> bytes;
        putBigEndian(bytes, 100);
        putBigEndian(bytes, 100);
        const auto noise = lcgBytes(5, 100);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        Reader r(bytes, 100);
        EXPECT_EQ(r.stream->read(out, 1), -1);
    }
    // A segment that inflates beyond the block.
    {
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t> big(70000, 'z');
        appendSegment(bytes, big.data(), big.size());
        Reader r(bytes, 70000);
        EXPECT_EQ(r.stream->read(out, 1), -1);
    }
    // Cut inside the header and inside the body; and a corrupted checksum.
    for (size_t cut : {size_t(5), good.size() - 3})
    {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        Reader r(bytes, 1000);
        EXPECT_EQ(r.stream->read(out, 1), -1) << cut;
    }
    {
        std::vector<uint8_t> bytes = good;
        bytes.back() ^= 0x55;
        Reader r(bytes, 1000);
        EXPECT_EQ(r.stream->read(out, 1), -1);
    }
    // The untouched stream reads.
    {
        Reader r(good, 1000);
        EXPECT_EQ(r.stream->read(out, 1000), 0);
        EXPECT_EQ(std::memcmp(out, data.data(), 1000), 0);
    }
}

TEST(SegmentedZlibInStream, LargestStagedSegmentReads)
{
    // Incompressible 65,536 bytes stored at level 0 need a little more than 65,536 bytes.
    const auto noise = lcgBytes(77, 65536);
    uLongf length = compressBound(uLong(noise.size()));
    std::vector<uint8_t> packed(length);
    ASSERT_EQ(compress2(packed.data(), &length, noise.data(), uLong(noise.size()), 0), Z_OK);
    ASSERT_LE(length, SegmentedZlibInStream::kStagingSize);
    std::vector<uint8_t> bytes;
    putBigEndian(bytes, 65536);
    putBigEndian(bytes, uint32_t(length));
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + length);
    Reader r(bytes, 65536);
    std::vector<uint8_t> out(65536);
    EXPECT_EQ(r.stream->read(out.data(), out.size()), 0);
    EXPECT_EQ(out, noise);
}

TEST(SegmentedZlibInStream, WritesFuzzSeeds)
{
    // Seeds for the libFuzzer target, beside the test binary's working directory.
    const std::filesystem::path dir = "fuzz_corpus/SegmentedZlibFuzz";
    std::filesystem::create_directories(dir);
    const std::vector<std::vector<uint8_t>> seeds = {
        makeSegments(sampleData(100)),
        makeSegments(sampleData(3000), 1000),
        makeSegments(std::vector<uint8_t>(70000, 'q')),
    };
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream file(dir / ("seed" + std::to_string(i)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seeds[i].data()),
                   std::streamsize(seeds[i].size()));
        EXPECT_TRUE(file.good());
    }
}
