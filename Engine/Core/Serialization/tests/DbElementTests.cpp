// Element layout, type names, sizes, varints and typed reads.
#include "DbTestUtil.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Serialization/DbObject.h"
#include "Engine/Core/Serialization/DbObjectId.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"
#include "Engine/Core/Time/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dbtest;
using namespace km;

TEST(DbObjectTypeName, EveryCode)
{
    const char* expected[] = {"Eoo",        "Array",   "DbObject", "HomoArray", "null",
                              "ObjectId",   "bool",    "string",   "int",       "long",
                              "varint",     "float",   "double",   "Timestamp", "RecordId",
                              "GUID",       "SHA1",    "Matrix44", "Vector4",   "Blob",
                              "Attachment", "Timespan"};
    for (uint32_t code = 0; code < 22; ++code)
        EXPECT_STREQ(DbObject::typeName(code), expected[code]) << code;
    for (uint32_t code = 22; code <= 30; ++code)
        EXPECT_STREQ(DbObject::typeName(code), "Unknown") << code;
    EXPECT_STREQ(DbObject::typeName(31), "InternalMax");
    EXPECT_STREQ(DbObject::typeName(32), "Unknown");
    EXPECT_STREQ(DbObject::typeName(0xFFFFFFFFu), "Unknown");
}

TEST(DbVarint, ZigzagWorkedExamples)
{
    struct Case
    {
        int64_t value;
        Bytes stored;
    } cases[] = {
        {0, {0x00}},
        {-1, {0x01}},
        {1, {0x02}},
        {-64, {0x7F}},
        {64, {0x80, 0x01}},
        {-65, {0x81, 0x01}},
        {63, {0x7E}},
        {INT64_MAX, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {INT64_MIN, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const Case& c : cases)
    {
        uint8_t buffer[16];
        uint8_t* end = writeZigzag64(buffer, c.value);
        EXPECT_EQ(Bytes(buffer, end), c.stored) << c.value;
        const uint8_t* cursor = c.stored.data();
        EXPECT_EQ(readZigzag64(cursor), c.value);
        EXPECT_EQ(cursor, c.stored.data() + c.stored.size());
        EXPECT_EQ(skipVarint(c.stored.data()), c.stored.data() + c.stored.size());
        // The element form agrees.
        const Bytes element = vint("v", c.value);
        int64_t read = 0;
        ASSERT_TRUE(DbElement(element.data()).asTimespan(read));
        EXPECT_EQ(read, c.value);
    }
}

TEST(DbVarint, ThirtyTwoBitForms)
{
    struct Case
    {
        int32_t value;
        uint32_t encoded;
    } cases[] = {{0, 0},
                 {-1, 1},
                 {1, 2},
                 {-64, 127},
                 {64, 128},
                 {INT32_MAX, 0xFFFFFFFEu},
                 {INT32_MIN, 0xFFFFFFFFu}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(zigzagEncode32(c.value), c.encoded);
        uint8_t buffer[8];
        uint8_t* end = writeZigzag32(buffer, c.value);
        EXPECT_EQ(Bytes(buffer, end), varint(c.encoded));
        // A 32-bit zigzag of v reads back as v through the 64-bit decoder.
        const uint8_t* cursor = buffer;
        EXPECT_EQ(readZigzag64(cursor), c.value);
    }
    uint8_t buffer[8];
    EXPECT_EQ(writeVarint32(buffer, 0xFFFFFFFFu) - buffer, 5);
    const uint8_t* cursor = buffer;
    EXPECT_EQ(readVarint32(cursor), 0xFFFFFFFFu);
    // A 32-bit varint is read from at most 5 bytes, whatever the continuation bits say.
    const uint8_t runaway[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    cursor = runaway;
    readVarint32(cursor);
    EXPECT_EQ(cursor, runaway + 5);
}

TEST(DbElement, SizesByType)
{
    struct Case
    {
        Bytes element;
        int64_t size;
        int64_t header;
    } cases[] = {
        {{0x00}, 1, 1},
        {null("n"), 3, 3},
        {null(""), 1, 1},
        {el(5, "id", Bytes(12, 1)), 16, 4},
        {boolean("b", 1), 4, 3},
        {str("s", "hey"), 3 + 1 + 4, 3},
        {str("", ""), 3, 1},
        {i32("i", 5), 7, 3},
        {i64("l", 5), 11, 3},
        {vint("v", 64), 5, 3},
        {f32("f", 1), 7, 3},
        {f64("d", 1), 11, 3},
        {el(13, "t", Bytes(8, 0)), 11, 3},
        {el(14, "r", Bytes(6, 0)), 9, 3},
        {el(15, "g", Bytes(16, 0)), 19, 3},
        {digest(16, "h", 0), 23, 3},
        {blob("bl", Bytes(200, 7)), 4 + 2 + 200, 4},
        {digest(20, "a", 0), 23, 3},
        {timespan("ts", -65), 6, 4},
        {el(31, "m", {}), 3, 3},
        {obj("o", {i32("x", 1)}), 3 + 1 + 7 + 1, 3},
        {arr("", {i32("", 1)}), 1 + 1 + 5 + 1, 1},
        {el(3, "h", {0x01, 0x00}), -1, 3},
        {el(17, "m", {}), -1, 3},
        {el(18, "", {}), -1, 1},
        {el(22, "", {}), -1, 1},
        {el(30, "z", {}), -1, 3},
    };
    for (const Case& c : cases)
    {
        const DbElement e(c.element.data());
        EXPECT_EQ(e.size(), c.size) << e.typeName();
        EXPECT_EQ(e.headerSize(), c.header) << e.typeName();
        if (c.size > 0)
        {
            EXPECT_EQ(e.size(), int64_t(c.element.size())) << e.typeName();
            EXPECT_EQ(e.payloadSize(), c.size - c.header);
        }
    }
}

TEST(DbElement, NamesAndTheNoneView)
{
    const Bytes named = i32("speed", 3);
    const DbElement e(named.data());
    EXPECT_STREQ(e.name(), "speed");
    EXPECT_EQ(e.payload(), named.data() + 7);
    EXPECT_EQ(e.skipName(), e.payload());
    const Bytes unnamed = i32("", 3);
    EXPECT_STREQ(DbElement(unnamed.data()).name(), "");

    const DbElement none;
    EXPECT_TRUE(none.isNone());
    EXPECT_TRUE(none.isEoo());
    EXPECT_STREQ(none.name(), "");
    EXPECT_EQ(none.payload(), nullptr);
    EXPECT_EQ(none.size(), 1);
    EXPECT_FALSE(e.isNone());
}

TEST(DbElement, EmptyAndNullTests)
{
    struct Case
    {
        Bytes element;
        bool emptyDocument;
        bool emptyOrNull;
    } cases[] = {
        {{0x00}, true, true},
        {{0x82, 0x01, 0x00}, true, true},
        {{0x04, 'n', 0}, false, true},
        {{0x02, 'o', 0, 0x00}, false, true},
        {{0x02, 'o', 0, 0x01, 0x00}, false, false},
        {{0x81, 0x01, 0x00}, false, false},
        {i32("i", 0), false, false},
    };
    for (const Case& c : cases)
    {
        const DbElement e(c.element.data());
        EXPECT_EQ(e.isEmptyDocument(), c.emptyDocument) << int(c.element[0]);
        EXPECT_EQ(e.isEmptyOrNull(), c.emptyOrNull) << int(c.element[0]);
    }
}

namespace
{

// Each typed read over one element: whether it accepts it and what it answers.
struct Reads
{
    bool okBool, okI32, okU32, okI64, okDouble, okFloat;
    bool b;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    double d;
    float f;
};

Reads readAll(const Bytes& element)
{
    const DbElement e(element.data());
    Reads r{};
    r.okBool = e.asBool(r.b);
    r.okI32 = e.asInt32(r.i32);
    r.okU32 = e.asUint32(r.u32);
    r.okI64 = e.asInt64(r.i64);
    r.okDouble = e.asDouble(r.d);
    r.okFloat = e.asFloat(r.f);
    return r;
}

} // namespace

TEST(DbElement, TypedReadsAcceptTheirTypes)
{
    struct Case
    {
        Bytes element;
        // accepted by: bool, int32, uint32, int64, double, float
        bool accepts[6];
        int64_t asI64;
    } cases[] = {
        {boolean("b", 7), {true, true, true, true, true, true}, 1},
        {i32("i", -5), {true, true, true, true, true, true}, -5},
        {i64("l", 0x100000007ll), {true, true, true, true, true, false}, 0x100000007ll},
        {vint("v", -300), {true, true, false, true, true, true}, -300},
        {f32("f", 2.75f), {true, false, false, true, true, true}, 2},
        {f64("d", -3.9), {true, true, true, true, true, true}, -3},
        {str("s", "12"), {false, false, false, false, false, false}, 0},
        {null("n"), {false, false, false, false, false, false}, 0},
        {timespan("t", 9), {false, false, false, false, false, false}, 0},
    };
    for (const Case& c : cases)
    {
        const Reads r = readAll(c.element);
        const char* type = DbElement(c.element.data()).typeName();
        EXPECT_EQ(r.okBool, c.accepts[0]) << type;
        EXPECT_EQ(r.okI32, c.accepts[1]) << type;
        EXPECT_EQ(r.okU32, c.accepts[2]) << type;
        EXPECT_EQ(r.okI64, c.accepts[3]) << type;
        EXPECT_EQ(r.okDouble, c.accepts[4]) << type;
        EXPECT_EQ(r.okFloat, c.accepts[5]) << type;
        if (r.okI64)
        {
            EXPECT_EQ(r.i64, c.asI64) << type;
            uint64_t u = 0;
            EXPECT_TRUE(DbElement(c.element.data()).asUint64(u));
            EXPECT_EQ(u, uint64_t(c.asI64));
        }
    }
}

TEST(DbElement, TypedReadConversions)
{
    // long and varint keep their low 32 bits; doubles truncate toward zero.
    Reads r = readAll(i64("l", 0x100000007ll));
    EXPECT_EQ(r.i32, 7);
    EXPECT_EQ(r.u32, 7u);
    r = readAll(vint("v", -300));
    EXPECT_EQ(r.i32, -300);
    EXPECT_FLOAT_EQ(r.f, -300.0f);
    r = readAll(f64("d", -3.9));
    EXPECT_EQ(r.i32, -3);
    EXPECT_EQ(r.u32, uint32_t(-3));
    EXPECT_FLOAT_EQ(r.f, -3.9f);
    EXPECT_TRUE(r.b);
    r = readAll(boolean("b", 9));
    EXPECT_EQ(r.i32, 1);
    EXPECT_DOUBLE_EQ(r.d, 1.0);
    r = readAll(boolean("b", 0));
    EXPECT_FALSE(r.b);
    EXPECT_DOUBLE_EQ(r.d, 0.0);
    r = readAll(f32("f", 0.0f));
    EXPECT_FALSE(r.b);
    // Values without an integer part give the lowest value instead of undefined behaviour.
    r = readAll(f64("d", std::nan("")));
    EXPECT_EQ(r.i32, INT32_MIN);
    EXPECT_EQ(r.i64, INT64_MIN);
    r = readAll(f64("d", 1e30));
    EXPECT_EQ(r.i32, INT32_MIN);
    // A refused read leaves the output untouched.
    int32_t untouched = 1234;
    const Bytes s = str("s", "x");
    EXPECT_FALSE(DbElement(s.data()).asInt32(untouched));
    EXPECT_EQ(untouched, 1234);
}

TEST(DbElement, AsNumber)
{
    struct Case
    {
        Bytes element;
        long double value;
    } cases[] = {
        {i32("i", -2), -2},    {i64("l", 1ll << 40), 1ll << 40}, {vint("v", -64), -64},
        {f32("f", 0.5f), 0.5}, {f64("d", 1e300), 1e300},         {boolean("b", 1), 0},
        {str("s", "9"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbElement(c.element.data()).asNumber(), c.value);
}

TEST(DbElement, Timespan)
{
    int64_t v = 0;
    const Bytes ts = timespan("t", -123456789012345ll);
    EXPECT_TRUE(DbElement(ts.data()).asTimespan(v));
    EXPECT_EQ(v, -123456789012345ll);
    const Bytes i = i64("l", 5);
    v = 77;
    EXPECT_FALSE(DbElement(i.data()).asTimespan(v));
    EXPECT_EQ(v, 77);
}

TEST(DbElement, Strings)
{
    const Bytes s = str("name", "Kelmor");
    const DbElement e(s.data());
    EXPECT_STREQ(e.stringText("fallback"), "Kelmor");
    EXPECT_EQ(e.stringLength(), 6u);
    EXPECT_EQ(e.stringAfterLength(), s.data() + 6 + 1);
    CString c;
    ASSERT_TRUE(e.getString(c));
    EXPECT_STREQ(c.c_str(), "Kelmor");
    String text;
    ASSERT_TRUE(e.getString(text));
    EXPECT_EQ(std::string(text.c_str(), text.size()), "Kelmor");
    GrowableTextBuffer<4> buffer;
    buffer << "[";
    ASSERT_TRUE(e.appendStringTo(buffer));
    EXPECT_STREQ(buffer.c_str(), "[Kelmor");

    const Bytes number = i32("n", 1);
    const DbElement n(number.data());
    EXPECT_STREQ(n.stringText("fallback"), "fallback");
    EXPECT_FALSE(n.getString(c));
    EXPECT_STREQ(c.c_str(), "Kelmor");
    EXPECT_FALSE(n.appendStringTo(buffer));
}

TEST(DbElement, BlobsGuidsAndObjectIds)
{
    const Bytes data = {1, 2, 3, 250};
    const Bytes b = blob("b", data);
    const uint8_t* p = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DbElement(b.data()).blob(p, length));
    EXPECT_EQ(Bytes(p, p + length), data);
    uint32_t copyLength = 0;
    uint8_t* copy = DbElement(b.data()).blobCopy(copyLength);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(copy, copy + copyLength), data);
    delete[] copy;
    const Bytes notBlob = i32("i", 1);
    EXPECT_EQ(DbElement(notBlob.data()).blobCopy(copyLength), nullptr);

    Guid g{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const Bytes ge = el(15, "g", raw(g));
    const Guid fallback{};
    EXPECT_TRUE(DbElement(ge.data()).guidOr(fallback) == g);
    EXPECT_TRUE(DbElement(notBlob.data()).guidOr(g) == g);

    Bytes idBytes(12);
    for (int i = 0; i < 12; ++i)
        idBytes[i] = uint8_t(i * 3);
    const Bytes oe = el(5, "_id", idBytes);
    DbObjectId id{};
    ASSERT_TRUE(DbElement(oe.data()).objectId(id));
    EXPECT_EQ(Bytes(id.bytes, id.bytes + 12), idBytes);
    EXPECT_FALSE(DbElement(ge.data()).objectId(id));
}

TEST(DbElement, Sha1Forms)
{
    Sha1Digest expected;
    for (int i = 0; i < 20; ++i)
        expected.bytes[i] = uint8_t(0xA0 + i);
    Bytes raw20(expected.bytes, expected.bytes + 20);
    const Bytes sha = el(16, "h", raw20);
    const Bytes att = el(20, "a", raw20);
    const Bytes lower = str("s", "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
    const Bytes upper = str("s", "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
    for (const Bytes* element : {&sha, &att, &lower, &upper})
    {
        Sha1Digest d{};
        ASSERT_TRUE(DbElement(element->data()).sha1(d));
        EXPECT_TRUE(d == expected);
    }
    Sha1Digest fallback{};
    fallback.bytes[0] = 9;
    const Bytes shortText = str("s", "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b");
    const Bytes badDigit = str("s", "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2bx");
    const Bytes number = i32("i", 1);
    for (const Bytes* element : {&shortText, &badDigit, &number})
    {
        Sha1Digest d = fallback;
        EXPECT_FALSE(DbElement(element->data()).sha1(d));
        EXPECT_TRUE(d == fallback);
        EXPECT_TRUE(DbElement(element->data()).sha1Or(fallback) == fallback);
    }
    EXPECT_TRUE(DbElement(sha.data()).sha1Or(fallback) == expected);
}

TEST(DbHelpers, CompareBytesAndBase64Length)
{
    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {1, 2, 4};
    EXPECT_EQ(compareBytes(a, 3, b, 3), -1);
    EXPECT_EQ(compareBytes(b, 3, a, 3), 1);
    EXPECT_EQ(compareBytes(a, 3, a, 3), 0);
    EXPECT_EQ(compareBytes(a, 3, b, 1), 2);
    EXPECT_EQ(compareBytes(a, 1, b, 3), -2);
    EXPECT_TRUE(bytesLess(a, 3, b, 3));
    EXPECT_FALSE(bytesLess(b, 3, a, 3));
    EXPECT_TRUE(bytesEqual(a, 2, b, 2));
    EXPECT_FALSE(bytesEqual(a, 3, b, 3));
    EXPECT_EQ(base64Length(0), 1u);
    EXPECT_EQ(base64Length(1), 5u);
    EXPECT_EQ(base64Length(3), 5u);
    EXPECT_EQ(base64Length(4), 9u);
}

TEST(DbHelpers, Timestamps)
{
    EXPECT_EQ(timestampToDateTime(116444736000000000ull).toUnixTime(), 0);
    // 2011-12-03 10:15:30 UTC is 1322907330 seconds after 1970.
    const uint64_t stamp = 116444736000000000ull + 1322907330ull * 10000000ull + 9999999ull;
    EXPECT_EQ(timestampToDateTime(stamp).toUnixTime(), 1322907330);
    GrowableTextBuffer<32> text;
    appendTimestampText(text, stamp);
    EXPECT_STREQ(text.c_str(), "2011-12-03T10:15:30");
    // Later than 2020-01-01.
    EXPECT_GT(timestampNow(), 116444736000000000ull + 1577836800ull * 10000000ull);
}

TEST(DbHelpers, TimestampsOfAnyValueConvert)
{
    // 1601-01-01 lies 11644473600 seconds before 1970; the largest values lie far after it
    // (whole seconds, rounded towards 1970 like the rest).
    const struct
    {
        uint64_t stamp;
        int64_t unixSeconds;
    } cases[] = {{0, -11644473600ll},
                 {116444736000000000ull - 1, 0},
                 {uint64_t(1) << 63, 910692730085ll},
                 {UINT64_MAX, 1833029933770ll}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(timestampToDateTime(c.stamp).toUnixTime(), c.unixSeconds) << c.stamp;
        GrowableTextBuffer<32> text;
        appendTimestampText(text, c.stamp);
        EXPECT_FALSE(text.empty());
    }
}

TEST(DbObjectId, GenerateKeepsTheProcessWordAndCounts)
{
    const DbObjectId a = DbObjectId::generate();
    const DbObjectId b = DbObjectId::generate();
    EXPECT_TRUE(a != b);
    EXPECT_EQ(std::memcmp(a.bytes, b.bytes, 4), 0);
    auto bigEndian = [](const uint8_t* p)
    { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    EXPECT_EQ(bigEndian(b.bytes + 8), bigEndian(a.bytes + 8) + 1);
    const int64_t now = JulianTime::now().toUnixTime();
    EXPECT_LE(std::llabs(int64_t(bigEndian(a.bytes + 4)) - now), 5);
}
