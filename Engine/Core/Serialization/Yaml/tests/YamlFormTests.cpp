// The YAML form: what the writer emits for each kind, how the reader resolves plain scalars,
// round trips, and the reader's refusal of broken or deeply nested input.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Serialization/Yaml/YamlForm.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace km;

namespace
{

std::string toYaml(const DbObjectRef& object)
{
    String text;
    dbObjectToYaml(object, text);
    return std::string(text.c_str(), text.length());
}

DbObjectRef fromYaml(const std::string& text)
{
    return dbObjectFromYaml(text.c_str(), int64_t(text.size()));
}

std::string stringOf(const DbElement& e)
{
    return e.typeCode() == DbObjectType_String ? e.stringText("") : "<not a string>";
}

const Guid kGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

} // namespace

TEST(YamlWriter, MappingDocumentWithTagDirective)
{
    DbObjectBuilder b;
    b.appendString("name", "abc");
    b.appendInt("count", -12);
    b.appendBool("on", true);
    const std::string yaml = toYaml(b.finish());
    // libyaml 0.2 writes the directive, the start marker, and an explicit end marker after a
    // document with directives; 0.1 left the end implicit.
    EXPECT_EQ(yaml.rfind("%TAG ! tag:kelmor.qv:\n---\n", 0), 0u) << yaml;
    EXPECT_NE(yaml.find("name: abc\ncount: -12\non: true\n"), std::string::npos) << yaml;
}

TEST(YamlWriter, RootArrayIsASequenceAndNestedCollections)
{
    DbObjectBuilder b;
    b.appendInt(nullptr, 1);
    b.appendString(nullptr, "x");
    const std::string arrayYaml = toYaml(b.finishArray());
    EXPECT_NE(arrayYaml.find("- 1\n- x\n"), std::string::npos) << arrayYaml;

    DbObjectBuilder inner;
    inner.appendInt("a", 1);
    DbObjectBuilder list;
    list.appendInt(nullptr, 2);
    list.appendInt(nullptr, 3);
    DbObjectBuilder root;
    root.appendChild("obj", inner);
    root.appendChildArray("list", list);
    const std::string yaml = toYaml(root.finish());
    EXPECT_NE(yaml.find("obj:\n  a: 1\nlist:\n- 2\n- 3\n"), std::string::npos) << yaml;
}

TEST(YamlWriter, ScalarStylesAndTags)
{
    uint8_t sha[20];
    for (int i = 0; i < 20; ++i)
        sha[i] = uint8_t(i * 13);
    const uint8_t oid[12] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                             0x66, 0x77, 0x88, 0x99, 0xAA, 0xFF};
    const uint8_t blob[5] = {'h', 'e', 'l', 'l', 'o'};
    DbObjectBuilder b;
    b.appendString("n1", "123");
    b.appendString("n2", "1e5");
    b.appendString("empty", "");
    b.appendString("t", "true");
    b.appendNull("nothing");
    b.appendGuid("g", kGuid);
    b.writeHeader(DbObjectType_Attachment, "att");
    b.appendBytes(sha, 20);
    b.writeHeader(DbObjectType_ObjectId, "oid");
    b.appendBytes(oid, 12);
    b.appendBlob("blob", blob, 5);
    b.appendVarint("v", -5);
    b.appendLong("big", int64_t(1) << 40);
    b.appendDouble("d", 1.5);
    b.appendTimestamp("when", uint64_t(116444736000000000ull) + uint64_t(86400) * 10000000ull);
    const std::string yaml = toYaml(b.finish());
    for (const char* expected :
         {"n1: \"123\"\n", "n2: \"1e5\"\n", "empty: \"\"\n", "t: true\n", "nothing:\n",
          "g: !<Guid> 01234567-89AB-CDEF-0123-456789ABCDEF\n",
          "att: !<Attachment> 000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n",
          "oid: !<Oid> 00112233445566778899aaff\n", "blob: |-\n  aGVsbG8=\n", "v: -5\n",
          "big: 1099511627776\n", "d: 1.5\n", "when: !<time> 1970-01-02T00:00:00\n"})
        EXPECT_NE(yaml.find(expected), std::string::npos) << expected << "\nin\n" << yaml;
}

TEST(YamlWriter, LineWidthIs120)
{
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    words += "end";
    DbObjectBuilder b;
    b.appendString("text", words.c_str());
    const std::string yaml = toYaml(b.finish());
    size_t longest = 0, start = 0;
    int lines = 0;
    for (size_t p = yaml.find('\n'); p != std::string::npos;
         start = p + 1, p = yaml.find('\n', start))
    {
        longest = std::max(longest, p - start);
        ++lines;
    }
    EXPECT_GT(lines, 3);
    EXPECT_LE(longest, 125u);
    EXPECT_GE(longest, 100u);
    // Folded plain text reads back as the same words.
    EXPECT_EQ(stringOf(fromYaml(yaml).find("text")), words);
}

TEST(YamlWriter, StreamForm)
{
    DbObjectBuilder b;
    b.appendInt("a", 7);
    const DbObjectRef object = b.finish();
    AllocatingBuffer out(&g_defaultAllocator, "AllocatingBuffer");
    writeDbObjectAsYaml(object, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), size_t(out.size())),
              toYaml(object));
}

TEST(YamlReader, PlainScalarResolution)
{
    struct Case
    {
        const char* text;
        uint32_t type;
        int64_t integer;
        double real;
    };
    const Case cases[] = {
        {"true", DbObjectType_Bool, 1, 0},
        {"False", DbObjectType_Bool, 0, 0},
        {"TRUE", DbObjectType_Bool, 1, 0},
        {"NULL", DbObjectType_Null, 0, 0},
        {"2147483647", DbObjectType_Int, 2147483647, 0},
        {"-2147483648", DbObjectType_Int, -2147483648ll, 0},
        {"2147483648", DbObjectType_Long, 2147483648ll, 0},
        {"-2147483649", DbObjectType_Long, -2147483649ll, 0},
        {"12-3", DbObjectType_Int, 12, 0},
        {"+7", DbObjectType_Int, 7, 0},
        {"99999999999999999999999", DbObjectType_Long, INT64_MAX, 0},
        {"1.5", DbObjectType_Double, 0, 1.5},
        {"1e3", DbObjectType_Double, 0, 1000.0},
        {"-2.5E-1", DbObjectType_Double, 0, -0.25},
    };
    for (const Case& c : cases)
    {
        const DbObjectRef object = fromYaml(std::string("k: ") + c.text + "\n");
        const DbElement e = object.find("k");
        ASSERT_EQ(e.typeCode(), c.type) << c.text;
        if (c.type == DbObjectType_Bool)
        {
            bool value = !c.integer;
            e.asBool(value);
            EXPECT_EQ(value, c.integer != 0) << c.text;
        }
        else if (c.type == DbObjectType_Int || c.type == DbObjectType_Long)
        {
            int64_t value = 0;
            EXPECT_TRUE(e.asInt64(value));
            EXPECT_EQ(value, c.integer) << c.text;
        }
        else if (c.type == DbObjectType_Double)
        {
            double value = 0;
            EXPECT_TRUE(e.asDouble(value));
            EXPECT_DOUBLE_EQ(value, c.real) << c.text;
        }
    }
}

TEST(YamlReader, StringsGuidSha1)
{
    const DbObjectRef object =
        fromYaml("a: abc\nq: '123'\nd: \"1e5\"\nlit: |\n  x\n  y\nempty: \"\"\nplainEmpty:\n"
                 "g: !<Guid> 01234567-89ab-cdef-0123-456789abcdef\n"
                 "s: 000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n"
                 "notGuid: 01234567-89ab-cdef-0123-456789abcdeX\n");
    EXPECT_EQ(stringOf(object.find("a")), "abc");
    EXPECT_EQ(stringOf(object.find("q")), "123");
    EXPECT_EQ(stringOf(object.find("d")), "1e5");
    EXPECT_EQ(stringOf(object.find("lit")), "x\ny\n");
    EXPECT_EQ(stringOf(object.find("empty")), "");
    EXPECT_EQ(stringOf(object.find("plainEmpty")), "");
    Guid guid{};
    EXPECT_TRUE(object.find("g").guid(guid));
    EXPECT_EQ(guid, kGuid);
    EXPECT_EQ(object.find("s").typeCode(), uint32_t(DbObjectType_Sha1));
    EXPECT_EQ(stringOf(object.find("notGuid")), "01234567-89ab-cdef-0123-456789abcdeX");
}

TEST(YamlReader, RoundTripOfTaggedAndNestedValues)
{
    uint8_t sha[20] = {1, 2, 3};
    DbObjectBuilder list;
    list.appendString(nullptr, "true");
    list.appendString(nullptr, "False");
    list.appendString(nullptr, "NULL");
    DbObjectBuilder inner;
    inner.appendString("deep", "x y");
    DbObjectBuilder b;
    b.appendGuid("g", kGuid);
    b.writeHeader(DbObjectType_Attachment, "att");
    b.appendBytes(sha, 20);
    b.appendTimestamp("when", uint64_t(116444736000000000ull));
    b.appendNull("nothing");
    b.appendString("n", "123");
    b.appendChildArray("list", list);
    b.appendChild("obj", inner);
    const DbObjectRef object = fromYaml(toYaml(b.finish()));

    EXPECT_EQ(object.find("g").typeCode(), uint32_t(DbObjectType_Guid));
    EXPECT_EQ(object.find("att").typeCode(), uint32_t(DbObjectType_Sha1));
    EXPECT_EQ(stringOf(object.find("when")), "1970-01-01T00:00:00");
    EXPECT_EQ(stringOf(object.find("nothing")), "");
    EXPECT_EQ(stringOf(object.find("n")), "123");
    const DbElement listElement = object.find("list");
    ASSERT_EQ(listElement.typeCode(), uint32_t(DbObjectType_Array));
    DbMemberRange range = listElement.members();
    DbElement e;
    bool value = false;
    ASSERT_TRUE(range.next(e));
    EXPECT_TRUE(e.asBool(value) && value);
    ASSERT_TRUE(range.next(e));
    EXPECT_TRUE(e.asBool(value) && !value);
    ASSERT_TRUE(range.next(e));
    EXPECT_EQ(e.typeCode(), uint32_t(DbObjectType_Null));
    EXPECT_EQ(stringOf(object.findPath("obj.deep")), "x y");
}

TEST(YamlReader, EmptyAndNonMappingRoots)
{
    EXPECT_TRUE(dbObjectFromYaml("", -1).isEmptyDocument());
    EXPECT_TRUE(dbObjectFromYaml("a: 1", 0).isEmptyDocument());
    EXPECT_TRUE(fromYaml("- 1\n- 2\n").isEmptyDocument());
    EXPECT_TRUE(fromYaml("just text\n").isEmptyDocument());
    EXPECT_FALSE(dbObjectFromYaml("a: 1", -1).isEmptyDocument());

    MemoryInBuffer empty("", 0, "MemoryInBuffer");
    EXPECT_TRUE(readDbObjectFromYaml(empty).isEmptyDocument());
    const char text[] = "a: 5\n";
    MemoryInBuffer in(text, sizeof(text) - 1, "MemoryInBuffer");
    int32_t value = 0;
    EXPECT_TRUE(readDbObjectFromYaml(in).find("a").asInt32(value));
    EXPECT_EQ(value, 5);
}

TEST(YamlReader, StopsAtTheFirstError)
{
    for (const char* broken :
         {"a: [1, 2\n", "a: 1\n b: 2\nc", "a: \"open\n", "a: 1\n---\nb: 2\n", "{a: 1}}"})
        EXPECT_TRUE(fromYaml(broken).isEmptyDocument()) << broken;
}

TEST(YamlReader, NestingLimit)
{
    auto nested = [](uint32_t depth)
    { return "a: " + std::string(depth, '[') + std::string(depth, ']') + "\n"; };
    // The root mapping is level 1.
    EXPECT_FALSE(fromYaml(nested(kYamlMaxDepth - 1)).isEmptyDocument());
    EXPECT_TRUE(fromYaml(nested(kYamlMaxDepth)).isEmptyDocument());
    EXPECT_TRUE(fromYaml(nested(100000)).isEmptyDocument());
}

TEST(YamlReader, WritesFuzzSeeds)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path("fuzz-corpus") / "YamlReaderFuzz";
    fs::create_directories(dir);
    const char* seeds[] = {"a: 1\nb: [x, 2.5, {c: true}]\n",
                           "%TAG ! tag:kelmor.qv:\n---\ng: !<Guid> x\n", "- 1\n",
                           "a: |\n  aGVsbG8=\n"};
    int i = 0;
    for (const char* seed : seeds)
        std::ofstream(dir / ("seed" + std::to_string(i++))) << seed;
    EXPECT_TRUE(fs::exists(dir / "seed0"));
}
