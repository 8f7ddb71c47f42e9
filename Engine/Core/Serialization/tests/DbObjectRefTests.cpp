// References, lookups, digest walks and the validator with its messages.
#include "DbTestUtil.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbAttachment.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Stream/Digest.h"

#include <gtest/gtest.h>

using namespace dbtest;
using namespace km;

namespace
{

// {a: {b: int 5, c: {}, s: "x"}, list: [int 1, {k: true}], n: null}
Bytes sampleDocument()
{
    return root({
        obj("a", {i32("b", 5), obj("c", {}), str("s", "x")}),
        arr("list", {i32("", 1), obj("", {boolean("k", 1)})}),
        null("n"),
    });
}

std::string validationOf(const Bytes& doc, bool* ok = nullptr)
{
    Messages messages;
    const bool result = DbObjectRef::borrowed(doc.data()).validate(messages.reporter(), doc.size());
    if (ok)
        *ok = result;
    EXPECT_LE(messages.list.size(), 1u);
    EXPECT_EQ(result, messages.list.empty());
    return messages.last();
}

} // namespace

TEST(DbObjectRef, EmptyObject)
{
    const DbObjectRef empty;
    EXPECT_EQ(empty.data(), DbObject::kEmptyObject);
    EXPECT_EQ(empty.buffer(), nullptr);
    EXPECT_EQ(empty.size(), 3);
    EXPECT_TRUE(empty.isEmptyDocument());
    EXPECT_EQ(empty.memberCount(), 0u);
    EXPECT_TRUE(empty.find("a").isNone());
    EXPECT_TRUE(empty.findPath("a.b").isNone());
    EXPECT_TRUE(empty.memberAt(0).isNone());
    Messages messages;
    EXPECT_TRUE(empty.validate(messages.reporter()));
    EXPECT_TRUE(messages.list.empty());
}

TEST(DbObjectRef, FindAndMemberAt)
{
    const Bytes doc = sampleDocument();
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    EXPECT_EQ(ref.memberCount(), 3u);
    EXPECT_STREQ(ref.memberAt(0).name(), "a");
    EXPECT_STREQ(ref.memberAt(2).name(), "n");
    EXPECT_TRUE(ref.memberAt(3).isNone());
    EXPECT_TRUE(ref.find("list").isArray());
    EXPECT_TRUE(ref.find("n").isNull());
    EXPECT_TRUE(ref.find("nope").isNone());
    // The first length bytes name the member, which must end there.
    EXPECT_TRUE(ref.find("listing", 4).isArray());
    EXPECT_TRUE(ref.find("lis", 3).isNone());
    EXPECT_TRUE(ref.find("a.b", 1).isObject());
}

TEST(DbObjectRef, FindPath)
{
    const Bytes doc = sampleDocument();
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    int32_t b = 0;
    ASSERT_TRUE(ref.findPath("a.b").asInt32(b));
    EXPECT_EQ(b, 5);
    EXPECT_STREQ(ref.findPath("a.s").stringText(""), "x");
    // "a.*" answers a itself.
    EXPECT_EQ(ref.findPath("a.*").data(), ref.find("a").data());
    EXPECT_TRUE(ref.findPath("a.c").isObject());
    EXPECT_TRUE(ref.findPath("a.c.d").isNone());
    EXPECT_TRUE(ref.findPath("x.y").isNone());
    // Below a member that is neither an object nor an array there is nothing.
    EXPECT_TRUE(ref.findPath("a.b.c").isNone());
    EXPECT_TRUE(ref.findPath("n.x").isNone());
    // Array items are unnamed.
    EXPECT_TRUE(ref.findPath("list.k").isNone());

    // A head that is the empty document itself answers "none".
    const Bytes wrapper = root({el(2, "", {0x01, 0x00})});
    const DbObjectRef w = DbObjectRef::borrowed(wrapper.data());
    EXPECT_TRUE(w.find("").isEmptyDocument());
    EXPECT_TRUE(w.findPath(".x").isNone());
}

TEST(DbObjectRef, MembersOfUndefinedSizeEndTheWalk)
{
    // A Matrix44 member cannot be stepped over: readers stop at it instead of stepping back.
    const Bytes doc = root({i32("a", 1), el(17, "m", {0x05, 0x00}), i32("z", 2)});
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    EXPECT_EQ(ref.memberCount(), 2u);
    EXPECT_TRUE(ref.find("z").isNone());
    EXPECT_TRUE(ref.findPath("z").isNone());
    EXPECT_STREQ(ref.memberAt(1).typeName(), "Matrix44");
    EXPECT_TRUE(ref.memberAt(2).isNone());
    DbMemberRange range = ref.members();
    range.advance();
    range.advance();
    EXPECT_TRUE(range.atEnd());
    range.advance();
    EXPECT_TRUE(range.atEnd());
    EXPECT_TRUE(range.current().isNone());
}

TEST(DbObjectRef, ReferenceCounting)
{
    const Bytes doc = sampleDocument();
    DbObjectRef owned = DbObjectRef::borrowed(doc.data()).copyOwned(&g_defaultAllocator);
    ASSERT_NE(owned.buffer(), nullptr);
    EXPECT_EQ(owned.buffer()->ownerKind(), DbOwnerKind_Block);
    EXPECT_EQ(owned.buffer()->refCount(), 1);
    EXPECT_EQ(Bytes(owned.data(), owned.data() + doc.size()), doc);
    {
        DbObjectRef copy = owned;
        EXPECT_EQ(owned.buffer()->refCount(), 2);
        DbObjectRef inner = owned.refTo(owned.find("a"));
        EXPECT_EQ(owned.buffer()->refCount(), 3);
        DbObjectRef asObj;
        EXPECT_TRUE(inner.asObject(asObj));
        EXPECT_EQ(asObj.data(), inner.data());
        EXPECT_EQ(owned.buffer()->refCount(), 4);
        DbObjectRef notObject;
        EXPECT_FALSE(owned.refTo(owned.find("n")).asObject(notObject));
        EXPECT_EQ(notObject.data(), DbObject::kEmptyObject);
        copy = copy; // self-assignment keeps the buffer
        EXPECT_EQ(owned.buffer()->refCount(), 4);
        DbObjectRef moved = std::move(copy);
        EXPECT_EQ(owned.buffer()->refCount(), 4);
        EXPECT_EQ(copy.buffer(), nullptr);
    }
    EXPECT_EQ(owned.buffer()->refCount(), 1);
    owned.release();
    EXPECT_EQ(owned.data(), DbObject::kEmptyObject);
}

TEST(DbObjectRef, NotOwnedBufferFreesOnlyItsRecord)
{
    const Bytes doc = sampleDocument();
    DbSharedBuffer* record = DbSharedBuffer::borrow(doc.data(), uint32_t(doc.size()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ownerKind(), DbOwnerKind_None);
    {
        DbObjectRef ref = DbObjectRef::adopt(doc.data(), record);
        DbObjectRef second = ref;
        EXPECT_EQ(record->refCount(), 2);
    }
    // The caller's bytes are untouched (the sanitizers see any release of them).
    EXPECT_EQ(doc, sampleDocument());
}

TEST(DbObjectRef, FromStreamReadsInPieces)
{
    Bytes big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    const Bytes doc = root({blob("data", big), str("tail", "end")});
    VectorStream stream(doc);
    const DbObjectRef ref = DbObjectRef::fromStream(stream);
    EXPECT_EQ(stream.reads(), 3u); // 128 KB, 128 KB, the rest
    ASSERT_NE(ref.buffer(), nullptr);
    EXPECT_EQ(ref.buffer()->ownerKind(), DbOwnerKind_Block);
    EXPECT_EQ(ref.buffer()->blockSize(), doc.size());
    const uint8_t* p = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ref.find("data").blob(p, length));
    EXPECT_EQ(Bytes(p, p + length), big);
    EXPECT_STREQ(ref.find("tail").stringText(""), "end");
    EXPECT_TRUE(ref.validateDefault());

    VectorStream empty{Bytes{}};
    EXPECT_EQ(DbObjectRef::fromStream(empty).data(), DbObject::kEmptyObject);
}

TEST(DbObjectRef, ValidateBoundsAStreamedBufferByItsBlock)
{
    // The root declares more than the stream held: the block size stops the walk.
    Bytes doc = root({i32("a", 1)});
    doc[1] = 0x7F;
    VectorStream stream(doc);
    const DbObjectRef ref = DbObjectRef::fromStream(stream);
    Messages messages;
    EXPECT_FALSE(ref.validate(messages.reporter()));
    EXPECT_EQ(messages.last(), "Truncated DbObject!");
}

TEST(DbObjectRef, DigestWalks)
{
    const Bytes doc = root({
        digest(16, "s1", 1),
        obj("o", {digest(20, "a1", 2), arr("deep", {digest(16, "", 3), digest(20, "", 4)})}),
        digest(20, "a2", 5),
        str("s", "not a digest"),
    });
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    std::vector<uint8_t> all;
    ref.forEachSha1([&](const uint8_t* d) { all.push_back(d[0]); });
    EXPECT_EQ(all, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    std::vector<uint8_t> attachments;
    ref.forEachAttachment([&](const uint8_t* d) { attachments.push_back(d[19]); });
    EXPECT_EQ(attachments, (std::vector<uint8_t>{2, 4, 5}));
}

TEST(DbObjectRef, ConditionOperator)
{
    struct Case
    {
        const char* name;
        DbQueryOperator code;
    } cases[] = {{"$ne", DbQueryOperator_NotEqual}, {"$neq", DbQueryOperator_NotEqual},
                 {"$lt", DbQueryOperator_Less},     {"$lte", DbQueryOperator_LessOrEqual},
                 {"$gt", DbQueryOperator_Greater},  {"$gte", DbQueryOperator_GreaterOrEqual},
                 {"$re", DbQueryOperator_Regex},    {"$nre", DbQueryOperator_NotRegex},
                 {"$in", DbQueryOperator_In},       {"$nin", DbQueryOperator_NotIn},
                 {"$foo", DbQueryOperator_None},    {"gte", DbQueryOperator_None}};
    for (const Case& c : cases)
    {
        const Bytes doc = root({i32(c.name, 1)});
        EXPECT_EQ(DbObjectRef::borrowed(doc.data()).conditionOperator(), c.code) << c.name;
    }
    EXPECT_EQ(DbObjectRef().conditionOperator(), DbQueryOperator_None);
    const Bytes s = str("", "x");
    EXPECT_EQ(DbObjectRef::borrowed(s.data()).conditionOperator(), DbQueryOperator_NotAnObject);
}

TEST(DbObjectRef, Md5OfTheElementBytes)
{
    uint8_t digest[16];
    DbObjectRef().md5(digest);
    // MD5 of 82 01 00.
    const uint8_t expected[16] = {0x92, 0x13, 0x70, 0x05, 0x48, 0xc2, 0x54, 0x43,
                                  0x61, 0xfc, 0xa2, 0x5a, 0xa9, 0x1d, 0x03, 0xcd};
    EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
}

TEST(DbObjectRef, FromAttachmentSharesTheHolder)
{
    const Bytes doc = root({str("k", "v")});
    DbObjectRef ref;
    {
        const DbAttachment attachment = DbAttachment::fromBytes(doc.data(), uint32_t(doc.size()));
        ref = DbObjectRef::fromAttachment(attachment);
        EXPECT_EQ(attachment.holder()->refCount(), 2);
        EXPECT_EQ(ref.buffer()->ownerKind(), DbOwnerKind_Object);
    }
    // The holder lives on in the reference.
    EXPECT_STREQ(ref.find("k").stringText(""), "v");
    EXPECT_TRUE(ref.validateDefault());
}

// ---- Validation ------------------------------------------------------------------------------

TEST(DbValidate, Messages)
{
    Bytes premature = root({i32("a", 1)});
    premature[1] = uint8_t(premature[1] + 3);
    premature.insert(premature.end(), {0, 0, 0});

    // The member ends exactly at the root's end: no room for the "Eoo".
    Bytes noEoo = root({i32("a", 1)});
    noEoo.pop_back();
    noEoo[1] = uint8_t(noEoo[1] - 1);

    struct Case
    {
        const char* what;
        Bytes doc;
        const char* message; // null: valid
    } cases[] = {
        {"empty object", {0x82, 0x01, 0x00}, nullptr},
        {"empty array", {0x81, 0x01, 0x00}, nullptr},
        {"sample", sampleDocument(), nullptr},
        {"empty string", root({str("s", "")}), nullptr},
        {"bool root", boolean("", 1), "Invalid object type: bool"},
        {"code 25 root", {0x99, 0x01, 0x00}, "Invalid object type: Unknown"},
        {"Eoo root", {0x00}, "Invalid object type: Eoo"},
        {"size below 3", {0x82, 0x00}, "Invalid object size: 2"},
        {"HomoArray root", {0x83, 0x01, 0x00}, "Invalid object size: -1"},
        {"no room for Eoo", noEoo, "Truncated DbObject!"},
        {"premature Eoo", premature, "Premature EOO. 3 bytes remain after EOO"},
        {"string L=0", root({el(7, "s", {0x00})}), "Invalid string length"},
        {"embedded zero", root({el(7, "s", {0x03, 'a', 0, 0})}), "Invalid string length"},
        {"no terminator", root({el(7, "s", {0x02, 'a', 'b'})}), "Invalid string length"},
        {"nested object fault", root({obj("o", {el(7, "s", {0x00})})}), "Invalid string length"},
        {"nested premature", root({el(2, "o", {0x02, 0x00, 0x00})}),
         "Premature EOO. 1 bytes remain after EOO"},
        {"nested small", root({el(2, "", {0x00})}), "Invalid object size: 2"},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        const std::string message = validationOf(c.doc, &ok);
        EXPECT_EQ(ok, c.message == nullptr) << c.what;
        EXPECT_EQ(message, c.message ? c.message : "") << c.what;
        // The trusting form agrees where the declared size lies in the bytes.
        Messages trusting;
        if (c.doc.size() >= 3)
        {
            EXPECT_EQ(DbObjectRef::borrowed(c.doc.data()).validate(trusting.reporter()), ok)
                << c.what;
        }
    }
}

TEST(DbValidate, ArrayMembersAreValidated)
{
    const Bytes badItem = root({arr("list", {str("", "ok"), el(7, "", {0x00})})});
    EXPECT_EQ(validationOf(badItem), "Invalid string length");
    const Bytes nested = root({arr("list", {arr("", {el(7, "", {0x02, 'x', 'y'})})})});
    EXPECT_EQ(validationOf(nested), "Invalid string length");
    const Bytes good = root({arr("list", {str("", "ok"), arr("", {i32("", 1)})})});
    EXPECT_EQ(validationOf(good), "");
}

TEST(DbValidate, MembersOfUndefinedSizeAreRejected)
{
    struct Case
    {
        uint8_t type;
        const char* message;
    } cases[] = {{3, "Invalid object type: HomoArray"},
                 {17, "Invalid object type: Matrix44"},
                 {18, "Invalid object type: Vector4"},
                 {22, "Invalid object type: Unknown"},
                 {30, "Invalid object type: Unknown"}};
    for (const Case& c : cases)
    {
        const Bytes doc = root({i32("a", 1), el(c.type, "m", {0x01, 0x00}), i32("z", 2)});
        EXPECT_EQ(validationOf(doc), c.message) << int(c.type);
        const Bytes inArray = root({arr("l", {el(c.type, "", {0x01, 0x00})})});
        EXPECT_EQ(validationOf(inArray), c.message) << int(c.type);
    }
}

TEST(DbValidate, NothingIsReadPastTheBytesGiven)
{
    // Each document is cut short; the validator must notice from the bytes alone (the
    // sanitizers watch for reads past the copies).
    const Bytes doc = sampleDocument();
    for (size_t cut = 1; cut < doc.size(); ++cut)
    {
        const Bytes part(doc.begin(), doc.begin() + cut);
        Messages messages;
        const uint8_t* copy = new uint8_t[cut];
        std::memcpy(const_cast<uint8_t*>(copy), part.data(), cut);
        EXPECT_FALSE(validateDbObject(copy, cut, messages.reporter())) << cut;
        EXPECT_EQ(messages.last(), "Truncated DbObject!") << cut;
        delete[] copy;
    }
    // A member name that runs to the end of the bytes.
    const Bytes unterminated = {0x82, 0x05, 0x08, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(validationOf(unterminated), "Truncated DbObject!");
    // A member whose length varint runs on.
    const Bytes runaway = {0x82, 0x06, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(validationOf(runaway), "Truncated DbObject!");
}

TEST(DbValidate, DeepNestingNeedsNoStack)
{
    // 200,000 nested arrays: the headers outermost first, the innermost empty array, then
    // one closing "Eoo" per level.
    constexpr int kLevels = 200000;
    std::vector<Bytes> headers;
    uint64_t size = 3;
    for (int i = 0; i < kLevels; ++i)
    {
        Bytes header = varint(size + 1);
        header.insert(header.begin(), 0x81);
        size += header.size() + 1;
        headers.push_back(std::move(header));
    }
    Bytes doc;
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        doc.insert(doc.end(), it->begin(), it->end());
    doc.insert(doc.end(), {0x81, 0x01, 0x00});
    doc.insert(doc.end(), kLevels, 0x00);
    ASSERT_EQ(doc.size(), size);
    EXPECT_EQ(validationOf(doc), "");
    uint32_t seen = 0;
    DbObjectRef::borrowed(doc.data()).forEachSha1([&](const uint8_t*) { ++seen; });
    EXPECT_EQ(seen, 0u);
}

TEST(DbValidate, OverlongVarintsAreRejected)
{
    // Each varint below keeps bit 7 set on its last allowed byte (5 for lengths and sizes, 10
    // for "varint" values). The text bytes carry bit 7 too, so a reader that ran on past the
    // fifth length byte would start the text inside it and read past the document.
    const Bytes overlongString =
        root({el(7, "s", {0x85, 0x80, 0x80, 0x80, 0x80, 0xE2, 0x82, 0xAC, 0xC3, 0x00})});
    const Bytes overlongBlob = root({el(19, "b", {0x81, 0x80, 0x80, 0x80, 0x80, 0xAA})});
    const Bytes overlongObject = root({el(2, "o", {0x81, 0x80, 0x80, 0x80, 0x80, 0x00})});
    Bytes overlongValue = {0x8A};
    overlongValue.insert(overlongValue.end(), 10, 0x80);
    overlongValue.push_back(0x00);
    struct Case
    {
        const char* what;
        Bytes doc;
        const char* message;
    } cases[] = {
        {"string length", overlongString, "Invalid string length"},
        {"blob length", overlongBlob, "Truncated DbObject!"},
        {"object size", overlongObject, "Truncated DbObject!"},
        {"varint value", root({overlongValue}), "Truncated DbObject!"},
        {"root size", {0x82, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}, "Truncated DbObject!"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(validationOf(c.doc), c.message) << c.what;
        Messages trusting;
        EXPECT_FALSE(DbObjectRef::borrowed(c.doc.data()).validate(trusting.reporter())) << c.what;
    }
}

TEST(DbValidate, ReadersAgreeWithTheValidatorOnLengths)
{
    // A five-byte length whose last byte ends the varint is valid (if not minimal): every
    // reader finds the text right after it.
    const Bytes doc = root({el(7, "s", {0x83, 0x80, 0x80, 0x80, 0x00, 0xC3, 0xA9, 0x00})});
    ASSERT_EQ(validationOf(doc), "");
    const DbElement s = DbObjectRef::borrowed(doc.data()).find("s");
    EXPECT_EQ(s.stringAfterLength(), s.payload() + 5);
    EXPECT_EQ(s.stringLength(), 2u);
    EXPECT_STREQ(s.stringText(nullptr), "\xC3\xA9");
    EXPECT_EQ(s.size(), 3 + 5 + 3);
}

TEST(DbValidate, LengthsNearFourGigabytesDoNotWrap)
{
    // A length of 0xFFFFFFFF plus its own five bytes must not wrap to a small size.
    const Bytes maxLength = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    for (uint8_t type : {uint8_t(1), uint8_t(2), uint8_t(7), uint8_t(19)})
    {
        Bytes payload = maxLength;
        payload.insert(payload.end(), {0x00, 0x00, 0x00, 0x00});
        const Bytes doc = root({el(type, "m", payload)});
        EXPECT_EQ(validationOf(doc), "Truncated DbObject!") << int(type);
    }
    const Bytes named = {0x01, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00};
    EXPECT_EQ(validationOf(named), "Truncated DbObject!");
    EXPECT_GT(DbElement(named.data()).size(), int64_t(0xFFFFFFFFu));
}
