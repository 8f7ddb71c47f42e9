// Bundle header conversion and checks, type runs, compressed blocks and chunk paths.
#include "Engine/Core/Resource/BundleFormat.h"

#include "Engine/Core/FileSystem/BundleHeader.h"
#include "Engine/Core/Memory/ScratchAllocator.h"
#include "Engine/Core/Text/Guid.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

uint32_t loadBig(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void convertWords(uint8_t* p, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, p += 4)
    {
        const uint32_t value = loadBig(p);
        std::memcpy(p, &value, 4);
    }
}

void convertHalf(uint8_t* p)
{
    const uint16_t value = uint16_t(p[0] << 8 | p[1]);
    std::memcpy(p, &value, 2);
}

voidpf scratchAlloc(voidpf, uInt items, uInt size)
{
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes > 0xFFFFFFF0u)
        return Z_NULL;
    return ScratchStack::current()->alloc(uint32_t(bytes), 16);
}

void scratchFree(voidpf, voidpf)
{
    // Given back with the scratch mark.
}

} // namespace

const char* BundleView::entryName(uint32_t i) const
{
    if (i >= partitionCount + resourceCount)
        return nullptr;
    const uint32_t offset = entries[i].nameOffset;
    if (offset >= stringsSize || !std::memchr(strings + offset, 0, stringsSize - offset))
        return nullptr;
    return strings + offset;
}

bool parseBundleHeader(uint8_t* header, uint32_t size, BundleView& view)
{
    view = BundleView{};
    if (!header || size < 32)
        return false;
    convertWords(header, 8);
    uint32_t words[8];
    std::memcpy(words, header, sizeof words);
    bool hasDbx = false;
    if (!acceptBundleMagic(words[0], hasDbx))
        return false;
    view.magic = words[0];
    view.sha1Count = words[1];
    view.partitionCount = words[2];
    view.resourceCount = words[3];
    view.chunkCount = words[4];
    view.stringsOffset = words[5];
    view.chunkMetaOffset = words[6];
    view.chunkMetaSize = words[7];
    view.wholeBufferPartitions = hasDbx;

    const uint64_t entryCount = uint64_t(view.partitionCount) + view.resourceCount;
    // Every partition and resource entry has its SHA-1 record.
    if (view.sha1Count < entryCount)
        return false;
    uint64_t at = 32;
    const uint64_t sha1At = at;
    at += uint64_t(view.sha1Count) * 20;
    const uint64_t entriesAt = at;
    at += entryCount * 12;
    const uint64_t typesAt = at;
    at += uint64_t(view.resourceCount) * 4;
    const uint64_t metaAt = at;
    at += uint64_t(view.resourceCount) * 16;
    const uint64_t chunksAt = at;
    at += uint64_t(view.chunkCount) * 28;
    if (at > size || view.stringsOffset > size ||
        uint64_t(view.chunkMetaOffset) + view.chunkMetaSize > size || view.chunkCount >= 0xFFFF)
        return false;

    // Sections that hold words are copied nowhere: the header buffer is 16-byte aligned and each
    // section starts on a multiple of 4.
    view.sha1 = header + sha1At;
    view.entries = reinterpret_cast<BundleEntryRecord*>(header + entriesAt);
    view.typeHashes = reinterpret_cast<uint32_t*>(header + typesAt);
    view.resourceMeta = header + metaAt;
    view.chunks = reinterpret_cast<BundleChunkRecord*>(header + chunksAt);
    view.strings = reinterpret_cast<const char*>(header + view.stringsOffset);
    view.stringsSize = size - view.stringsOffset;
    view.chunkMeta = view.chunkMetaSize ? header + view.chunkMetaOffset : nullptr;

    convertWords(header + typesAt, view.resourceCount);
    convertWords(header + entriesAt, uint32_t(entryCount * 3));
    for (uint32_t i = 0; i < view.chunkCount; ++i)
    {
        uint8_t* chunk = header + chunksAt + size_t(i) * 28;
        convertWords(chunk, 1);
        convertHalf(chunk + 4);
        convertHalf(chunk + 6);
        convertWords(chunk + 16, 3);
    }
    for (uint32_t i = 0; i < entryCount; ++i)
        if (!view.entryName(i))
            return false;
    for (uint32_t i = 0; i < view.chunkCount; ++i)
        if (view.chunks[i].rangeEnd < view.chunks[i].rangeStart)
            return false;
    return true;
}

bool buildTypeRuns(const BundleView& view, uint32_t* runs, uint32_t& runCount)
{
    runCount = 0;
    for (uint32_t i = 0; i < view.resourceCount; ++i)
    {
        if (i == 0 || view.typeHashes[i] != view.typeHashes[i - 1])
        {
            if (runCount == kMaxTypeRuns)
                return false;
            runs[runCount++] = 0;
        }
        ++runs[runCount - 1];
    }
    return true;
}

CompressedBlockHeader readCompressedBlockHeader(const uint8_t* bytes)
{
    return CompressedBlockHeader{loadBig(bytes), loadBig(bytes + 4)};
}

bool inflateBlock(const uint8_t* first, uint32_t firstSize, const uint8_t* second,
                  uint32_t secondSize, uint8_t* out, uint32_t capacity, uint32_t uncompressedSize)
{
    if (uncompressedSize > capacity)
        return false;
    ScratchStackMark mark;
    z_stream stream{};
    stream.zalloc = scratchAlloc;
    stream.zfree = scratchFree;
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_out = out;
    stream.avail_out = uncompressedSize;
    int result = Z_OK;
    if (second && secondSize)
    {
        stream.next_in = const_cast<Bytef*>(first);
        stream.avail_in = firstSize;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_OK || result == Z_BUF_ERROR)
        {
            stream.next_in = const_cast<Bytef*>(second);
            stream.avail_in = secondSize;
            result = inflate(&stream, Z_FINISH);
        }
    }
    else
    {
        stream.next_in = const_cast<Bytef*>(first);
        stream.avail_in = firstSize;
        result = inflate(&stream, Z_FINISH);
    }
    const bool ok = result == Z_STREAM_END && stream.total_out == uncompressedSize;
    inflateEnd(&stream);
    return ok;
}

void makeChunkPath(const ChunkId& id, const ReadRange* ranges, uint32_t count, String& out)
{
    Guid guid;
    std::memcpy(&guid, id.bytes, sizeof guid);
    char text[64];
    Guid::toString(guid, text);
    out.assignCString("/chunks/");
    out.appendCString(text);
    if (isCompressedChunk(id) || count == 0)
        return;
    uint64_t start = ranges[0].sourceOffset;
    uint64_t end = start;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Blocks follow one another in the chunk: the stride only spaces the destinations.
        const uint64_t rangeEnd =
            uint64_t(ranges[i].sourceOffset) + uint64_t(ranges[i].blockCount) * ranges[i].blockSize;
        start = ranges[i].sourceOffset < start ? ranges[i].sourceOffset : start;
        end = rangeEnd > end ? rangeEnd : end;
    }
    char query[64];
    std::snprintf(query, sizeof query, "?offset=%" PRIu64 "&length=%" PRIu64, start, end - start);
    out.appendCString(query);
}

} // namespace km
