// Value types: their three text forms, positional and named parsing, and the document tree form
// (defaults left out, field flags, binary words, children found in any order).
#include "TestTypes.h"

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ValueText.h"
#include "Engine/Core/Reflection/XmlForm.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace km
{

struct TreePoint
{
    KM_REFLECTED_VALUE_TYPE(TreePoint)
    int32_t m_x = 1;
    float m_y = 2.5f;
    CString m_name;
};

KM_VALUE_TYPE(TreePoint, Test, KM_FIELD(m_x, "X") KM_FIELD(m_y, "Y") KM_FIELD(m_name, "Name"))

namespace
{

// A value type with field flags, made from a hand-written record.
struct FlagPoint
{
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};
const FlagPoint s_flagDefault{};
const FieldInfoData s_flagFields[] = {
    {"A", 0, uint16_t(offsetof(FlagPoint, a)), typeInfoOf<int32_t>()},
    {"B", FieldFlag_SkippedByOption, uint16_t(offsetof(FlagPoint, b)), typeInfoOf<int32_t>()},
    {"C", FieldFlag_AlwaysWritten, uint16_t(offsetof(FlagPoint, c)), typeInfoOf<int32_t>()},
};
const ValueTypeInfoData s_flagRecord = {
    {"FlagPoint", kValueTypeFlags, uint16_t(sizeof(FlagPoint)), &g_reflectionModule_Test, 4, 3, 0},
    &s_flagDefault,
    s_flagFields};
ValueTypeInfo s_flagType{&s_flagRecord};

std::string text(const ValueTypeInfo& type, const void* value, uint32_t flags)
{
    GrowableTextBuffer<256> buffer;
    TextFormatOptions options{flags, 0};
    type.toText(&static_cast<TextBuffer&>(buffer), value, &options);
    return std::string(buffer.c_str(), buffer.length());
}

const XmlElement* childNamed(const XmlElement* parent, const char* name)
{
    for (const XmlElement* c = parent->firstChildElement(); c; c = c->nextSiblingElement())
        if (const char* n = c->findAttribute("name"); n && std::strcmp(n, name) == 0)
            return c;
    return nullptr;
}

class ValueTypeTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        context.document = document.allocator();
    }
    XmlDocument document;
    XmlWriteContext context;
};

} // namespace

TEST_F(ValueTypeTree, TextFormsByOption)
{
    TreePoint p;
    p.m_x = -3;
    p.m_y = 0.5f;
    p.m_name.assign("Ab");
    EXPECT_EQ(text(TreePoint::s_typeInfo, &p, 0), "(-3,0.5,\"Ab\")");
    EXPECT_EQ(text(TreePoint::s_typeInfo, &p, TextFlag_LuaTable),
              "{['X']=-3,['Y']=0.5,['Name']=\"Ab\"}");
    EXPECT_EQ(text(TreePoint::s_typeInfo, &p, TextFlag_Json),
              "{\"X\":-3,\"Y\":0.5,\"Name\":\"Ab\"}");
}

TEST_F(ValueTypeTree, EveryTextFormParsesBack)
{
    TreePoint p;
    p.m_x = 42;
    p.m_y = -1.25f;
    p.m_name.assign("w x");
    for (uint32_t flags : {0u, uint32_t(TextFlag_LuaTable), uint32_t(TextFlag_Json)})
    {
        const std::string t = text(TreePoint::s_typeInfo, &p, flags);
        TreePoint q;
        EXPECT_TRUE(TreePoint::s_typeInfo.parseText(&q, t.c_str(), nullptr)) << t;
        EXPECT_EQ(q.m_x, 42) << t;
        EXPECT_EQ(q.m_y, -1.25f) << t;
        EXPECT_STREQ(q.m_name.c_str(), "w x") << t;
    }
}

TEST_F(ValueTypeTree, NamedTextsMatchNamesWithoutCaseAndSkipUnknownOnes)
{
    struct Case
    {
        const char* text;
        bool result;
        int32_t x;
        float y;
    };
    const Case cases[] = {
        {"{x=7, \"y\":\"3.5\"}", true, 7, 3.5f}, // quotes around a number are stripped
        {"{Nothing=1, X=9}", true, 9, 2.5f},     // unknown names are skipped
        {"{}", true, 1, 2.5f},
        {"{X=oops, Y=4}", false, 1, 4.0f}, // a known field that fails: false, others read
        {"(5,abc)", false, 5, 2.5f},       // a float that does not parse
        {"(bad,6)", false, 1, 6.0f},
        {"[1,2]", false, 1, 2.5f},
        {"", false, 1, 2.5f},
    };
    for (const Case& c : cases)
    {
        TreePoint p;
        EXPECT_EQ(TreePoint::s_typeInfo.parseText(&p, c.text, nullptr), c.result) << c.text;
        EXPECT_EQ(p.m_x, c.x) << c.text;
        EXPECT_EQ(p.m_y, c.y) << c.text;
    }
}

TEST_F(ValueTypeTree, TreesLeaveOutDefaultsAndFollowFieldFlags)
{
    FlagPoint value{0, 5, 0};
    XmlElement* node = s_flagType.writeTree(&value, nullptr, &context);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "complex");
    EXPECT_EQ(childNamed(node, "A"), nullptr); // equal to the default
    ASSERT_NE(childNamed(node, "B"), nullptr);
    EXPECT_STREQ(childNamed(node, "B")->name, "field");
    EXPECT_STREQ(childNamed(node, "B")->text, "5");
    ASSERT_NE(childNamed(node, "C"), nullptr); // always written
    EXPECT_STREQ(childNamed(node, "C")->text, "0");
    EXPECT_EQ(node->childCount(), 2u);

    context.flags = XmlContextFlag_SkipOptional;
    node = s_flagType.writeTree(&value, nullptr, &context);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(childNamed(node, "B"), nullptr);
    EXPECT_EQ(node->childCount(), 1u);
}

TEST_F(ValueTypeTree, TreesRoundTripThroughTheFieldDispatch)
{
    TreePoint p;
    p.m_x = 11;
    p.m_name.assign("name");
    XmlElement* node = TypeInfo::makeXmlNode(&TreePoint::s_typeInfo, &p, nullptr, &context);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "complex");
    EXPECT_EQ(childNamed(node, "Y"), nullptr);
    TreePoint q;
    q.m_y = 9.0f; // no child: kept
    ASSERT_TRUE(TypeInfo::readXmlNode(&TreePoint::s_typeInfo, &q, node, nullptr, &context));
    EXPECT_EQ(q.m_x, 11);
    EXPECT_EQ(q.m_y, 9.0f);
    EXPECT_STREQ(q.m_name.c_str(), "name");

    // An older document's record text is still read.
    XmlElement* old = document.createElement("field");
    old->text = "(4,5,\"n\")";
    ASSERT_TRUE(TypeInfo::readXmlNode(&TreePoint::s_typeInfo, &q, old, nullptr, &context));
    EXPECT_EQ(q.m_x, 4);
}

TEST_F(ValueTypeTree, ChildrenAreFoundInAnyOrderWithOneRestart)
{
    const char* xml = "<complex><field name=\"C\">3</field><field name=\"Other\">x</field>"
                      "<field name=\"B\">2</field><field name=\"A\">1</field></complex>";
    XmlDocument parsed;
    ASSERT_TRUE(parsed.parse(xml, std::strlen(xml)));
    FlagPoint value{};
    ASSERT_TRUE(s_flagType.readTree(&value, parsed.root()->firstChildElement(), nullptr, &context));
    EXPECT_EQ(value.a, 1);
    EXPECT_EQ(value.b, 2);
    EXPECT_EQ(value.c, 3);

    const char* partial = "<complex><field name=\"B\">8</field></complex>";
    XmlDocument second;
    ASSERT_TRUE(second.parse(partial, std::strlen(partial)));
    FlagPoint kept{7, 0, 9};
    ASSERT_TRUE(s_flagType.readTree(&kept, second.root()->firstChildElement(), nullptr, &context));
    EXPECT_EQ(kept.a, 7);
    EXPECT_EQ(kept.b, 8);
    EXPECT_EQ(kept.c, 9);
}

TEST_F(ValueTypeTree, BuiltinPlainValuesAreBinaryWordsWhenAllowed)
{
    Vec3 v{1, 2, 3, 0};
    const auto* type = static_cast<const TypeInfo*>(typeInfoOf<Vec3>());
    ASSERT_EQ(type->getKind(), uint32_t(TypeKind_ValueType));
    const auto* valueType = static_cast<const ValueTypeInfo*>(type);

    context.flags = XmlContextFlag_Binary;
    XmlElement* node = valueType->writeTree(&v, nullptr, &context);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->isBinary());
    EXPECT_EQ(node->binaryElementSize, 4u);
    EXPECT_EQ(node->binaryCount, sizeof(Vec3) / 4);

    Vec3 w{};
    ASSERT_TRUE(valueType->readTree(&w, node, nullptr, &context));
    EXPECT_EQ(w.y, 2.0f);
    EXPECT_EQ(w.z, 3.0f);

    // A binary element of another size is refused and writes nothing.
    uint32_t words[8] = {};
    XmlElement* wrong = document.createElement("complex");
    wrong->setBinaryData(words, 4, 8);
    Vec3 u{5, 5, 5, 5};
    EXPECT_FALSE(valueType->readTree(&u, wrong, nullptr, &context));
    EXPECT_EQ(u.x, 5.0f);

    // Without the binary option the value is written field by field.
    context.flags = 0;
    node = valueType->writeTree(&v, nullptr, &context);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->isBinary());
    EXPECT_NE(node->firstChild, nullptr);
}

TEST_F(ValueTypeTree, ResetKeepsTheHighFlagBits)
{
    XmlWriteContext c;
    c.flags = 0xFF;
    XmlDocument other;
    XmlWriteContext& same = c.reset(other.allocator());
    EXPECT_EQ(&same, &c);
    EXPECT_EQ(c.flags, 0xF0u);
    EXPECT_EQ(c.document, other.allocator());
}

} // namespace km
