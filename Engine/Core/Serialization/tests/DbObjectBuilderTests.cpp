// The builder: bytes of every typed append against documents written by hand from the layout
// rules (DbTestUtil.h), the header rule, the close placement, growth, child builders,
// attachments, bounds and reset. Everything built is also checked by the validator.
#include "DbTestUtil.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Time/Time.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>

using namespace km;
using namespace dbtest;

namespace
{

Bytes bytesOf(const DbObjectRef& ref)
{
    const int64_t size = ref.size();
    return Bytes(ref.data(), ref.data() + (size > 0 ? size : 0));
}

bool validates(const DbObjectRef& ref)
{
    Messages messages;
    const bool ok = ref.validate(messages.reporter());
    EXPECT_TRUE(ok) << messages.last();
    return ok;
}

Bytes build(const std::function<void(DbObjectBuilder&)>& fill)
{
    DbObjectBuilder builder;
    fill(builder);
    DbObjectRef ref = builder.finish();
    validates(ref);
    return bytesOf(ref);
}

} // namespace

TEST(DbObjectBuilder, EmptyBuilderClosesAtOffsetFour)
{
    DbObjectBuilder builder;
    EXPECT_EQ(builder.capacity(), 64u); // the first growth takes the initial capacity
    EXPECT_EQ(builder.length(), 6u);
    const uint8_t* buffer = builder.data();
    DbObjectRef ref = builder.finish();
    EXPECT_EQ(ref.data(), buffer + 4);
    EXPECT_EQ(bytesOf(ref), (Bytes{0x82, 0x01, 0x00}));
    ASSERT_NE(ref.buffer(), nullptr);
    EXPECT_EQ(ref.buffer()->ownerKind(), DbOwnerKind_Block);
    EXPECT_EQ(ref.buffer()->refCount(), 1u);
    EXPECT_EQ(builder.data(), nullptr);
    EXPECT_EQ(builder.length(), 0u);
}

TEST(DbObjectBuilder, RootSizeVarintOfTwoBytesStartsAtOffsetThree)
{
    DbObjectBuilder builder;
    // Content plus "Eoo" of exactly 128 bytes: a blob member 0x93 + varint(124) + 124 bytes
    // = 126, plus a null 0x84 = 127, plus the "Eoo".
    builder.appendBlob(nullptr, Bytes(124, 7).data(), 124);
    builder.appendNull("");
    const uint8_t* buffer = builder.data();
    DbObjectRef ref = builder.finish();
    EXPECT_EQ(ref.data(), buffer + 3);
    EXPECT_EQ(ref.data()[0], 0x82);
    EXPECT_EQ(ref.data()[1], 0x80);
    EXPECT_EQ(ref.data()[2], 0x01);
    EXPECT_EQ(ref.size(), 131);
    validates(ref);
}

TEST(DbObjectBuilder, HeaderRule)
{
    EXPECT_EQ(build([](DbObjectBuilder& b) { b.appendBool(nullptr, true); }),
              root({el(0x06, "", {1})}));
    EXPECT_EQ(build([](DbObjectBuilder& b) { b.appendBool("", false); })[2], 0x86);
    EXPECT_EQ(build([](DbObjectBuilder& b) { b.appendBool("flag", true); }),
              root({boolean("flag", 1)}));
}

TEST(DbObjectBuilder, TypedAppendsMatchTheLayout)
{
    Guid guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    Sha1Digest sha;
    std::memset(sha.bytes, 0xAB, sizeof(sha.bytes));
    DbObjectId id;
    for (int i = 0; i < 12; ++i)
        id.bytes[i] = uint8_t(i);
    const char16_t wide[] = {u'h', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};

    const struct
    {
        const char* what;
        std::function<void(DbObjectBuilder&)> fill;
        Bytes expected;
    } cases[] = {
        {"null", [](DbObjectBuilder& b) { b.appendNull("n"); }, null("n")},
        {"int", [](DbObjectBuilder& b) { b.appendInt("i", -5); }, i32("i", -5)},
        {"long", [](DbObjectBuilder& b) { b.appendLong("l", int64_t(1) << 60); },
         i64("l", int64_t(1) << 60)},
        {"long halves", [](DbObjectBuilder& b) { b.appendLong("l", 0x89ABCDEFu, 0x01234567u); },
         i64("l", 0x0123456789ABCDEFll)},
        {"varint", [](DbObjectBuilder& b) { b.appendVarint("v", -64); }, vint("v", -64)},
        {"varint 64", [](DbObjectBuilder& b) { b.appendVarint("v", INT64_MIN); },
         vint("v", INT64_MIN)},
        {"varint32", [](DbObjectBuilder& b) { b.appendVarint32("v", 64); }, vint("v", 64)},
        {"float", [](DbObjectBuilder& b) { b.appendFloat("f", 1.5f); }, f32("f", 1.5f)},
        {"double", [](DbObjectBuilder& b) { b.appendDouble("d", -2.25); }, f64("d", -2.25)},
        {"string", [](DbObjectBuilder& b) { b.appendString("s", "abc"); }, str("s", "abc")},
        {"empty string", [](DbObjectBuilder& b) { b.appendString("s", ""); },
         el(7, "s", {0x01, 0x00})},
        {"string length", [](DbObjectBuilder& b) { b.appendString("s", "abcdef", 2); },
         str("s", "ab")},
        {"wide", [&](DbObjectBuilder& b) { b.appendWideString("w", wide); },
         str("w", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
        {"objectid", [&](DbObjectBuilder& b) { b.appendObjectId("o", id); },
         el(5, "o", Bytes(id.bytes, id.bytes + 12))},
        {"timestamp", [](DbObjectBuilder& b) { b.appendTimestamp("t", uint64_t(42)); },
         el(13, "t", raw(uint64_t(42)))},
        {"timestamp of a date",
         [](DbObjectBuilder& b) { b.appendTimestamp("t", JulianTime::fromUnixTime(1)); },
         el(13, "t", raw(uint64_t(116444736000000000ull + 10000000ull)))},
        {"recordid",
         [](DbObjectBuilder& b) {
             b.appendRecordId("r", DbRecordId{1, 2, 3});
         },
         el(14, "r", {1, 0, 2, 0, 3, 0})},
        {"guid", [&](DbObjectBuilder& b) { b.appendGuid("g", guid); },
         el(15, "g", cat({raw(guid)}))},
        {"sha1", [&](DbObjectBuilder& b) { b.appendSha1("h", sha); },
         dbtest::digest(16, "h", 0xAB)},
        {"blob", [](DbObjectBuilder& b) { b.appendBlob("b", "xyz", 3); },
         blob("b", {'x', 'y', 'z'})},
        {"timespan", [](DbObjectBuilder& b) { b.appendTimespan("t", -1); }, timespan("t", -1)},
        {"raw",
         [](DbObjectBuilder& b)
         {
             b.appendByte(0x88);
             b.appendUint32(7);
             b.appendByte(0x89);
             b.appendUint64(9);
             b.appendByte(0x81);
             b.appendRawVarint32(1);
             b.appendByte(0);
         },
         {0x82, 0x12, 0x88, 7, 0, 0, 0, 0x89, 9, 0, 0, 0, 0, 0, 0, 0, 0x81, 0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        const Bytes expected =
            c.expected.size() && c.expected[0] == 0x82 ? c.expected : root({c.expected});
        EXPECT_EQ(build(c.fill), expected) << c.what;
    }
}

TEST(DbObjectBuilder, CopiesObjectsElementsMembersAndProjections)
{
    const Bytes inner = root({i32("x", 1), obj("o", {str("y", "z")})});
    const DbObjectRef ref = DbObjectRef::borrowed(inner.data());

    EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendObject("a", ref); }),
              root({obj("a", {i32("x", 1), obj("o", {str("y", "z")})})}));
    EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendArray("a", ref); }),
              root({arr("a", {i32("x", 1), obj("o", {str("y", "z")})})}));
    EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendElementAs("renamed", ref.find("x")); }),
              root({i32("renamed", 1)}));
    EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendElement(ref.find("o")); }),
              root({obj("o", {str("y", "z")})}));
    EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendMembers(ref); }), inner);

    const Bytes fields = root({i32("x", 1), i32("o.y", 1), i32("o.*", 1), i32("missing", 1)});
    EXPECT_EQ(build([&](DbObjectBuilder& b)
                    { b.appendProjection(DbObjectRef::borrowed(fields.data()), ref); }),
              root({i32("x", 1), str("y", "z"), str("y", "z")}));
}

TEST(DbObjectBuilder, GrowthKeepsContentAndGrowsByATenth)
{
    DbObjectBuilder builder(nullptr, 64);
    builder.reserveBytes(58); // exactly full
    EXPECT_EQ(builder.capacity(), 64u);
    builder.appendByte(1); // max(65, 70.4 -> 70, 64)
    EXPECT_EQ(builder.capacity(), 70u);
    builder.reserveBytes(200); // max(265, 77, 64)
    EXPECT_EQ(builder.capacity(), 265u);

    DbObjectBuilder big;
    for (int i = 0; i < 2000; ++i)
        big.appendInt(nullptr, i);
    DbObjectRef ref = big.finishArray();
    validates(ref);
    ASSERT_EQ(ref.memberCount(), 2000u);
    int32_t value = 0;
    EXPECT_TRUE(ref.memberAt(1999).asInt32(value));
    EXPECT_EQ(value, 1999);
}

TEST(DbObjectBuilder, CallerBlockIsBorrowedUntilOutgrown)
{
    uint8_t block[32];
    {
        DbObjectBuilder builder(nullptr, block, sizeof(block));
        EXPECT_FALSE(builder.ownsBuffer());
        builder.appendInt("a", 1);
        DbObjectRef ref = builder.finish();
        EXPECT_EQ(ref.buffer(), nullptr);
        EXPECT_GE(ref.data(), block);
        EXPECT_LT(ref.data(), block + sizeof(block));
        EXPECT_EQ(bytesOf(ref), root({i32("a", 1)}));
    }
    DbObjectBuilder builder(nullptr, block, sizeof(block));
    builder.appendString("s", std::string(100, 'q').c_str());
    EXPECT_TRUE(builder.ownsBuffer());
    DbObjectRef ref = builder.finish();
    ASSERT_NE(ref.buffer(), nullptr);
    EXPECT_EQ(bytesOf(ref), root({str("s", std::string(100, 'q'))}));
}

TEST(DbObjectBuilder, ChildBuildersAndSlots)
{
    DbObjectBuilder builder;
    DbMemberSlot& slot = builder.beginMember("child");
    slot.openChild().appendInt("x", 1);
    builder.beginMember("flag").writeBool(true); // closes the child first
    builder.beginMember("other").openChild().appendString("s", "t");
    DbObjectRef ref = builder.finish(); // closes the open child
    validates(ref);
    EXPECT_EQ(bytesOf(ref), root({obj("child", {i32("x", 1)}), boolean("flag", 1),
                                  obj("other", {str("s", "t")})}));

    DbObjectBuilder parent;
    DbObjectBuilder child;
    child.appendInt(nullptr, 2);
    child.appendInt(nullptr, 3);
    parent.appendChildArray("list", child);
    DbObjectBuilder homo;
    homo.appendInt(nullptr, 4);
    parent.appendChildHomoArray("homo", homo);
    const Bytes out = bytesOf(parent.finish());
    Bytes expected =
        root({arr("list", {i32("", 2), i32("", 3)}), el(3, "homo", body({i32("", 4)}))});
    EXPECT_EQ(out, expected);
}

TEST(DbObjectBuilder, AttachmentsTravelUpToTheRoot)
{
    const DbAttachment first = DbAttachment::fromBytes("one", 3);
    const DbAttachment second = DbAttachment::fromBytes("two", 3);

    DbObjectBuilder child;
    child.appendAttachment("a", first);
    DbObjectBuilder parent;
    parent.appendChild("c", child);
    EXPECT_EQ(child.attachmentCount(), 0u); // moved whole
    EXPECT_EQ(parent.attachmentCount(), 1u);

    DbObjectBuilder child2;
    child2.appendAttachment("b", second);
    child2.appendAttachment("again", first);
    parent.appendChild("d", child2); // merged entry by entry
    EXPECT_EQ(parent.attachmentCount(), 2u);

    DbObjectBuilder empty;
    empty.appendAttachmentIfData("k", DbAttachment());
    EXPECT_EQ(empty.attachmentCount(), 0u);

    DbAttachedDocument document = parent.closeWithAttachments();
    EXPECT_EQ(document.attachmentCount(), 2u);
    ASSERT_NE(document.findAttachment(first.key()), nullptr);
    EXPECT_EQ(document.findAttachment(first.key())->holder(), first.holder());
    int count = 0;
    document.root().forEachAttachment([&](const uint8_t*) { ++count; });
    EXPECT_EQ(count, 3);
    validates(document.root());
}

TEST(DbObjectBuilder, Bounds)
{
    const Bytes zeros(12, 0), ones(12, 0xFF);
    const struct
    {
        uint32_t code;
        Bytes min;
        Bytes max;
    } cases[] = {
        {2, el(5, "k", zeros), el(6, "k", {0})}, // max: the next class with a minimum
        {5, {}, el(5, "k", ones)},
        {6, boolean("k", 0), boolean("k", 1)},
        {7, el(7, "k", {1, 0}), f64("k", -DBL_MAX)},
        {8, f64("k", -DBL_MAX), f64("k", DBL_MAX)},
        {9, f64("k", -DBL_MAX), f64("k", DBL_MAX)},
        {10, f64("k", -DBL_MAX), f64("k", DBL_MAX)},
        {12, f64("k", -DBL_MAX), f64("k", DBL_MAX)},
        {13, el(13, "k", raw(uint64_t(0))), el(31, "k", {})},
        {4, {}, el(6, "k", {0})},
        {21, {}, el(31, "k", {})},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendMinValue("k", c.code); }),
                  root(c.min.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.min}))
            << "min " << c.code;
        EXPECT_EQ(build([&](DbObjectBuilder& b) { b.appendMaxValue("k", c.code); }), root({c.max}))
            << "max " << c.code;
    }
}

TEST(DbObjectBuilder, ResetAndReuse)
{
    DbObjectBuilder builder;
    builder.appendInt("a", 1);
    builder.appendAttachment("x", DbAttachment::fromBytes("x", 1));
    builder.reset();
    EXPECT_EQ(builder.length(), 6u);
    EXPECT_EQ(builder.attachmentCount(), 0u);
    builder.appendInt("b", 2);
    DbObjectRef first = builder.finish();
    EXPECT_EQ(bytesOf(first), root({i32("b", 2)}));

    builder.appendInt("c", 3); // after a close the next append starts a new document
    DbObjectRef second = builder.finish();
    EXPECT_EQ(bytesOf(second), root({i32("c", 3)}));
    EXPECT_EQ(bytesOf(first), root({i32("b", 2)}));
    EXPECT_EQ(bytesOf(builder.finish()), (Bytes{0x82, 0x01, 0x00}));
}

TEST(DbObjectBuilder, ReferencesOutliveTheBuilder)
{
    DbObjectRef kept;
    {
        DbObjectBuilder builder;
        builder.appendString("s", "kept");
        DbObjectRef ref = builder.finish();
        kept = ref;
        EXPECT_EQ(ref.buffer()->refCount(), 2u);
    }
    EXPECT_EQ(kept.buffer()->refCount(), 1u);
    EXPECT_STREQ(kept.find("s").stringText(""), "kept");
}

TEST(DbObjectBuilder, ContainersOpenedInPlaceMatchChildBuilders)
{
    // Strings long enough that the sizes take one to three varint bytes at every level.
    for (uint32_t length : {0u, 50u, 200u, 20000u})
    {
        const std::string text(length, 'q');
        DbObjectBuilder inPlace;
        const uint32_t a = inPlace.openContainer("a", DbObjectType_DbObject);
        inPlace.appendString("s", text.c_str());
        const uint32_t b = inPlace.openContainer(nullptr, DbObjectType_Array);
        inPlace.appendString(nullptr, text.c_str());
        inPlace.openContainer("left open", DbObjectType_DbObject);
        inPlace.closeContainer(b); // closes the one left open inside it too
        inPlace.appendInt("i", 7);
        inPlace.closeContainer(a);
        inPlace.openContainer("e", DbObjectType_Array);
        inPlace.appendString("t", text.c_str());
        const DbObjectRef got = inPlace.finish(); // closes what is still open

        DbObjectBuilder leftOpen;
        DbObjectBuilder array;
        array.appendString(nullptr, text.c_str());
        array.appendChild("left open", leftOpen);
        DbObjectBuilder objectA;
        objectA.appendString("s", text.c_str());
        objectA.appendChildArray(nullptr, array);
        objectA.appendInt("i", 7);
        DbObjectBuilder e;
        e.appendString("t", text.c_str());
        DbObjectBuilder expected;
        expected.appendChild("a", objectA);
        expected.appendChildArray("e", e);
        const DbObjectRef want = expected.finish();
        ASSERT_EQ(got.size(), want.size()) << length;
        EXPECT_EQ(std::memcmp(got.data(), want.data(), size_t(want.size())), 0) << length;
        Messages messages;
        EXPECT_TRUE(got.validate(messages.reporter())) << messages.last();
    }
}
