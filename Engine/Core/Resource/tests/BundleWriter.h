// Test helper: writes binary bundles (the length word, the header, the entries at 16-byte
// boundaries) and compressed blocks, for the loader tests, the fuzz target and the benchmark.
#pragma once

#include "Engine/Core/FileSystem/BundleHeader.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace km::test
{

inline void putBig(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// Compressed blocks of at most blockSize uncompressed bytes each.
inline std::vector<uint8_t> compressBlocks(const std::vector<uint8_t>& data,
                                           uint32_t blockSize = 65536)
{
    std::vector<uint8_t> out;
    for (size_t at = 0; at < data.size(); at += blockSize)
    {
        const uLong n = uLong(std::min<size_t>(blockSize, data.size() - at));
        uLongf packed = compressBound(n);
        std::vector<uint8_t> block(packed);
        compress2(block.data(), &packed, data.data() + at, n, 6);
        putBig(out, uint32_t(n));
        putBig(out, uint32_t(packed));
        out.insert(out.end(), block.begin(), block.begin() + packed);
    }
    return out;
}

struct TestEntry
{
    std::string name;
    std::vector<uint8_t> data; // uncompressed
    uint32_t type = 0;         // resources
};

struct TestChunk
{
    uint8_t guid[16];
    std::vector<uint8_t> data;
};

// A whole bundle file. Streamed partitions are stored raw, whole-buffer partitions and resources
// as compressed blocks, chunks raw unless their Guid's last byte has bit 0 set.
inline std::vector<uint8_t> writeBundle(const std::vector<TestEntry>& partitions,
                                        const std::vector<TestEntry>& resources,
                                        const std::vector<TestChunk>& chunks, bool wholeBuffer,
                                        uint32_t magicOverride = 0, uint32_t blockSize = 65536)
{
    std::string strings;
    std::vector<uint32_t> nameOffsets;
    for (const auto* list : {&partitions, &resources})
        for (const TestEntry& e : *list)
        {
            nameOffsets.push_back(uint32_t(strings.size()));
            strings += e.name;
            strings.push_back('\0');
        }
    std::vector<std::vector<uint8_t>> stored;
    for (const TestEntry& e : partitions)
        stored.push_back(wholeBuffer ? compressBlocks(e.data, blockSize) : e.data);
    for (const TestEntry& e : resources)
        stored.push_back(compressBlocks(e.data, blockSize));
    for (const TestChunk& c : chunks)
        stored.push_back((c.guid[15] & 1) ? compressBlocks(c.data) : c.data);

    const uint32_t items = uint32_t(stored.size());
    std::vector<uint8_t> h; // from the magic on
    putBig(h, magicOverride ? magicOverride : bundleMagic(kBundleMagicSalt, wholeBuffer));
    putBig(h, items);
    putBig(h, uint32_t(partitions.size()));
    putBig(h, uint32_t(resources.size()));
    putBig(h, uint32_t(chunks.size()));
    const size_t stringsAt = h.size() + 4 * 3;
    putBig(h, 0); // string table offset, patched
    putBig(h, 0);
    putBig(h, 0);
    (void)stringsAt;
    for (uint32_t i = 0; i < items; ++i)
        for (int b = 0; b < 20; ++b)
            h.push_back(uint8_t(i * 7 + b));
    uint32_t n = 0;
    for (const auto* list : {&partitions, &resources})
        for (const TestEntry& e : *list)
        {
            putBig(h, nameOffsets[n]);
            putBig(h, uint32_t(stored[n].size()));
            putBig(h, uint32_t(e.data.size()));
            ++n;
        }
    for (const TestEntry& e : resources)
        putBig(h, e.type);
    for (size_t i = 0; i < resources.size(); ++i)
        for (int b = 0; b < 16; ++b)
            h.push_back(uint8_t(0xA0 + b));
    for (size_t ci = 0; ci < chunks.size(); ++ci)
    {
        const TestChunk& c = chunks[ci];
        // The Guid's first word and two half-words in big-endian order, the rest as it is.
        uint32_t word;
        std::memcpy(&word, c.guid, 4);
        putBig(h, word);
        uint16_t a, b;
        std::memcpy(&a, c.guid + 4, 2);
        std::memcpy(&b, c.guid + 6, 2);
        h.push_back(uint8_t(a >> 8));
        h.push_back(uint8_t(a));
        h.push_back(uint8_t(b >> 8));
        h.push_back(uint8_t(b));
        h.insert(h.end(), c.guid + 8, c.guid + 16);
        // Range start and end in the stored bytes, then the logical offset.
        putBig(h, 0);
        putBig(h, uint32_t(stored[partitions.size() + resources.size() + ci].size()));
        putBig(h, 0);
    }
    const uint32_t stringsOffset = uint32_t(h.size());
    h.insert(h.end(), strings.begin(), strings.end());
    while ((h.size() + 4) % 16)
        h.push_back(0);
    h[20] = uint8_t(stringsOffset >> 24);
    h[21] = uint8_t(stringsOffset >> 16);
    h[22] = uint8_t(stringsOffset >> 8);
    h[23] = uint8_t(stringsOffset);

    std::vector<uint8_t> file;
    putBig(file, uint32_t(h.size()));
    file.insert(file.end(), h.begin(), h.end());
    for (const std::vector<uint8_t>& s : stored)
    {
        file.insert(file.end(), s.begin(), s.end());
        while (file.size() % 16)
            file.push_back(0);
    }
    return file;
}

} // namespace km::test
