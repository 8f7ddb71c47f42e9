// Assembled bundles: a content-archive super-bundle stores per bundle only a manifest (a
// document listing each item by the SHA-1 of its bytes, small items inline); opening the
// bundle builds the binary bundle on the fly: the bundle header written into memory, the items'
// bytes served from the manifest and the content archives through a PieceStream. Item data is
// never copied.
//
// Header: nine big-endian words (header length - 4, magic, item count, ebx + dbx count, res
// count, chunk count, string table offset - 4, chunk metadata offset - 4 or 0, its size or 0),
// then the SHA-1 of every item, per ebx/dbx/res item (name offset, data size, original size),
// per res item its type, per res item its 16 metadata bytes, per chunk (id, range start, range
// end, logical offset), the chunk metadata, the string table (names equal without regard to
// ASCII case stored once, in order of first use) and zeros up to a multiple of 16. Items follow
// in sorted order: by kind, res items by type, inline items before archive items, archives by
// file, then by place in the file, so one bundle's reads walk each archive forwards.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Text/Guid.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class PieceStream;
class SharedStreamSource;
class Stream;

enum BundleItemKind : uint32_t
{
    BundleItem_Dbx = 0,
    BundleItem_Ebx = 1,
    BundleItem_Res = 2,
    BundleItem_Chunk = 3,
};

// Where an item's bytes are: in memory, in a region of an archive, or nowhere (size 0).
struct BundleContent
{
    const uint8_t* data = nullptr;
    SharedStreamSource* source = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;

    bool inMemory() const { return source == nullptr; }
};

struct BundleItem
{
    uint32_t kind = BundleItem_Ebx;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = ~uint64_t(0);
    uint32_t originalSize = 0;
    uint32_t logicalOffset = 0;
    uint8_t sha1[20] = {};
    BundleContent content;
    String name;
    uint32_t resourceType = ~uint32_t(0);
    uint8_t resourceMeta[16] = {};
    Guid chunkId = {};

    bool hasRange() const { return rangeStart != 0 || rangeEnd != ~uint64_t(0); }
    // rangeEnd - rangeStart when a range was given, else the content's size.
    uint64_t dataSize() const { return hasRange() ? rangeEnd - rangeStart : content.size; }
};

struct BundleItemCounts
{
    uint32_t ebx = 0;
    uint32_t dbx = 0;
    uint32_t res = 0;
    uint32_t chunks = 0;

    uint32_t total() const { return ebx + dbx + res + chunks; }
};

// Finds an item's bytes by SHA-1; false when the digest is unknown.
using BundleContentLookup = bool (*)(void* context, const uint8_t* sha1, BundleContent& out);

// Appends one item of the kind per element of the list; answers how many.
uint32_t readManifestArray(const DbElement& list, qvstl::vector<BundleItem>& items, uint32_t kind,
                           BundleContentLookup lookup, void* context);
// "ebx" (or "dbx" without the flag), "res", then "chunks" (ranges clamped to the content),
// then sorts the items.
void collectBundleItems(const DbObjectRef& manifest, qvstl::vector<BundleItem>& items,
                        BundleItemCounts& counts, bool ebx, BundleContentLookup lookup,
                        void* context);
// Writes the whole header into out (a seekable stream positioned at its start).
void writeBundleHeader(Stream& out, const qvstl::vector<BundleItem>& items,
                       const BundleItemCounts& counts, const DbElement& chunkMeta, uint32_t salt);
// Appends the header piece and one piece per item with data (and zero padding to 16 with
// align); answers the total size.
uint64_t buildBundlePieces(PieceStream& stream, const uint8_t* header, uint32_t headerSize,
                           const qvstl::vector<BundleItem>& items, bool align);
// Fills the stream's pieces and total size from the manifest, which the stream keeps alive.
void assembleBundle(PieceStream& stream, const DbObjectRef& manifest, BundleContentLookup lookup,
                    void* context);

} // namespace km
