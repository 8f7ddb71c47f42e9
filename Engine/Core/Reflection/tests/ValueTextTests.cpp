// Value texts: number forms and round trips, integer scans and ranges, bool, Guid, SHA1,
// strings with quoting, enums, value types, the token scanner; failures leave values unchanged.
#include "TestTypes.h"

#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/ValueText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace km;

namespace
{

template <class T> std::string text(const TypeInfo& type, T value, uint32_t flags = 0)
{
    TextFormatOptions options;
    options.flags = flags;
    String out;
    TypeInfo::toString(&type, out, &value, &options);
    return out.c_str();
}

template <class T> bool parse(const TypeInfo& type, T& value, const char* t, uint32_t flags = 0)
{
    TextFormatOptions options;
    options.flags = flags;
    return TypeInfo::setValueFromString(&type, &value, t, &options);
}

} // namespace

TEST(ValueText, FloatAndDoubleForms)
{
    EXPECT_EQ(text(g_floatType, 0.1f), "0.1");
    EXPECT_EQ(text(g_floatType, 16777216.0f), "16777216");
    EXPECT_EQ(text(g_floatType, 3.14159274f), "3.14159274");
    EXPECT_EQ(text(g_floatType, 1e20f), "1E+20");
    EXPECT_EQ(text(g_floatType, -2.5f), "-2.5");
    EXPECT_EQ(text(g_doubleType, 1.0), "1");
    EXPECT_EQ(text(g_doubleType, 0.1), "0.100000000000000006");
    // Independent oracle: the C library's printf in the "C" locale.
    char oracle[64];
    std::snprintf(oracle, sizeof(oracle), "%.18G", 123456.789e-30);
    EXPECT_EQ(text(g_doubleType, 123456.789e-30), oracle);
    for (float f : {0.1f, 1.0f / 3.0f, 16777217.0f, 1e-38f, 3.4e38f, -0.0f})
    {
        float back = 0;
        ASSERT_TRUE(parse(g_floatType, back, text(g_floatType, f).c_str()));
        EXPECT_EQ(std::memcmp(&back, &f, 4), 0) << text(g_floatType, f);
    }
    float nanValue = std::nanf("");
    EXPECT_EQ(text(g_floatType, nanValue), "NAN");

    double d = 7;
    EXPECT_TRUE(parse(g_doubleType, d, "abc"));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(parse(g_doubleType, d, "\"2.5\""));
    EXPECT_EQ(d, 2.5);
    float f = 7;
    EXPECT_FALSE(parse(g_floatType, f, "abc"));
    EXPECT_EQ(f, 7.0f);
    EXPECT_TRUE(parse(g_floatType, f, " 1.5xyz"));
    EXPECT_EQ(f, 1.5f);
}

TEST(ValueText, ParsingIgnoresTheProcessLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    const char* chosen = nullptr;
    for (const char* l : locales)
        if (std::setlocale(LC_NUMERIC, l))
        {
            chosen = l;
            break;
        }
    float f = 0;
    const bool parsed = parse(g_floatType, f, "1.5");
    const std::string written = text(g_floatType, 2.25f);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(parsed);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(written, "2.25");
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(ValueText, IntegerForms)
{
    EXPECT_EQ(text(g_uint8Type, uint8_t(255)), "255");
    EXPECT_EQ(text(g_int8Type, int8_t(-128)), "-128");
    EXPECT_EQ(text(g_uint64Type, uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(text(g_int64Type, int64_t(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(text(g_uint32Type, uint32_t(4294967295u)), "4294967295");

    struct Case
    {
        const TypeInfo* type;
        const char* input;
        bool ok;
        int64_t expected; // as the value read back, sign-extended
    };
    const Case cases[] = {
        {&g_uint8Type, "255", true, 255},
        {&g_uint8Type, "256", false, 0},
        {&g_uint8Type, "-1", false, 0},
        {&g_uint8Type, "\"12\"", true, 12},
        {&g_uint8Type, " 7x", true, 7},
        {&g_uint8Type, "x7", false, 0},
        {&g_int8Type, "-128", true, -128},
        {&g_int8Type, "200", true, -56},
        {&g_int8Type, "-129", false, 0},
        {&g_int8Type, "255", true, -1},
        {&g_int8Type, "300", true, 44},
        {&g_uint32Type, "4294967295", true, 4294967295},
        {&g_uint32Type, "4294967296", false, 0},
        {&g_uint32Type, "   ", true, 0},
        {&g_uint32Type, "+", true, 0},
        {&g_uint32Type, "", false, 0},
        {&g_int32Type, "-2147483648", true, INT32_MIN},
        {&g_int32Type, "2147483648", true, INT32_MIN},
        {&g_int32Type, "2147483647", true, INT32_MAX},
        {&g_int16Type, "-32768", true, -32768},
        {&g_uint16Type, "65536", false, 0},
        {&g_int64Type, "-9223372036854775808", true, INT64_MIN},
        {&g_int64Type, "18446744073709551615", true, -1},
        {&g_uint64Type, "18446744073709551616", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type->getName()) + " " + c.input);
        unsigned char value[8];
        std::memset(value, 0x5A, sizeof(value));
        const bool ok = TypeInfo::setValueFromString(c.type, value, c.input, nullptr);
        EXPECT_EQ(ok, c.ok);
        if (!ok)
        {
            for (unsigned char b : value)
                EXPECT_EQ(b, 0x5A); // unchanged
            continue;
        }
        int64_t read = 0;
        switch (c.type->getSize())
        {
        case 1:
            read = c.type == &g_uint8Type ? int64_t(value[0]) : int64_t(int8_t(value[0]));
            break;
        case 2:
        {
            int16_t v;
            std::memcpy(&v, value, 2);
            read = c.type == &g_uint16Type ? uint16_t(v) : v;
            break;
        }
        case 4:
        {
            int32_t v;
            std::memcpy(&v, value, 4);
            read = c.type == &g_uint32Type ? int64_t(uint32_t(v)) : v;
            break;
        }
        default:
            std::memcpy(&read, value, 8);
            break;
        }
        EXPECT_EQ(read, c.expected);
    }
    EXPECT_EQ(parseIndexKey("12", -1), 12);
    EXPECT_EQ(parseIndexKey("x", -1), -1);
}

TEST(ValueText, BoolGuidSha1AndVoid)
{
    bool b = false;
    EXPECT_TRUE(parse(g_boolType, b, "TRUE"));
    EXPECT_TRUE(b);
    EXPECT_TRUE(parse(g_boolType, b, "0"));
    EXPECT_FALSE(b);
    EXPECT_TRUE(parse(g_boolType, b, "\"1\""));
    EXPECT_TRUE(b);
    EXPECT_FALSE(parse(g_boolType, b, "yes"));
    EXPECT_EQ(text(g_boolType, true), "true");

    const Guid g{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    EXPECT_EQ(text(g_guidType, g), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    Guid read{};
    EXPECT_TRUE(parse(g_guidType, read, "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    EXPECT_EQ(read, g);
    read = Guid{};
    EXPECT_TRUE(parse(g_guidType, read, "0A1B2C3Dx4E5Fx6071x8293xA4B5C6D7E8F9"));
    EXPECT_EQ(read, g);
    EXPECT_TRUE(parse(g_guidType, read, "\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\""));
    Guid untouched{1, 2, 3, {4}};
    EXPECT_FALSE(parse(g_guidType, untouched, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_FALSE(parse(g_guidType, untouched, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F"));
    EXPECT_EQ(untouched.data1, 1u);

    Sha1Digest digest;
    for (int i = 0; i < 20; ++i)
        digest.bytes[i] = uint8_t(i * 13);
    const std::string hex = text(g_sha1Type, digest);
    EXPECT_EQ(hex, "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7");
    Sha1Digest back{};
    EXPECT_TRUE(parse(g_sha1Type, back, "000D1A2734414E5B6875828F9CA9B6C3D0DDEAF7"));
    EXPECT_EQ(back, digest);
    EXPECT_FALSE(parse(g_sha1Type, back, "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf"));
    EXPECT_FALSE(parse(g_sha1Type, back, "000d1a2734414e5b6875828f9ca9b6c3d0ddeafg"));

    int unused = 0;
    EXPECT_EQ(text(g_voidType, unused), "<nil>");
    EXPECT_FALSE(parse(g_voidType, unused, "x"));
}

TEST(ValueText, StringQuoting)
{
    String s("a\"b");
    EXPECT_EQ(text(g_stringType, s), "a\"b");
    TextFormatOptions nested{TextFlag_Nested, 0};
    String out;
    TypeInfo::toString(&g_stringType, out, &s, &nested);
    EXPECT_STREQ(out.c_str(), "\"a\\\"b\"");
    String back;
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_stringType, &back, out.c_str(), &nested));
    EXPECT_STREQ(back.c_str(), "a\"b");
    // A backslash escapes the character after it, a backslash too.
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_stringType, &back, "\"a\\\\b\"", &nested));
    EXPECT_STREQ(back.c_str(), "a\\b");
    EXPECT_FALSE(TypeInfo::setValueFromString(&g_stringType, &back, "plain", &nested));
    EXPECT_STREQ(back.c_str(), "a\\b");
    TextFormatOptions raw{TextFlag_Nested | TextFlag_RawStrings, 0};
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_stringType, &back, "\"q\"", &raw));
    EXPECT_STREQ(back.c_str(), "\"q\"");
    CString c;
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_cstringType, &c, "\"x\\\"y\" tail", &nested));
    EXPECT_STREQ(c.c_str(), "x\"y");
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_cstringType, &c, "\"", nullptr)); // not stripped
    EXPECT_STREQ(c.c_str(), "\"");
}

TEST(ValueText, NestedStringsRoundTripWithBackslashes)
{
    TextFormatOptions nested{TextFlag_Nested, 0};
    for (const char* t : {"abc\\", "\\", "\\\\", "a\\\"b", "\"\\", "C:\\dir\\", "plain", ""})
    {
        String s(t);
        String out;
        TypeInfo::toString(&g_stringType, out, &s, &nested);
        String back;
        ASSERT_TRUE(TypeInfo::setValueFromString(&g_stringType, &back, out.c_str(), &nested)) << t;
        EXPECT_STREQ(back.c_str(), t) << out.c_str();
        CString c(t);
        out.clear();
        TypeInfo::toString(&g_cstringType, out, &c, &nested);
        CString cback;
        ASSERT_TRUE(TypeInfo::setValueFromString(&g_cstringType, &cback, out.c_str(), &nested));
        EXPECT_STREQ(cback.c_str(), t) << out.c_str();
    }
    // A lone backslash before the end escapes nothing and is dropped.
    String back;
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_stringType, &back, "\"ab\\", &nested));
    EXPECT_STREQ(back.c_str(), "ab");
}

TEST(ValueText, EnumTexts)
{
    const EnumTypeInfo& type = g_kmEnumType_TestMode;
    TestMode mode = TestMode_Slow;
    EXPECT_EQ(text(type, mode), "TestMode_Slow");
    EXPECT_EQ(text(type, mode, TextFlag_LuaTable), "'TestMode_Slow'");
    EXPECT_EQ(text(type, mode, TextFlag_Json), "\"TestMode_Slow\"");
    const int32_t invalid = -7;
    EXPECT_EQ(text(type, invalid), "_InvalidEnumValue_-7");
    EXPECT_EQ(text(type, invalid, TextFlag_LuaTable), "'_InvalidEnumValue_-7'");
    EXPECT_EQ(text(type, invalid, TextFlag_Json), "\"_InvalidEnumValue_4294967289\"");
    for (const char* t : {"TestMode_Fast", "testmode_fast", "Fast", "_Fast", "de_Fast", "\"FAST\""})
    {
        mode = TestMode_Slow;
        EXPECT_TRUE(parse(type, mode, t)) << t;
        EXPECT_EQ(mode, TestMode_Fast) << t;
    }
    mode = TestMode_Slow;
    EXPECT_FALSE(parse(type, mode, "Medium"));
    EXPECT_EQ(mode, TestMode_Slow);
    EXPECT_TRUE(parse(type, mode, "Minus"));
    EXPECT_EQ(mode, TestMode_Minus);
}

TEST(ValueText, ValueTypeTextAndParsing)
{
    TestRange range;
    range.m_min = 0.5f;
    range.m_max = 2.0f;
    range.m_label.assignCString("a b");
    String out;
    TypeInfo::toString(&TestRange::s_typeInfo, out, &range, nullptr);
    EXPECT_STREQ(out.c_str(), "(0.5,2,\"a b\",TestMode_Slow)");
    TextFormatOptions lua{TextFlag_LuaTable, 0};
    TypeInfo::toString(&TestRange::s_typeInfo, out, &range, &lua);
    EXPECT_STREQ(out.c_str(), "{['Min']=0.5,['Max']=2,['Label']=\"a b\",['Mode']='TestMode_Slow'}");
    TextFormatOptions json{TextFlag_Json, 0};
    TypeInfo::toString(&TestRange::s_typeInfo, out, &range, &json);
    EXPECT_STREQ(out.c_str(),
                 "{\"Min\":0.5,\"Max\":2,\"Label\":\"a b\",\"Mode\":\"TestMode_Slow\"}");

    TestRange back;
    EXPECT_TRUE(TypeInfo::setValueFromString(&TestRange::s_typeInfo, &back,
                                             "( 3 , 4,\"x\\\"y\", Fast)", nullptr));
    EXPECT_EQ(back.m_min, 3.0f);
    EXPECT_EQ(back.m_max, 4.0f);
    EXPECT_STREQ(back.m_label.c_str(), "x\"y");
    EXPECT_EQ(back.m_mode, TestMode_Fast);
    TestRange named;
    EXPECT_TRUE(TypeInfo::setValueFromString(
        &TestRange::s_typeInfo, &named, "{['max']=\"9\", [Unknown]=1, ['label']='q'}", nullptr));
    EXPECT_EQ(named.m_min, 0.0f);
    EXPECT_EQ(named.m_max, 9.0f);
    EXPECT_STREQ(named.m_label.c_str(), "q");
    EXPECT_FALSE(TypeInfo::setValueFromString(&TestRange::s_typeInfo, &named, "1,2", nullptr));

    TestRange copy;
    TestRange::s_typeInfo.copy(&copy, &range, nullptr);
    EXPECT_EQ(TestRange::s_typeInfo.compare(&copy, &range), 0);
    copy.m_max = 3;
    EXPECT_NE(TestRange::s_typeInfo.compare(&copy, &range), 0);
    EXPECT_EQ(TestRange::s_typeInfo.extraSize(&range), 4u);
    EXPECT_TRUE(TestRange::s_typeInfo.setFieldFromText(&copy, "MIN", "7"));
    EXPECT_EQ(copy.m_min, 7.0f);
    EXPECT_FALSE(TestRange::s_typeInfo.setFieldFromText(&copy, "nope", "7"));

    Vec3 v{1, 2, 3, 0};
    TypeInfo::toString(&g_vec3Type, out, &v, nullptr);
    EXPECT_STREQ(out.c_str(), "(1,2,3)");
    LinearTransform t{};
    EXPECT_TRUE(TypeInfo::setValueFromString(&g_linearTransformType, &t,
                                             "((1,0,0),(0,1,0),(0,0,1),(5,6,7))", nullptr));
    EXPECT_EQ(t.trans.z, 7.0f);
    EXPECT_EQ(t.up.y, 1.0f);
}

TEST(ValueTextScanner, TokensAndCounts)
{
    auto token = [](const char* t)
    {
        ValueTextScanner s(t);
        String out;
        s.readToken(out);
        return std::string(out.c_str());
    };
    EXPECT_EQ(token("( 1 , 2 )"), "(1 ,2 )");
    EXPECT_EQ(token("'it''s'"), "\"it\"");
    EXPECT_EQ(token("\"a\\\"b\""), "\"a\\\"b\"");
    EXPECT_EQ(token("{['X']=1, 2}"), "{[X]=1,2}");
    EXPECT_EQ(token("[1, [2, 3]]"), "[1,[2,3]]");
    EXPECT_EQ(token("\"unterminated"), "\"unterminated\"");
    EXPECT_EQ(countListElements("a b , c]"), 2u);
    EXPECT_EQ(countListElements("]"), 0u);
    EXPECT_EQ(countListElements("  ]"), 1u);
    int32_t largest = -1;
    EXPECT_EQ(countKeyedElements("[3]=a, [5]=b}", largest), 2u);
    EXPECT_EQ(largest, 5);
    EXPECT_EQ(countKeyedElements("a, b}", largest), 2u);
    EXPECT_EQ(largest, 0);
    // Deep nesting is cut off instead of recursing without bound.
    std::string deep(100000, '(');
    EXPECT_FALSE(token(deep.c_str()).empty());
}

// The seed corpus of the value-text fuzz target, written by the tests.
TEST(ValueTextScanner, WritesTheFuzzSeedCorpus)
{
    const char* seeds[] = {
        "(1,\"two\",\"three\",(1,2,3),FuzzMode_Beta,0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9)",
        "{['Number']=5,['Mode']='Beta'}",
        "\"-12\"",
        "3.40282347E+38",
        "TRUE",
        "000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7",
        "[1, [2, 3]]"};
    const std::filesystem::path dir = std::filesystem::path("fuzz-corpus") / "ValueTextFuzz";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    int n = 0;
    for (const char* seed : seeds)
    {
        std::ofstream file(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        file.write(seed, std::streamsize(std::strlen(seed)));
        EXPECT_TRUE(file.good());
    }
}
