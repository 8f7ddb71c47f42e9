// JSON reader and writer: parsed documents against hand-written bytes, the writer's three
// forms, round trips, malformed texts (empty object plus a failure and one "JSON parse error"
// report), stream input in 4096-byte pieces, and the fuzz seed corpus.
#include "DbTestUtil.h"

#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Serialization/DbObjectOrdering.h"
#include "Engine/Core/Serialization/Json.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>

using namespace km;
using namespace dbtest;

namespace
{

Bytes bytesOf(const DbObjectRef& ref)
{
    return Bytes(ref.data(), ref.data() + ref.size());
}

Bytes parse(const std::string& text, bool* ok = nullptr, Messages* messages = nullptr)
{
    Messages local;
    Messages& m = messages ? *messages : local;
    bool parsed = false;
    DbObjectRef ref = parseJson(text.c_str(), int64_t(text.size()), &parsed, m.reporter());
    if (ok)
        *ok = parsed;
    Messages v;
    EXPECT_TRUE(ref.validate(v.reporter())) << text << ": " << v.last();
    return bytesOf(ref);
}

const Bytes kEmpty{0x82, 0x01, 0x00};

const char* const kSeeds[] = {
    R"({"a":1,"b":[true,null],"c":{"d":"x"}})",
    R"({"n":-9223372036854775808,"big":18446744073709551616,"d":1.5e-3,"s":"\u00e9\n"})",
    R"([1,[2,[3,{}]],[]])",
    "{/* comment */ \"a\": // line\n 2}",
    R"({"a":})",
    R"({"a":[1,2)",
    "",
    "\"just a string\"",
};

} // namespace

TEST(Json, ParsesTheDocument)
{
    bool ok = false;
    EXPECT_EQ(parse(R"({"a":1,"b":[true,null],"c":{"d":"x"}})", &ok),
              root({i64("a", 1), arr("b", {boolean("", 1), null("")}), obj("c", {str("d", "x")})}));
    EXPECT_TRUE(ok);
}

TEST(Json, NumbersStringsAndComments)
{
    EXPECT_EQ(parse(R"({"i":7,"n":-9223372036854775808,"m":9223372036854775807})"),
              root({i64("i", 7), i64("n", INT64_MIN), i64("m", INT64_MAX)}));
    EXPECT_EQ(parse(R"({"d":1.5,"e":2e3,"big":18446744073709551616})"),
              root({f64("d", 1.5), f64("e", 2000.0), f64("big", 18446744073709551616.0)}));
    EXPECT_EQ(parse("{\"s\":\"\\u00e9\\n\\\"\",\"t\":\"a\\u0000b\"}"),
              root({str("s", "\xC3\xA9\n\""), str("t", "a")}));
    EXPECT_EQ(parse("{/* c */ \"a\": // line\n 2}"), root({i64("a", 2)}));
    EXPECT_EQ(parse(R"([1,"x"])"), root({i64("", 1), str("", "x")}));
    EXPECT_EQ(parse(R"({"a":{},"b":[]})"), root({obj("a", {}), arr("b", {})}));
}

TEST(Json, EmptyAndScalarTextsGiveTheEmptyObject)
{
    for (const char* text : {"", "   \n", "5", "\"x\"", "null"})
    {
        bool ok = false;
        Messages messages;
        EXPECT_EQ(parse(text, &ok, &messages), kEmpty) << text;
        EXPECT_TRUE(ok) << text;
        EXPECT_TRUE(messages.list.empty()) << text;
    }
}

TEST(Json, MalformedTextsFailWithTheEmptyObject)
{
    for (const char* text : {R"({"a":})", R"({"a":[1,2)", R"({"a":1}})", "{\"a\":\"\xFF\"}",
                             R"({"o":{"p":1},)", "{'a':1}", "/* only a comment */"})
    {
        bool ok = true;
        Messages messages;
        EXPECT_EQ(parse(text, &ok, &messages), kEmpty) << text;
        EXPECT_FALSE(ok) << text;
        ASSERT_EQ(messages.list.size(), 1u) << text;
        EXPECT_EQ(messages.list[0].rfind("JSON parse error", 0), 0u) << messages.list[0];
    }
    DbObjectRef kept = parseJson(R"({"a":1})");
    EXPECT_FALSE(parseDbObjectText(R"({"a":})", kept));
    EXPECT_EQ(kept.memberCount(), 1u); // unchanged on failure
}

TEST(Json, StreamInputInPieces)
{
    std::string text = "{\"list\":[";
    for (int i = 0; i < 3000; ++i)
        text += (i ? "," : "") + std::to_string(i);
    text += "],\"end\":\"yes\"}";
    VectorStream stream(Bytes(text.begin(), text.end()));
    bool ok = false;
    DbObjectRef ref = parseJson(stream, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(stream.reads(), uint32_t((text.size() + 4095) / 4096));
    EXPECT_EQ(DbObjectRef(ref).find("list").members().current().typeCode(), 9u);
    EXPECT_STREQ(ref.find("end").stringText(""), "yes");
    EXPECT_EQ(bytesOf(ref), bytesOf(parseJson(text.c_str())));

    VectorStream bad(Bytes{'{', '"', 'a', '"', ':', '}'});
    EXPECT_EQ(bytesOf(parseJson(bad, &ok, Messages().reporter())), kEmpty);
    EXPECT_FALSE(ok);
}

TEST(Json, WriterForms)
{
    const Bytes table = root({i32("a", 1), arr("b", {i32("", 2), i32("", 3)})});
    const DbObjectRef ref = DbObjectRef::borrowed(table.data());
    EXPECT_EQ(toJson(ref), R"({"a":1,"b":[2,3]})");
    EXPECT_EQ(toJsonTable(ref), "{a=1,b={2,3}}");
    EXPECT_EQ(toJsonPretty(ref), "{\n  a = 1,\n  b = {\n    2,\n    3\n  }\n}\n");

    const Bytes empty = root({obj("o", {}), arr("l", {})});
    EXPECT_EQ(toJson(DbObjectRef::borrowed(empty.data())), R"({"o":{},"l":[]})");
    EXPECT_EQ(toJsonPretty(DbObjectRef::borrowed(empty.data())), "{\n  o = {},\n  l = {}\n}\n");
    EXPECT_EQ(toJson(DbObjectRef()), "{}");
}

TEST(Json, WriterValues)
{
    Guid guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    char guidText[37];
    Guid::toString(guid, guidText);
    Bytes oid(12);
    for (int i = 0; i < 12; ++i)
        oid[i] = uint8_t(i * 17);
    const struct
    {
        Bytes member;
        std::string json;
    } cases[] = {
        {i64("n", 1234567), "1234567"},
        {i64("n", INT64_MIN), "-9223372036854775808"},
        {vint("n", -3), "-3"},
        {timespan("n", 77), "77"},
        {f64("n", 0.1), "0.1"},
        {f64("n", 1.0 / 3.0), "0.3333333333333333"},
        {f64("n", DBL_MAX), "1.7976931348623157e+308"},
        {f64("n", INFINITY), "null"},
        {f32("n", 0.1f), "0.1"},
        {null("n"), "null"},
        {boolean("n", 2), "true"},
        {str("n", "q\"\\\n\x01"), R"("q\"\\\n\u0001")"},
        {el(5, "n", oid), "\"00112233445566778899aabb\""},
        {el(13, "n", raw(uint64_t(0x0102030405060708ull))), "\"0807060504030201\""},
        {el(14, "n", {1, 0, 2, 0, 3, 0}), R"({"$rid":{"extent":1,"page":2,"slot":3}})"},
        {el(15, "n", cat({raw(guid)})), std::string("\"") + guidText + "\""},
        {blob("n", {'a', 'b', 'c'}), "\"YWJj\""},
        {blob("n", {'a', 'b'}), "\"YWI=\""},
    };
    for (const auto& c : cases)
    {
        const Bytes doc = root({c.member});
        EXPECT_EQ(toJson(DbObjectRef::borrowed(doc.data())), "{\"n\":" + c.json + "}");
    }
    // The SHA-1 text is lower-case hexadecimal of every byte.
    const Bytes sha = root({digest(20, "n", 0xAB)});
    EXPECT_EQ(toJson(DbObjectRef::borrowed(sha.data())),
              "{\"n\":\"abababababababababababababababababababab\"}");
}

TEST(Json, RoundTripsKeepNumbersExactly)
{
    DbObjectBuilder builder;
    builder.appendLong("big", (int64_t(1) << 53) + 1);
    builder.appendDouble("pi", M_PI);
    builder.appendDouble("tiny", 5e-324);
    builder.appendString("s", "text \"quoted\" \xC3\xA9");
    DbObjectBuilder& child = builder.beginMember("o").openChild();
    child.appendBool("t", true);
    DbObjectRef ref = builder.finish();

    bool ok = false;
    DbObjectRef back = parseJson(toJson(ref).c_str(), -1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(compareDbObjects(ref, back), 0);
    int64_t big = 0;
    EXPECT_TRUE(back.find("big").asInt64(big));
    EXPECT_EQ(big, (int64_t(1) << 53) + 1);
    double pi = 0;
    EXPECT_TRUE(back.find("pi").asDouble(pi));
    EXPECT_EQ(pi, M_PI);
}

TEST(Json, StreamAndTextOutputsAndFieldText)
{
    const Bytes doc = root({i32("a", 1)});
    const DbObjectRef ref = DbObjectRef::borrowed(doc.data());
    VectorStream stream;
    EXPECT_TRUE(writeJson(ref, stream));
    EXPECT_EQ(std::string(stream.bytes().begin(), stream.bytes().end()), R"({"a":1})");

    char storage[8];
    TextBuffer buffer(storage, sizeof(storage));
    buffer.setGrowable();
    appendDbObjectText(buffer, ref, 0);
    EXPECT_STREQ(buffer.c_str(), R"("{"a":1}")");
    buffer.clear();
    appendDbObjectText(buffer, ref, 0x20);
    EXPECT_STREQ(buffer.c_str(), R"({"a":1})");
    buffer.clear();
    appendDbObjectText(buffer, ref, 4);
    EXPECT_STREQ(buffer.c_str(), "");

    DbObjectRef out;
    EXPECT_TRUE(parseDbObjectText(R"("{"a":1}")", out));
    EXPECT_EQ(bytesOf(out), root({i64("a", 1)}));
}

TEST(Json, DeepNestingIsWrittenWithoutRecursion)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "[";
    for (int i = 0; i < 20000; ++i)
        text += "]";
    bool ok = false;
    DbObjectRef ref = parseJson(text.c_str(), -1, &ok);
    EXPECT_TRUE(ok);
    const std::string out = toJson(ref);
    // The outer array is read as an object of unnamed members: {"":[[...]]}.
    EXPECT_EQ(out.size(), 2u * 19999 + 5);
}

TEST(Json, WritesFuzzSeeds)
{
    const std::filesystem::path dir = "fuzz_corpus/JsonFuzz";
    std::filesystem::create_directories(dir);
    int index = 0;
    for (const char* seed : kSeeds)
    {
        std::ofstream out(dir / ("seed" + std::to_string(index++)), std::ios::binary);
        out << seed;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "seed0"));
}

TEST(Json, NestingIsBounded)
{
    const auto nested = [](uint32_t levels)
    {
        std::string text(levels, '[');
        text += "1";
        text.append(levels, ']');
        return text;
    };
    bool ok = false;
    Messages messages;
    DbObjectRef deepest = parseJson(nested(kJsonMaxDepth).c_str(), -1, &ok, messages.reporter());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(messages.list.empty());
    EXPECT_TRUE(deepest.validate(messages.reporter()));
    EXPECT_EQ(toJson(deepest).size(), 2u * (kJsonMaxDepth - 1) + 5 + 1);

    for (const std::string& text :
         {nested(kJsonMaxDepth + 1), nested(200000), "{\"a\":" + nested(kJsonMaxDepth) + "}"})
    {
        Messages refused;
        EXPECT_EQ(parse(text, &ok, &refused), kEmpty);
        EXPECT_FALSE(ok);
        ASSERT_EQ(refused.list.size(), 1u);
        EXPECT_EQ(refused.list[0], "JSON parse error: containers nested deeper than " +
                                       std::to_string(kJsonMaxDepth) + " levels");
    }
}

TEST(Json, ContainersOfEverySizeReadAsBuilt)
{
    // Sizes whose varints take one, two and three bytes, nested in each other: the reader's
    // in-place containers against child builders.
    for (uint32_t count : {0u, 1u, 12u, 13u, 2000u, 2100u})
    {
        std::string text = "{\"outer\":[{\"list\":[";
        DbObjectBuilder list;
        for (uint32_t i = 0; i < count; ++i)
        {
            text += (i ? "," : "") + std::to_string(i * 1000);
            list.appendLong(nullptr, int64_t(i) * 1000);
        }
        text += "],\"s\":\"x\"},{}],\"k\":{\"\":true}}";
        DbObjectBuilder inner;
        inner.appendChildArray("list", list);
        inner.appendString("s", "x");
        DbObjectBuilder outer;
        outer.appendChild(nullptr, inner);
        outer.appendObject(nullptr, DbObjectRef());
        DbObjectBuilder k;
        k.appendBool(nullptr, true);
        DbObjectBuilder top;
        top.appendChildArray("outer", outer);
        top.appendChild("k", k);
        const DbObjectRef expected = top.finish();
        EXPECT_EQ(parse(text), bytesOf(expected)) << count;
    }
}

namespace
{

// The escaping rule written out byte by byte: quote, backslash and the five short escapes, other
// control characters as \u00XX (upper-case digits), every other byte as it is.
std::string escapedByRule(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20)
            {
                char hex[8];
                std::snprintf(hex, sizeof(hex), "\\u%04X", c);
                out += hex;
            }
            else
                out += char(c);
        }
    }
    return out + "\"";
}

} // namespace

TEST(Json, StringsAreEscapedByteForByte)
{
    // Every byte value at every position of an eight-byte word, in short and long texts, and
    // texts longer than any buffer the writer fills before handing text to a sink.
    std::vector<std::string> texts;
    for (int c = 1; c < 256; ++c)
        for (size_t at : {0u, 3u, 7u, 8u, 12u, 15u})
        {
            std::string text(17, 'a');
            text[at] = char(c);
            texts.push_back(text);
        }
    std::string mixed;
    for (int i = 0; i < 40000; ++i)
        mixed += char(1 + (i * 37) % 255);
    texts.push_back(mixed);
    texts.push_back(std::string(30000, '"'));
    texts.push_back(std::string(50000, 'x') + "\n");
    for (const std::string& text : texts)
    {
        DbObjectBuilder builder;
        builder.appendString("k\"\x01", text.c_str());
        const DbObjectRef ref = builder.finish();
        const std::string expected = "{\"k\\\"\\u0001\":" + escapedByRule(text) + "}";
        ASSERT_EQ(toJson(ref), expected);
        GrowableTextBuffer<64> out; // through the sink
        writeJsonText(ref, out);
        ASSERT_EQ(std::string(out.c_str(), out.length()), expected);
    }
}

TEST(Json, NumbersReadAsTheCLibraryReadsThem)
{
    // Fixed cases at the edges of each path, then seeded random decimals of every length and
    // exponent; the C library's strtod is the oracle for the double each text must become.
    std::vector<std::string> texts = {"0.0",
                                      "-0.0",
                                      "0.1",
                                      "-0.5",
                                      "1e22",
                                      "1e23",
                                      "9007199254740993.0",
                                      "1e-22",
                                      "1e-23",
                                      "1e400",
                                      "-1e400",
                                      "1e-400",
                                      "4.9e-324",
                                      "2.2250738585072014e-308",
                                      "123.456e-5",
                                      "1E+2",
                                      "0.30000000000000004",
                                      "1234567890123456789.5",
                                      "12345678901234567890e-20"};
    uint64_t seed = 42;
    const auto next = [&seed]
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    for (int i = 0; i < 3000; ++i)
    {
        std::string text = (next() & 1) ? "-" : "";
        const int whole = int(next() % 12);
        text += std::to_string(1 + next() % 9);
        for (int d = 0; d < whole; ++d)
            text += char('0' + next() % 10);
        text += '.';
        const int fraction = 1 + int(next() % 12);
        for (int d = 0; d < fraction; ++d)
            text += char('0' + next() % 10);
        if (next() % 3 == 0)
            text += "e" + std::to_string(int(next() % 60) - 30);
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        const DbObjectRef ref = parseJson(("{\"d\":" + text + "}").c_str());
        const DbElement d = ref.find("d");
        ASSERT_EQ(d.typeCode(), uint32_t(DbObjectType_Double)) << text;
        double read = 0;
        ASSERT_TRUE(d.asDouble(read));
        const double expected = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof(double)), 0)
            << text << " " << read << " " << expected;
    }
}

TEST(Json, IntegersOfEveryLengthReadAsLongsWhileTheyFit)
{
    uint64_t seed = 7;
    const auto next = [&seed]
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "9223372036854775807",
                                      "-9223372036854775808",
                                      "9223372036854775808",
                                      "-9223372036854775809",
                                      "999999999999999999",
                                      "1000000000000000000"};
    for (int i = 0; i < 2000; ++i)
    {
        std::string text = (next() & 1) ? "-" : "";
        text += char('1' + next() % 9);
        const int more = int(next() % 21);
        for (int d = 0; d < more; ++d)
            text += char('0' + next() % 10);
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        const DbObjectRef ref = parseJson(("{\"n\":" + text + "}").c_str());
        const DbElement n = ref.find("n");
        errno = 0;
        const long long expected = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE)
        {
            ASSERT_EQ(n.typeCode(), uint32_t(DbObjectType_Double)) << text;
            double read = 0;
            n.asDouble(read);
            EXPECT_EQ(read, std::strtod(text.c_str(), nullptr)) << text;
            continue;
        }
        ASSERT_EQ(n.typeCode(), uint32_t(DbObjectType_Long)) << text;
        int64_t read = 0;
        n.asInt64(read);
        EXPECT_EQ(read, expected) << text;
    }
}
