// Assembled bundles: the header read back word by word, the string table, padding, item order,
// chunk ranges and the bytes served from the manifest and the archives.
#include "ContentFixtures.h"

#include "Engine/Core/FileSystem/BundleAssembly.h"
#include "Engine/Core/FileSystem/BundleHeader.h"
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"

using namespace km;
using namespace km::testing;

namespace
{

uint32_t be32(const Bytes& bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
           (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

void put(Bytes& out, const Bytes& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

Bytes assemble(const DbObjectRef& manifest, BundleContentLookup lookup = nullptr,
               void* context = nullptr)
{
    PieceStream* stream = new PieceStream(&g_defaultAllocator, "bundle");
    assembleBundle(*stream, manifest, lookup, context);
    return readAll(stream);
}

Fill item(const char* name, const Bytes& data, int32_t resType = -1)
{
    return [name, data, resType](DbObjectBuilder& b)
    {
        b.appendString("name", name);
        b.appendSha1("sha1", digestOf(uint32_t(data.size())));
        b.appendInt("originalSize", int32_t(data.size() * 2));
        b.appendBlob("idata", data.data(), uint32_t(data.size()));
        if (resType >= 0)
        {
            b.appendInt("resType", resType);
            const Bytes meta = patternBytes(16, uint8_t(resType));
            b.appendBlob("resMeta", meta.data(), 16);
        }
    };
}

TEST(BundleAssembly, AnEmptyManifestIsJustTheHeader)
{
    DbObjectBuilder root;
    const Bytes bundle = assemble(root.finish());
    ASSERT_EQ(bundle.size(), 48u);
    const uint32_t words[9] = {44, bundleMagic(kBundleMagicSalt, false), 0, 0, 0, 0, 32, 0, 0};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(be32(bundle, i * 4), words[i]) << i;
    for (size_t i = 36; i < 48; ++i)
        EXPECT_EQ(bundle[i], 0) << i;
    bool hasDbx = true;
    EXPECT_TRUE(acceptBundleMagic(be32(bundle, 4), hasDbx));
    EXPECT_FALSE(hasDbx);
}

TEST(BundleAssembly, HeaderSectionsStringTableOrderAndPadding)
{
    const Bytes a = patternBytes(17, 1), b = patternBytes(32, 2), r1 = patternBytes(5, 3),
                r2 = patternBytes(3, 4);
    DbObjectBuilder root;
    appendList(root, "ebx", {item("Levels/A", a), item("levels/a", b)});
    appendList(root, "res", {item("Tex", r1, 9), item("Mesh", r2, 4)});
    root.appendInt("magicSalt", 0x1234);
    root.appendBool("alignMembers", true);
    DbObjectBuilder meta;
    meta.appendInt("x", 1);
    root.appendChild("chunkMeta", meta);
    const Bytes bundle = assemble(root.finish());

    const uint32_t length = be32(bundle, 0) + 4;
    EXPECT_EQ(length % 16, 0u);
    EXPECT_EQ(be32(bundle, 4), 0x1234u ^ kBundleMagicKindPlain);
    bool hasDbx = false;
    EXPECT_FALSE(acceptBundleMagic(be32(bundle, 4), hasDbx)); // a foreign salt is refused
    EXPECT_EQ(be32(bundle, 8), 4u);
    EXPECT_EQ(be32(bundle, 12), 2u);
    EXPECT_EQ(be32(bundle, 16), 2u);
    EXPECT_EQ(be32(bundle, 20), 0u);
    size_t at = 36 + 4 * 20; // after the digests
    // ebx items in manifest order (both inline: by address), then res by type: Mesh (4), Tex (9).
    const uint32_t sizes[] = {17, 32, 3, 5};
    uint32_t nameOffsets[4];
    for (size_t i = 0; i < 4; ++i, at += 12)
    {
        nameOffsets[i] = be32(bundle, at);
        EXPECT_EQ(be32(bundle, at + 4), sizes[i]) << i;
        EXPECT_EQ(be32(bundle, at + 8), sizes[i] * 2) << i;
    }
    EXPECT_EQ(nameOffsets[0], nameOffsets[1]); // one entry for names equal but for case
    EXPECT_EQ(be32(bundle, at), 4u);
    EXPECT_EQ(be32(bundle, at + 4), 9u);
    at += 8;
    EXPECT_EQ(slice(bundle, at, 16), patternBytes(16, 4));
    at += 32;
    const uint32_t metaOffset = be32(bundle, 28) + 4;
    EXPECT_EQ(metaOffset, at);
    EXPECT_EQ(be32(bundle, 32), bundle[at + 1] + 2u); // type byte, size varint, members
    const uint32_t tableOffset = be32(bundle, 24) + 4;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bundle[tableOffset + nameOffsets[0]])),
              "Levels/A");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bundle[tableOffset + nameOffsets[2]])),
              "Mesh");

    Bytes data;
    for (const Bytes* part : {&a, &b, &r2, &r1})
    {
        put(data, *part);
        data.resize((data.size() + 15) & ~size_t(15), 0);
    }
    EXPECT_EQ(slice(bundle, length, bundle.size() - length), data);
}

struct ArchiveLookup
{
    SharedStreamSource* archive;
};

bool lookupInArchive(void* context, const uint8_t* sha1, BundleContent& out)
{
    const Sha1Digest known = digestOf(77);
    if (std::memcmp(sha1, &known, 20) != 0)
        return false;
    out.source = static_cast<ArchiveLookup*>(context)->archive;
    out.offset = 1000;
    out.size = 10000;
    return true;
}

TEST(BundleAssembly, ChunkRangesComeFromTheArchiveAndAreClampedToTheContent)
{
    NativeData data;
    const Bytes archive = patternBytes(20000, 5);
    data.write("cas_01.cas", archive);
    ArchiveLookup lookup{SharedStreamSource::create(
        data.vfs().open(BcfRead | BcfSeek | BcfUncached, "/native_data/cas_01.cas"))};
    ASSERT_NE(lookup.archive->file(), Platform::kInvalidFile);

    auto chunk = [](uint32_t n, int64_t start, int64_t end, uint32_t digest)
    {
        return [=](DbObjectBuilder& b)
        {
            b.appendGuid("id", guidOf(n));
            b.appendSha1("sha1", digestOf(digest));
            b.appendLong("rangeStart", start);
            b.appendLong("rangeEnd", end);
            b.appendInt("logicalOffset", int32_t(n * 10));
        };
    };
    DbObjectBuilder root;
    appendList(root, "chunks",
               {chunk(1, 4096, 8192, 77), chunk(2, 9000, 20000, 77), chunk(3, 12000, 30000, 77),
                chunk(4, 0, 100, 5)});
    const Bytes bundle = assemble(root.finish(), &lookupInArchive, &lookup);
    lookup.archive->release();

    EXPECT_EQ(be32(bundle, 20), 4u);
    const uint32_t length = be32(bundle, 0) + 4;
    // Sorted: the unknown digest (no content) first, then by place in the archive.
    size_t at = 36 + 4 * 20;
    const struct
    {
        uint32_t id;
        uint32_t start;
        uint32_t end;
    } expected[] = {{4, 0, 0}, {1, 4096, 8192}, {2, 9000, 10000}, {3, 10000, 10000}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(be32(bundle, at), guidOf(e.id).data1);
        EXPECT_EQ(be32(bundle, at + 16), e.start) << e.id;
        EXPECT_EQ(be32(bundle, at + 20), e.end) << e.id;
        EXPECT_EQ(be32(bundle, at + 24), e.id * 10);
        at += 28;
    }
    Bytes expectedData = slice(archive, 1000 + 4096, 4096);
    put(expectedData, slice(archive, 1000 + 9000, 1000));
    EXPECT_EQ(slice(bundle, length, bundle.size() - length), expectedData);
}

TEST(BundleAssembly, CasBundlesOpenBelowTheBundleFileSystem)
{
    NativeData data;
    const Bytes archive = patternBytes(5000, 6);
    const Bytes inlineBytes = bytesOf("inline-partition");
    DbObjectBuilder manifest;
    appendList(manifest, "ebx",
               {item("inline", inlineBytes), [](DbObjectBuilder& b)
                {
                    b.appendString("name", "stored");
                    b.appendSha1("sha1", digestOf(42));
                }});
    const Bytes manifestBytes = bytesOf(manifest.finish());
    Bytes sb = patternBytes(8, 7);
    const size_t at = sb.size();
    put(sb, manifestBytes);
    data.write("Data/layout.toc", layoutBytes({{"Win32/Globals", false, false}}));
    data.write("Data/Win32/Globals.toc",
               tocBytes(true, {{"win32/m", at, manifestBytes.size()}}, {}));
    data.write("Data/Win32/Globals.sb", sb);
    data.write("Data/cas.cat", catalogBytes({{digestOf(42), 100, 300, 1}}));
    data.write("Data/cas_01.cas", archive);
    SuperBundleManagerImpl manager(&data.vfs(), "Win32/");
    ASSERT_TRUE(manager.addDataRoot("/native_data/Data/layout.toc"));
    manager.loadCatalogs();
    ASSERT_TRUE(manager.mount("Globals", 0, 0));
    const Bytes bundle = readAll(manager.openBundle("win32/m"));
    ASSERT_FALSE(bundle.empty());
    const uint32_t length = be32(bundle, 0) + 4;
    Bytes expected = inlineBytes;
    put(expected, slice(archive, 100, 300));
    EXPECT_EQ(slice(bundle, length, bundle.size() - length), expected);
    uint64_t size = 0;
    EXPECT_TRUE(manager.getBundleSize("win32/m", size));
    EXPECT_EQ(size, bundle.size());
}

} // namespace
