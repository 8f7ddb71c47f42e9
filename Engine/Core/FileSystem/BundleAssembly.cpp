// Bundle assembly from manifests.
#include "Engine/Core/FileSystem/BundleAssembly.h"

#include "Engine/Core/FileSystem/BundleHeader.h"
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/ContentDocuments.h"
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "External/Qv/qvstl/HashMap.h"

#include <algorithm>
#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kHeaderWords = 9;
constexpr uint8_t kZeros[16] = {};

// String-table keys: names compared without regard to ASCII case, hashed case-folded.
struct NoCaseHash
{
    size_t operator()(const char* text) const { return hashStringNoCase(text); }
};
struct NoCaseEqual
{
    bool operator()(const char* a, const char* b) const { return equalsNoCase(a, b); }
};

void fillContent(BundleItem& item, const DbElement& object, BundleContentLookup lookup,
                 void* context)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (content::readBlob(content::member(object, "idata"), data, size))
    {
        item.content.data = data;
        item.content.size = size;
        return;
    }
    // An unknown digest leaves the content empty: the item then has no data.
    if (lookup)
        lookup(context, item.sha1, item.content);
}

void readSha1(BundleItem& item, const DbElement& object)
{
    Sha1Digest digest{};
    if (content::member(object, "sha1").sha1(digest))
        std::memcpy(item.sha1, &digest, 20);
}

// Sort order of the items (the first difference decides).
bool itemBefore(const BundleItem& a, const BundleItem& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == BundleItem_Res && a.resourceType != b.resourceType)
        return a.resourceType < b.resourceType;
    if (a.content.inMemory() != b.content.inMemory())
        return a.content.inMemory();
    if (a.content.inMemory())
        return a.content.data < b.content.data;
    if (a.content.source != b.content.source)
        return a.content.source < b.content.source;
    return a.content.offset + a.rangeStart < b.content.offset + b.rangeStart;
}

} // namespace

uint32_t readManifestArray(const DbElement& list, qvstl::vector<BundleItem>& items, uint32_t kind,
                           BundleContentLookup lookup, void* context)
{
    uint32_t count = 0;
    content::forEachElement(
        list,
        [&](const DbElement& object)
        {
            BundleItem& item = items.emplace_back();
            item.kind = kind;
            readSha1(item, object);
            item.name.assignCString(content::readText(content::member(object, "name")));
            item.originalSize =
                uint32_t(content::readInt32(content::member(object, "originalSize")));
            fillContent(item, object, lookup, context);
            const DbElement resType = content::member(object, "resType");
            if (!resType.isNone())
            {
                item.resourceType = content::readUint32(resType);
                const uint8_t* meta = nullptr;
                uint32_t metaSize = 0;
                if (content::readBlob(content::member(object, "resMeta"), meta, metaSize))
                    std::memcpy(item.resourceMeta, meta, metaSize < 16 ? metaSize : 16);
            }
            ++count;
        });
    return count;
}

void collectBundleItems(const DbObjectRef& manifest, qvstl::vector<BundleItem>& items,
                        BundleItemCounts& counts, bool ebx, BundleContentLookup lookup,
                        void* context)
{
    counts = BundleItemCounts{};
    items.reserve(128);
    const DbElement root = manifest.element();
    if (ebx)
        counts.ebx =
            readManifestArray(content::member(root, "ebx"), items, BundleItem_Ebx, lookup, context);
    else
        counts.dbx =
            readManifestArray(content::member(root, "dbx"), items, BundleItem_Dbx, lookup, context);
    counts.res =
        readManifestArray(content::member(root, "res"), items, BundleItem_Res, lookup, context);
    content::forEachElement(content::member(root, "chunks"),
                            [&](const DbElement& object)
                            {
                                BundleItem& item = items.emplace_back();
                                item.kind = BundleItem_Chunk;
                                readSha1(item, object);
                                fillContent(item, object, lookup, context);
                                const DbElement start = content::member(object, "rangeStart");
                                const DbElement end = content::member(object, "rangeEnd");
                                if (!start.isNone())
                                    item.rangeStart = uint64_t(content::readInt64(start));
                                if (!end.isNone())
                                    item.rangeEnd = uint64_t(content::readInt64(end));
                                item.logicalOffset =
                                    content::readUint32(content::member(object, "logicalOffset"));
                                content::member(object, "id").guid(item.chunkId);
                                // Both ends of the range stay inside the content, and the start not
                                // past the end.
                                if (item.rangeEnd > item.content.size)
                                    item.rangeEnd = item.content.size;
                                if (item.rangeStart > item.rangeEnd)
                                    item.rangeStart = item.rangeEnd;
                                ++counts.chunks;
                            });
    std::stable_sort(items.begin(), items.end(), itemBefore);
}

void writeBundleHeader(Stream& out, const qvstl::vector<BundleItem>& items,
                       const BundleItemCounts& counts, const DbElement& chunkMeta, uint32_t salt)
{
    const uint64_t start = out.tell();
    ByteOrderStreamWriter writer(&out, 1);
    const bool hasChunkMeta = !chunkMeta.isNone();
    const uint32_t words[kHeaderWords] = {0,
                                          bundleMagic(salt, counts.dbx != 0),
                                          counts.total(),
                                          counts.ebx + counts.dbx,
                                          counts.res,
                                          counts.chunks,
                                          0,
                                          0,
                                          0};
    for (uint32_t word : words)
        writer.write(word);

    for (const BundleItem& item : items)
        writer.write(static_cast<const void*>(item.sha1), uint64_t(20));

    // Names are laid out as met; the table is written after the chunk metadata.
    qvstl::hash_map<const char*, uint32_t, NoCaseHash, NoCaseEqual> offsets;
    qvstl::vector<const char*> names;
    uint32_t tableSize = 0;
    for (const BundleItem& item : items)
    {
        if (item.kind == BundleItem_Chunk)
            continue;
        const char* name = item.name.c_str();
        auto found = offsets.find(name);
        uint32_t nameOffset = 0;
        if (found != offsets.end())
        {
            nameOffset = found->second;
        }
        else
        {
            nameOffset = tableSize;
            offsets[name] = nameOffset;
            names.push_back(name);
            tableSize += uint32_t(item.name.size()) + 1;
        }
        writer.write(nameOffset);
        writer.write(uint32_t(item.dataSize()));
        writer.write(item.originalSize);
    }
    for (const BundleItem& item : items)
    {
        if (item.kind == BundleItem_Res)
            writer.write(item.resourceType);
    }
    for (const BundleItem& item : items)
    {
        if (item.kind == BundleItem_Res)
            writer.write(static_cast<const void*>(item.resourceMeta), uint64_t(16));
    }
    for (const BundleItem& item : items)
    {
        if (item.kind != BundleItem_Chunk)
            continue;
        writeGuid(writer, item.chunkId);
        writer.write(uint32_t(item.rangeStart));
        writer.write(uint32_t(item.rangeEnd));
        writer.write(item.logicalOffset);
    }

    uint32_t chunkMetaOffset = 0;
    uint32_t chunkMetaSize = 0;
    if (hasChunkMeta)
    {
        // The value as an unnamed element: its type byte, then its payload as stored.
        const int64_t payload = chunkMeta.payloadSize();
        const uint8_t type = uint8_t(chunkMeta.typeCode() | kDbUnnamedFlag);
        chunkMetaOffset = uint32_t(out.tell() - start);
        chunkMetaSize = 1 + (payload > 0 ? uint32_t(payload) : 0);
        writer.write(type);
        writer.write(static_cast<const void*>(chunkMeta.payload()), uint64_t(chunkMetaSize - 1));
    }
    const uint32_t tableOffset = uint32_t(out.tell() - start);
    for (const char* name : names)
        writer.write(static_cast<const void*>(name), uint64_t(std::strlen(name) + 1));
    const uint32_t unpadded = uint32_t(out.tell() - start);
    const uint32_t length = (unpadded + 15) & ~15u;
    writer.write(static_cast<const void*>(kZeros), uint64_t(length - unpadded));

    const uint64_t end = out.tell();
    out.seek(start);
    writer.write(length - 4);
    out.seek(start + 6 * 4);
    writer.write(tableOffset - 4);
    if (hasChunkMeta)
    {
        writer.write(chunkMetaOffset - 4);
        writer.write(chunkMetaSize);
    }
    out.seek(end);
}

uint64_t buildBundlePieces(PieceStream& stream, const uint8_t* header, uint32_t headerSize,
                           const qvstl::vector<BundleItem>& items, bool align)
{
    stream.addMemoryPiece(header, headerSize);
    uint64_t total = headerSize;
    for (const BundleItem& item : items)
    {
        const uint64_t size = item.dataSize();
        if (size == 0)
            continue;
        if (item.content.inMemory())
            stream.addMemoryPiece(item.content.data + item.rangeStart, uint32_t(size));
        else
            stream.addSourcePiece(item.content.source, item.content.offset + item.rangeStart, size);
        total += size;
        if (align && (size & 15) != 0)
        {
            const uint32_t pad = uint32_t(16 - (size & 15));
            stream.addMemoryPiece(kZeros, pad);
            total += pad;
        }
    }
    return total;
}

void assembleBundle(PieceStream& stream, const DbObjectRef& manifest, BundleContentLookup lookup,
                    void* context)
{
    stream.keepDocument(manifest);
    qvstl::vector<BundleItem> items;
    BundleItemCounts counts;
    collectBundleItems(manifest, items, counts, true, lookup, context);
    const DbElement root = manifest.element();
    const uint32_t salt = content::readUint32(content::member(root, "magicSalt"));
    const DbElement chunkMeta = content::member(root, "chunkMeta");
    AllocatingBuffer& buffer = stream.buffer();
    buffer.clear();
    writeBundleHeader(buffer, items, counts, chunkMeta, salt);
    const bool align = content::readBool(content::member(root, "alignMembers"));
    const uint64_t total =
        buildBundlePieces(stream, buffer.data(), uint32_t(buffer.size()), items, align);
    stream.setTotalSize(total);
}

} // namespace km
