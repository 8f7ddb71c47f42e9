// What the loader reads of a binary bundle and of chunk files: the bundle header's view after
// conversion, the type runs of its resources, compressed blocks, and the paths it opens.
//
// The header's N bytes (after the big-endian length word) start with eight big-endian words:
// magic, SHA-1 count, partition count, resource count, chunk count, string table offset, chunk
// metadata offset and size (offsets from the magic). The magic XOR the shared salt must be one
// of the two kind constants of BundleHeader.h: the plain kind streams its partitions raw, the dbx
// kind stores them (whole-buffer) as compressed blocks. Then, without gaps: 20-byte SHA-1
// records, 12-byte entry records (partitions, then resources), one type hash per resource, 16
// metadata bytes per resource, 28-byte chunk records. Every count, offset and name is checked
// against the header before use; a header that does not fit fails the bundle.
//
// A compressed block is an 8-byte header (big-endian uncompressed size, then compressed size)
// followed by the zlib stream.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Resource/ResourceRequests.h"
#include "Engine/Core/Resource/Scatter.h"

#include <cstdint>

namespace km
{

constexpr uint32_t kMaxTypeRuns = 32;

struct BundleEntryRecord
{
    uint32_t nameOffset;
    uint32_t storedSize;
    uint32_t decompressedSize;
};
static_assert(sizeof(BundleEntryRecord) == 12);

struct BundleView
{
    uint32_t magic = 0;
    uint32_t sha1Count = 0;
    uint32_t partitionCount = 0;
    uint32_t resourceCount = 0;
    uint32_t chunkCount = 0;
    uint32_t stringsOffset = 0;
    uint32_t chunkMetaOffset = 0;
    uint32_t chunkMetaSize = 0;
    bool wholeBufferPartitions = false; // the dbx kind
    const uint8_t* sha1 = nullptr;      // 20 bytes per item
    BundleEntryRecord* entries = nullptr;
    uint32_t* typeHashes = nullptr;
    const uint8_t* resourceMeta = nullptr; // 16 bytes per resource
    BundleChunkRecord* chunks = nullptr;
    const char* strings = nullptr;
    uint32_t stringsSize = 0;
    const uint8_t* chunkMeta = nullptr;

    // The name of entry i (partitions first, then resources); null when out of range.
    const char* entryName(uint32_t i) const;
    const uint8_t* entrySha1(uint32_t i) const { return sha1 + size_t(i) * 20; }
};

// Converts the header in place and sets up the view; false when the magic matches neither kind
// or a section, offset or name does not fit in size bytes.
bool parseBundleHeader(uint8_t* header, uint32_t size, BundleView& view);

// Counts the runs of consecutive resources of one type into runs; false when there are more than
// kMaxTypeRuns (the bundle then fails).
bool buildTypeRuns(const BundleView& view, uint32_t* runs, uint32_t& runCount);

struct CompressedBlockHeader
{
    uint32_t uncompressedSize;
    uint32_t compressedSize;
};
CompressedBlockHeader readCompressedBlockHeader(const uint8_t* bytes);

// Inflates a zlib stream given as one or two segments into out. False when uncompressedSize
// passes capacity, zlib fails, or the output is not exactly uncompressedSize bytes. zlib's own
// memory comes from the calling thread's scratch memory.
bool inflateBlock(const uint8_t* first, uint32_t firstSize, const uint8_t* second,
                  uint32_t secondSize, uint8_t* out, uint32_t capacity, uint32_t uncompressedSize);

// Chunks whose Guid's last byte has bit 0 set are stored as compressed blocks and read whole.
inline bool isCompressedChunk(const ChunkId& id)
{
    return (id.bytes[15] & 1) != 0;
}

// "/chunks/" + the Guid text; for a raw chunk "?offset=" + the lowest source offset + "&length="
// + the bytes up to the end of the last block of the ranges.
void makeChunkPath(const ChunkId& id, const ReadRange* ranges, uint32_t count, String& out);

} // namespace km
