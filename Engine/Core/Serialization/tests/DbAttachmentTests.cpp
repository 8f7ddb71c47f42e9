// Attachments, the attachment map and the envelope in both byte orders, with the checks that
// reject damaged envelopes; writes the fuzz seed corpus.
#include "DbTestUtil.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Stream/Digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace dbtest;
using namespace km;

namespace
{

const Bytes kFirst = {'f', 'i', 'r', 's', 't'};
const Bytes kSecond(1000, 0x5A);

Bytes documentWithAttachments(DbAttachedDocument& document)
{
    const DbAttachment a = DbAttachment::fromBytes(kFirst.data(), uint32_t(kFirst.size()));
    const DbAttachment b = DbAttachment::fromBytes(kSecond.data(), uint32_t(kSecond.size()));
    const Bytes doc =
        root({str("name", "track"), el(20, "mesh", Bytes(a.key().bytes, a.key().bytes + 20)),
              arr("more", {el(20, "", Bytes(b.key().bytes, b.key().bytes + 20))})});
    document.setRoot(DbObjectRef::borrowed(doc.data()).copyOwned(&g_defaultAllocator));
    document.addAttachment(a);
    document.addAttachment(b);
    VectorStream out;
    EXPECT_TRUE(document.write(out));
    return out.bytes();
}

uint32_t le32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void putLe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

std::string readFailure(const Bytes& envelope, DbAttachedDocument& document)
{
    Messages messages;
    EXPECT_FALSE(document.read(envelope.data(), envelope.size(), messages.reporter()));
    EXPECT_EQ(messages.list.size(), 1u);
    return messages.last();
}

} // namespace

TEST(DbAttachment, KeyIsTheSha1OfTheData)
{
    const char abc[] = "abc";
    const DbAttachment a = DbAttachment::fromBytes(abc, 3);
    const uint8_t expected[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                  0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(std::memcmp(a.key().bytes, expected, 20), 0);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(std::memcmp(a.data(), abc, 3), 0);
    EXPECT_TRUE(a.holder()->ownsData());
    const DbAttachment copy = a;
    EXPECT_EQ(copy.holder(), a.holder());
    EXPECT_EQ(a.holder()->refCount(), 2);

    const DbAttachment borrowed = DbAttachment::fromBorrowedBytes(abc, 3);
    EXPECT_FALSE(borrowed.holder()->ownsData());
    EXPECT_EQ(borrowed.data(), reinterpret_cast<const uint8_t*>(abc));
    EXPECT_TRUE(borrowed.key() == a.key());

    const DbAttachment none;
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
}

TEST(DbAttachmentMap, HoldsEachKeyOnceAndGrows)
{
    DbAttachmentMap map;
    std::vector<DbAttachment> all;
    for (uint32_t i = 0; i < 100; ++i)
    {
        all.push_back(DbAttachment::fromBytes(&i, sizeof(i)));
        EXPECT_TRUE(map.insert(all.back()));
    }
    EXPECT_FALSE(map.insert(all[3]));
    EXPECT_EQ(map.size(), 100u);
    for (const DbAttachment& a : all)
    {
        const DbAttachment* found = map.find(a.key());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->holder(), a.holder());
    }
    uint32_t visited = 0;
    map.forEach([&](const DbAttachment&) { ++visited; });
    EXPECT_EQ(visited, 100u);
    Sha1Digest missing{};
    EXPECT_EQ(map.find(missing), nullptr);
}

TEST(DbEnvelope, WriteLayout)
{
    DbAttachedDocument document;
    const Bytes envelope = documentWithAttachments(document);
    const uint32_t rootSize = uint32_t(document.root().size());
    // Magic 0xFBFB1972 little-endian, root size, no extension blocks, two attachments.
    EXPECT_EQ(Bytes(envelope.begin(), envelope.begin() + 4), (Bytes{0x72, 0x19, 0xFB, 0xFB}));
    EXPECT_EQ(le32(envelope, 4), rootSize);
    EXPECT_EQ(le32(envelope, 8), 0u);
    EXPECT_EQ(envelope[12] | envelope[13] << 8, 2);
    EXPECT_EQ(Bytes(envelope.begin() + 14, envelope.begin() + 32), Bytes(18, 0));
    EXPECT_EQ(Bytes(envelope.begin() + 32, envelope.begin() + 32 + rootSize),
              Bytes(document.root().data(), document.root().data() + rootSize));
    // Data follows the table in table order, each directly behind the previous.
    const size_t table = 32 + rootSize;
    uint64_t expectedOffset = table + 80;
    for (int i = 0; i < 2; ++i)
    {
        const size_t entry = table + 40 * i;
        const uint32_t size = le32(envelope, entry + 20);
        const uint64_t offset = le32(envelope, entry + 32) | uint64_t(le32(envelope, entry + 36))
                                                                 << 32;
        EXPECT_EQ(Bytes(envelope.begin() + entry + 24, envelope.begin() + entry + 32), Bytes(8, 0));
        EXPECT_EQ(offset, expectedOffset);
        uint8_t digest[20];
        sha1OfBytes(digest, envelope.data() + offset, size);
        EXPECT_EQ(std::memcmp(digest, envelope.data() + entry, 20), 0);
        expectedOffset += size;
    }
    EXPECT_EQ(expectedOffset, envelope.size());
}

TEST(DbEnvelope, ReadsBackWhatWasWritten)
{
    DbAttachedDocument written;
    const Bytes envelope = documentWithAttachments(written);
    DbAttachedDocument read;
    VectorStream in(envelope);
    Messages messages;
    ASSERT_TRUE(read.read(in, messages.reporter()));
    EXPECT_TRUE(messages.list.empty());
    EXPECT_FALSE(read.readInOtherByteOrder());
    EXPECT_EQ(read.header().magic, kDbEnvelopeMagic);
    EXPECT_EQ(read.attachmentCount(), 2u);
    EXPECT_STREQ(read.root().find("name").stringText(""), "track");
    uint32_t found = 0;
    read.root().forEachAttachment(
        [&](const uint8_t* key)
        {
            Sha1Digest k;
            std::memcpy(k.bytes, key, 20);
            const DbAttachment* a = read.findAttachment(k);
            ASSERT_NE(a, nullptr);
            const Bytes& original = a->size() == kFirst.size() ? kFirst : kSecond;
            EXPECT_EQ(Bytes(a->data(), a->data() + a->size()), original);
            ++found;
        });
    EXPECT_EQ(found, 2u);
    read.forEachAttachment(
        [&](HashedBlob* holder, const Sha1Digest& key)
        {
            EXPECT_FALSE(holder->ownsData());
            EXPECT_EQ(std::memcmp(holder->getSha1(), key.bytes, 20), 0);
        });
    // The root stays valid while only a reference to it remains.
    DbObjectRef root = read.root();
    read = DbAttachedDocument();
    EXPECT_STREQ(root.find("name").stringText(""), "track");
}

TEST(DbEnvelope, CopiedAttachmentsOutliveTheDocument)
{
    DbAttachedDocument written;
    const Bytes envelope = documentWithAttachments(written);
    const DbAttachment first = DbAttachment::fromBytes(kFirst.data(), uint32_t(kFirst.size()));
    const DbAttachment second = DbAttachment::fromBytes(kSecond.data(), uint32_t(kSecond.size()));

    // The root replaced, then the whole document released: the copies still hold their bytes.
    DbAttachment copyA;
    DbAttachment copyB;
    {
        DbAttachedDocument read;
        ASSERT_TRUE(read.read(envelope.data(), envelope.size()));
        copyA = *read.findAttachment(first.key());
        copyB = *read.findAttachment(second.key());
        const Bytes other = root({i32("x", 1)});
        read.setRoot(DbObjectRef::borrowed(other.data()).copyOwned(&g_defaultAllocator));
        EXPECT_EQ(Bytes(copyA.data(), copyA.data() + copyA.size()), kFirst);
        read = DbAttachedDocument();
        EXPECT_EQ(Bytes(copyB.data(), copyB.data() + copyB.size()), kSecond);
    }
    EXPECT_EQ(Bytes(copyA.data(), copyA.data() + copyA.size()), kFirst);
    EXPECT_EQ(Bytes(copyB.data(), copyB.data() + copyB.size()), kSecond);
    EXPECT_EQ(std::memcmp(copyA.holder()->getSha1(), first.key().bytes, 20), 0);

    // A document read from an attachment shares its holder and so the envelope's block.
    DbObjectRef fromFirst = DbObjectRef::fromAttachment(copyA);
    copyA = DbAttachment();
    EXPECT_EQ(Bytes(fromFirst.data(), fromFirst.data() + kFirst.size()), kFirst);

    // The envelope's root alone keeps the block too, after every attachment is gone.
    DbAttachedDocument again;
    ASSERT_TRUE(again.read(envelope.data(), envelope.size()));
    DbObjectRef root = again.root();
    again = DbAttachedDocument();
    copyB = DbAttachment();
    EXPECT_STREQ(root.find("name").stringText(""), "track");
}

TEST(DbEnvelope, ReadsTheOtherByteOrder)
{
    DbAttachedDocument written;
    Bytes envelope = documentWithAttachments(written);
    const uint32_t rootSize = le32(envelope, 4);
    putLe32(envelope, 0, kDbEnvelopeMagicSwapped);
    putLe32(envelope, 4, __builtin_bswap32(rootSize));
    envelope[12] = 0;
    envelope[13] = 2;
    DbAttachedDocument read;
    Messages messages;
    ASSERT_TRUE(read.read(envelope.data(), envelope.size(), messages.reporter()));
    EXPECT_TRUE(read.readInOtherByteOrder());
    EXPECT_EQ(read.header().rootSize, rootSize);
    EXPECT_EQ(read.attachmentCount(), 2u);
}

TEST(DbEnvelope, SkipsExtensionBlocks)
{
    DbAttachedDocument written;
    Bytes envelope = documentWithAttachments(written);
    // One 16-byte block after the header moves everything behind it, offsets included.
    envelope.insert(envelope.begin() + 32, 16, 0xEE);
    putLe32(envelope, 8, 1);
    const size_t table = 48 + le32(envelope, 4);
    for (int i = 0; i < 2; ++i)
        putLe32(envelope, table + 40 * i + 32, le32(envelope, table + 40 * i + 32) + 16);
    DbAttachedDocument read;
    Messages messages;
    ASSERT_TRUE(read.read(envelope.data(), envelope.size(), messages.reporter()))
        << messages.last();
    EXPECT_STREQ(read.root().find("name").stringText(""), "track");
    EXPECT_EQ(read.attachmentCount(), 2u);
}

TEST(DbEnvelope, RejectsDamagedEnvelopes)
{
    DbAttachedDocument written;
    const Bytes good = documentWithAttachments(written);
    const uint32_t rootSize = le32(good, 4);
    const size_t table = 32 + rootSize;

    auto damaged = [&](auto change)
    {
        Bytes copy = good;
        change(copy);
        return copy;
    };
    struct Case
    {
        const char* what;
        Bytes envelope;
        const char* message;
    } cases[] = {
        {"too short", Bytes(good.begin(), good.begin() + 31), "Truncated DbObject!"},
        {"bad magic", damaged([](Bytes& b) { b[0] = 0x73; }), "Invalid object type: Unknown"},
        {"root size 2", damaged([](Bytes& b) { putLe32(b, 4, 2); }), "Invalid object size: 2"},
        {"root past end", damaged([](Bytes& b) { putLe32(b, 4, uint32_t(b.size())); }),
         "Truncated DbObject!"},
        {"root larger than declared", damaged([&](Bytes& b) { putLe32(b, 4, rootSize + 1); }),
         "Premature EOO. 1 bytes remain after EOO"},
        {"root invalid", damaged([](Bytes& b) { b[32] = 0x86; }), "Invalid object type: bool"},
        {"blocks past end", damaged([](Bytes& b) { putLe32(b, 8, 0x10000000); }),
         "Truncated DbObject!"},
        {"table past end",
         damaged(
             [](Bytes& b)
             {
                 b[12] = 0xFF;
                 b[13] = 0xFF;
             }),
         "Truncated DbObject!"},
        {"data past end", damaged([&](Bytes& b) { putLe32(b, table + 20, uint32_t(b.size())); }),
         "Truncated DbObject!"},
        {"offset overflow", damaged([&](Bytes& b) { putLe32(b, table + 36, 0xFFFFFFFFu); }),
         "Truncated DbObject!"},
        {"data inside the table",
         damaged([&](Bytes& b) { putLe32(b, table + 32, uint32_t(table)); }),
         "Truncated DbObject!"},
        {"cut data", Bytes(good.begin(), good.end() - 1), "Truncated DbObject!"},
    };
    for (const Case& c : cases)
    {
        DbAttachedDocument document;
        const DbObjectRef before = document.root();
        EXPECT_EQ(readFailure(c.envelope, document), c.message) << c.what;
        // A failed read changes nothing.
        EXPECT_EQ(document.root().data(), before.data()) << c.what;
        EXPECT_EQ(document.attachmentCount(), 0u) << c.what;
    }
}

TEST(DbEnvelope, WritesFuzzSeeds)
{
    // Seeds for the libFuzzer target, beside the test binary's working directory. The first
    // byte of an input selects the reader (even: the validator, odd: the envelope).
    const std::filesystem::path dir = "fuzz_corpus/DbObjectFuzz";
    std::filesystem::create_directories(dir);
    DbAttachedDocument document;
    const Bytes envelope = documentWithAttachments(document);
    Bytes deep = {0x81, 0x01, 0x00};
    for (int i = 0; i < 4; ++i)
        deep = arr("", {deep, str("s", "v")});
    const std::vector<Bytes> seeds = {
        cat({{0}, {0x82, 0x01, 0x00}}),
        cat({{0},
             root({str("name", "x"), i32("i", -1), vint("v", 64), f64("d", 0.5),
                   obj("o", {boolean("b", 1), digest(16, "h", 3)}),
                   arr("a", {null(""), blob("", {1, 2, 3})}), timespan("t", -5)})}),
        cat({{0}, deep}),
        cat({{1}, envelope}),
    };
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream file(dir / ("seed" + std::to_string(i)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seeds[i].data()),
                   std::streamsize(seeds[i].size()));
        EXPECT_TRUE(file.good());
    }
}
