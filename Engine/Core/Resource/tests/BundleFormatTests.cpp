// The bundle header's conversion and checks, type runs, compressed blocks against zlib, and the
// chunk paths the loader opens.
#include "Engine/Core/Resource/BundleFormat.h"

#include "BundleWriter.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace km
{
namespace
{

// The header's N bytes from a bundle file, in a 16-byte aligned buffer.
struct Header
{
    explicit Header(const std::vector<uint8_t>& file)
    {
        size = uint32_t(file[0]) << 24 | uint32_t(file[1]) << 16 | uint32_t(file[2]) << 8 | file[3];
        storage.resize(size / 16 + 2);
        std::memcpy(storage.data(), file.data() + 4, size);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(storage.data()); }
    struct alignas(16) Block
    {
        uint8_t bytes[16];
    };
    std::vector<Block> storage;
    uint32_t size = 0;
};

std::vector<uint8_t> bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i * 13 + (i >> 7));
    return out;
}

test::TestChunk chunk(uint32_t word, uint8_t last, size_t size)
{
    test::TestChunk c{};
    std::memcpy(c.guid, &word, 4);
    c.guid[4] = 0x12;
    c.guid[5] = 0x34;
    c.guid[8] = 0x77;
    c.guid[15] = last;
    c.data = bytes(size, uint8_t(word));
    return c;
}

} // namespace

TEST(BundleFormat, HeadersOfBothKindsConvertAndView)
{
    for (bool wholeBuffer : {false, true})
    {
        const std::vector<uint8_t> file =
            test::writeBundle({{"parts/a", bytes(40, 1)}},
                              {{"tex/one", bytes(30, 2), 0x1111},
                               {"tex/two", bytes(20, 3), 0x1111},
                               {"mesh/x", bytes(10, 4), 0x2222}},
                              {chunk(0xABCD0123, 0x10, 64)}, wholeBuffer);
        Header header(file);
        BundleView view;
        ASSERT_TRUE(parseBundleHeader(header.data(), header.size, view));
        EXPECT_EQ(view.wholeBufferPartitions, wholeBuffer);
        EXPECT_EQ(view.partitionCount, 1u);
        EXPECT_EQ(view.resourceCount, 3u);
        EXPECT_EQ(view.chunkCount, 1u);
        EXPECT_STREQ(view.entryName(0), "parts/a");
        EXPECT_STREQ(view.entryName(3), "mesh/x");
        EXPECT_EQ(view.entryName(4), nullptr);
        EXPECT_EQ(view.entries[1].decompressedSize, 30u);
        EXPECT_EQ(view.entries[0].storedSize, wholeBuffer ? view.entries[0].storedSize : 40u);
        EXPECT_EQ(view.typeHashes[2], 0x2222u);
        EXPECT_EQ(view.resourceMeta[0], 0xA0);
        EXPECT_EQ(view.entrySha1(1)[0], 7);
        // The Guid's first word and half-words are native now; its last eight bytes untouched.
        uint32_t word;
        std::memcpy(&word, view.chunks[0].id.bytes, 4);
        EXPECT_EQ(word, 0xABCD0123u);
        EXPECT_EQ(view.chunks[0].id.bytes[4], 0x12);
        EXPECT_EQ(view.chunks[0].id.bytes[8], 0x77);
        EXPECT_EQ(view.chunks[0].id.bytes[15], 0x10);
        EXPECT_EQ(view.chunks[0].rangeEnd, 64u);

        uint32_t runs[kMaxTypeRuns];
        uint32_t runCount = 0;
        ASSERT_TRUE(buildTypeRuns(view, runs, runCount));
        ASSERT_EQ(runCount, 2u);
        EXPECT_EQ(runs[0], 2u);
        EXPECT_EQ(runs[1], 1u);
    }
}

TEST(BundleFormat, BadHeadersFailTheBundle)
{
    const std::vector<uint8_t> good =
        test::writeBundle({{"p", bytes(8, 1)}}, {{"r", bytes(8, 2), 5}}, {}, false);
    {
        // A magic of neither kind (another salt).
        const std::vector<uint8_t> file =
            test::writeBundle({{"p", bytes(8, 1)}}, {}, {}, false, bundleMagic(0x1234, false));
        Header header(file);
        BundleView view;
        EXPECT_FALSE(parseBundleHeader(header.data(), header.size, view));
    }
    struct Case
    {
        const char* what;
        size_t wordIndex; // big-endian word after the length word
        uint32_t value;
    };
    for (const Case& c :
         {Case{"sha1 count below entries", 1, 1}, Case{"partitions", 2, 0x10000000},
          Case{"resources", 3, 40}, Case{"chunks", 4, 1000}, Case{"string table", 5, 0x7FFFFFFF},
          Case{"metadata", 6, 0xFFFFFFF0}, Case{"name offset", 8 + 10, 5000}})
    {
        std::vector<uint8_t> file = good;
        const size_t at = 4 + c.wordIndex * 4;
        file[at] = uint8_t(c.value >> 24);
        file[at + 1] = uint8_t(c.value >> 16);
        file[at + 2] = uint8_t(c.value >> 8);
        file[at + 3] = uint8_t(c.value);
        if (c.wordIndex == 6)
        {
            file[at + 7] = 0x40; // a size with the offset
        }
        Header header(file);
        BundleView view;
        EXPECT_FALSE(parseBundleHeader(header.data(), header.size, view)) << c.what;
    }
    Header shortHeader(good);
    BundleView view;
    EXPECT_FALSE(parseBundleHeader(shortHeader.data(), 31, view));
}

TEST(BundleFormat, MoreThanThirtyTwoTypeRunsFailTheBundle)
{
    for (uint32_t types : {32u, 33u})
    {
        std::vector<test::TestEntry> resources;
        for (uint32_t i = 0; i < types; ++i)
            resources.push_back({"r" + std::to_string(i), bytes(4, uint8_t(i)), 100 + i});
        const std::vector<uint8_t> file = test::writeBundle({}, resources, {}, false);
        Header header(file);
        BundleView view;
        ASSERT_TRUE(parseBundleHeader(header.data(), header.size, view));
        uint32_t runs[kMaxTypeRuns];
        uint32_t runCount = 0;
        EXPECT_EQ(buildTypeRuns(view, runs, runCount), types <= 32) << types;
    }
}

TEST(BundleFormat, CompressedBlocksInflateLikeZlib)
{
    const std::vector<uint8_t> data = bytes(50000, 9);
    const std::vector<uint8_t> block = test::compressBlocks(data);
    const CompressedBlockHeader h = readCompressedBlockHeader(block.data());
    EXPECT_EQ(h.uncompressedSize, 50000u);
    ASSERT_EQ(h.compressedSize + 8, block.size());
    std::vector<uint8_t> out(kScatterWorkBufferSize);
    const uint8_t* z = block.data() + 8;
    ASSERT_TRUE(inflateBlock(z, h.compressedSize, nullptr, 0, out.data(), uint32_t(out.size()),
                             h.uncompressedSize));
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), data.size()));

    // Split over two segments, at every kind of place.
    for (uint32_t split : {1u, 2u, h.compressedSize / 2, h.compressedSize - 1})
    {
        std::fill(out.begin(), out.end(), 0);
        ASSERT_TRUE(inflateBlock(z, split, z + split, h.compressedSize - split, out.data(),
                                 uint32_t(out.size()), h.uncompressedSize))
            << split;
        EXPECT_EQ(0, std::memcmp(out.data(), data.data(), data.size())) << split;
    }

    // A block bigger than the work buffer, a corrupt stream and a wrong size all fail.
    EXPECT_FALSE(
        inflateBlock(z, h.compressedSize, nullptr, 0, out.data(), 40000, h.uncompressedSize));
    std::vector<uint8_t> corrupt(z, z + h.compressedSize);
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[3] ^= 0xFF;
    EXPECT_FALSE(inflateBlock(corrupt.data(), uint32_t(corrupt.size()), nullptr, 0, out.data(),
                              uint32_t(out.size()), h.uncompressedSize));
    EXPECT_FALSE(inflateBlock(z, h.compressedSize, nullptr, 0, out.data(), uint32_t(out.size()),
                              h.uncompressedSize - 1));
    EXPECT_FALSE(inflateBlock(z, h.compressedSize, nullptr, 0, out.data(), uint32_t(out.size()),
                              h.uncompressedSize + 1));
    EXPECT_FALSE(inflateBlock(z, h.compressedSize / 2, nullptr, 0, out.data(), uint32_t(out.size()),
                              h.uncompressedSize));
}

TEST(BundleFormat, ChunkPathsCarryTheRangeOfRawChunksOnly)
{
    ChunkId id{};
    for (uint32_t i = 0; i < 16; ++i)
        id.bytes[i] = uint8_t(0x10 + i);
    id.bytes[15] = 0x20;
    Guid guid;
    std::memcpy(&guid, id.bytes, 16);
    char text[64];
    Guid::toString(guid, text);
    const std::string base = std::string("/chunks/") + text;

    String path;
    ReadRange one{nullptr, 5, 10, 1, 10};
    makeChunkPath(id, &one, 1, path);
    EXPECT_EQ(std::string(path.c_str()), base + "?offset=5&length=10");

    // The length runs to the end of the last block: the stride spaces destinations only.
    ReadRange two[2] = {{nullptr, 100, 16, 4, 64}, {nullptr, 300, 8, 2, 1000}};
    makeChunkPath(id, two, 2, path);
    EXPECT_EQ(std::string(path.c_str()), base + "?offset=100&length=216");

    id.bytes[15] = 0x21; // compressed: read whole
    makeChunkPath(id, &one, 1, path);
    Guid::toString(*reinterpret_cast<Guid*>(id.bytes), text);
    EXPECT_EQ(std::string(path.c_str()), std::string("/chunks/") + text);
}

} // namespace km

namespace km
{

// With KM_WRITE_SEEDS=1 the fuzz target's seeds are written; otherwise they must be there.
TEST(BundleFormat, FuzzSeeds)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/BundleFuzz/";
    test::TestChunk raw{}, packed{};
    raw.guid[0] = 3;
    raw.data.assign(100, 7);
    packed.guid[0] = 4;
    packed.guid[15] = 1;
    packed.data.assign(3000, 9);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
        {"streamed", test::writeBundle({{"p/one", std::vector<uint8_t>(200, 1)}},
                                       {{"t/a", std::vector<uint8_t>(500, 2), 11}}, {raw}, false)},
        {"whole-buffer",
         test::writeBundle({{"p/two", std::vector<uint8_t>(90000, 3)}}, {}, {packed}, true)},
        {"resources",
         test::writeBundle({}, {{"a", {1, 2, 3}, 1}, {"b", {4}, 2}, {"c", {5}, 1}}, {}, false)},
    };
    // The loader's own seed: resources of the type its provider reads in batches and of the
    // type it streams, after a streamed partition.
    const std::string loaderDir = std::string(KM_FUZZ_CORPUS_DIR) + "/LoaderFuzz/";
    std::vector<uint8_t> sound(70000);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = uint8_t(i * 5 + (i >> 8));
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> loaderSeeds = {
        {"typed",
         test::writeBundle({{"p/x", std::vector<uint8_t>(300, 6)}},
                           {{"t/a", std::vector<uint8_t>(2000, 8), hashStringNoCase("Texture")},
                            {"s/a", sound, hashStringNoCase("Sound")}},
                           {}, false)},
        // Chunks read while the bundle loads, one raw and one of compressed blocks.
        {"chunks", test::writeBundle({}, {}, {raw, packed}, false)},
    };
    const bool write = std::getenv("KM_WRITE_SEEDS") && *std::getenv("KM_WRITE_SEEDS") == '1';
    for (const auto& [where, list] : {std::pair{dir, &seeds}, std::pair{loaderDir, &loaderSeeds}})
        for (const auto& [name, bytes] : *list)
        {
            if (write)
            {
                FILE* f = std::fopen((where + name).c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            FILE* f = std::fopen((where + name).c_str(), "rb");
            ASSERT_NE(f, nullptr) << name;
            std::fclose(f);
        }
#endif
}

} // namespace km
