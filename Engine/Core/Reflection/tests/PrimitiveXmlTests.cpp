// The XML node slots of the primitive handlers: binary elements that refer to values in place,
// text elements, the kinds that give no node, and reading both forms back.
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "TestTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace km
{
namespace
{

class PrimitiveXml : public ::testing::Test
{
protected:
    XmlElement* make(const TypeInfo* type, const void* value, bool binary)
    {
        context.flags = binary ? uint32_t(XmlContextFlag_Binary) : 0u;
        return TypeInfo::makeXmlNode(type, value, nullptr, &context);
    }
    bool read(const TypeInfo* type, void* value, const XmlElement* node, bool binary)
    {
        context.flags = binary ? uint32_t(XmlContextFlag_Binary) : 0u;
        return TypeInfo::readXmlNode(type, value, node, nullptr, &context);
    }
    XmlElement* textNode(const char* text)
    {
        XmlElement* e = document.createElement(nullptr);
        e->setTextCopy(text, std::strlen(text));
        return e;
    }

    void SetUp() override { context.document = document.allocator(); }

    XmlDocument document;
    XmlWriteContext context;
};

TEST_F(PrimitiveXml, BinaryNodesReferToTheValueInPlace)
{
    bool b = true;
    int8_t s8 = -3;
    uint8_t u8 = 200;
    int16_t s16 = -300;
    uint16_t u16 = 60000;
    int32_t s32 = -70000;
    uint32_t u32 = 4000000000u;
    int64_t s64 = -5;
    uint64_t u64 = 1ull << 40;
    float f = 1.25f;
    double d = -2.5;
    Sha1Digest sha{};
    const struct
    {
        const TypeInfo* type;
        const void* value;
        uint32_t width;
    } cases[] = {
        {&g_boolType, &b, 1},     {&g_int8Type, &s8, 1},    {&g_uint8Type, &u8, 1},
        {&g_int16Type, &s16, 2},  {&g_uint16Type, &u16, 2}, {&g_int32Type, &s32, 4},
        {&g_uint32Type, &u32, 4}, {&g_int64Type, &s64, 8},  {&g_uint64Type, &u64, 8},
        {&g_floatType, &f, 4},    {&g_doubleType, &d, 8},   {&g_sha1Type, &sha, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type->getName());
        XmlElement* e = make(c.type, c.value, true);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isBinary());
        EXPECT_EQ(static_cast<const void*>(e->text), c.value);
        EXPECT_EQ(e->binaryElementSize, c.width);
        EXPECT_EQ(e->binaryCount, 1u);
        EXPECT_EQ(e->name, nullptr);
    }
}

TEST_F(PrimitiveXml, BinaryGuidNodeRoundTripsSixteenBytes)
{
    Guid source;
    for (uint32_t i = 0; i < 16; ++i)
        reinterpret_cast<uint8_t*>(&source)[i] = uint8_t(i * 17 + 1);
    XmlElement* e = make(&g_guidType, &source, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<const void*>(e->text), &source);
    EXPECT_EQ(e->binaryElementSize, 16u);

    Guid target{};
    EXPECT_TRUE(read(&g_guidType, &target, e, true));
    EXPECT_EQ(std::memcmp(&target, &source, 16), 0);
}

TEST_F(PrimitiveXml, TextFormOfNumbersAndRoundTrip)
{
    int32_t v = -42;
    XmlElement* e = make(&g_int32Type, &v, false);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->isBinary());
    EXPECT_STREQ(e->text, "-42");
    int32_t back = 0;
    EXPECT_TRUE(read(&g_int32Type, &back, e, false));
    EXPECT_EQ(back, -42);
}

TEST_F(PrimitiveXml, TextThatDoesNotParseReportsSuccessAndKeepsTheValue)
{
    uint16_t v = 77;
    EXPECT_TRUE(read(&g_uint16Type, &v, textNode("not a number"), false));
    EXPECT_EQ(v, 77);
    // A text element met in the binary form is parsed, not copied as bytes.
    uint64_t w = 5;
    EXPECT_TRUE(read(&g_uint64Type, &w, textNode("12"), true));
    EXPECT_EQ(w, 12u);
}

TEST_F(PrimitiveXml, ShortBinaryElementLeavesTheValueUnchanged)
{
    const uint8_t one = 9;
    XmlElement* e = document.createElement(nullptr);
    e->setBinaryData(&one, 1, 1);
    uint32_t v = 0xAABBCCDDu;
    EXPECT_TRUE(read(&g_uint32Type, &v, e, true));
    EXPECT_EQ(v, 0xAABBCCDDu);
}

TEST_F(PrimitiveXml, EmptyTextsAndVoidGiveNoNode)
{
    CString emptyC;
    String emptyS;
    int32_t unused = 0;
    EXPECT_EQ(make(&g_cstringType, &emptyC, false), nullptr);
    EXPECT_EQ(make(&g_stringType, &emptyS, false), nullptr);
    EXPECT_EQ(make(&g_cstringType, &emptyC, true), nullptr);
    EXPECT_EQ(make(&g_voidType, &unused, false), nullptr);

    // A file reference always gets a node, empty or not.
    CString emptyFile;
    XmlElement* e = make(&g_fileRefType, &emptyFile, false);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text ? e->text : "", "");
}

TEST_F(PrimitiveXml, TextKindsStayTextInBinaryForm)
{
    CString c("road");
    String s("kerb");
    XmlElement* ec = make(&g_cstringType, &c, true);
    XmlElement* es = make(&g_stringType, &s, true);
    ASSERT_NE(ec, nullptr);
    ASSERT_NE(es, nullptr);
    EXPECT_FALSE(ec->isBinary());
    EXPECT_STREQ(ec->text, "road");
    EXPECT_STREQ(es->text, "kerb");

    CString back;
    EXPECT_TRUE(read(&g_cstringType, &back, ec, true));
    EXPECT_STREQ(back.c_str(), "road");
}

TEST_F(PrimitiveXml, EnumIsItsNameEvenInBinaryForm)
{
    TestMode mode = TestMode_Slow;
    XmlElement* e = make(kmTypeOf(static_cast<TestMode*>(nullptr)), &mode, true);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->isBinary());
    EXPECT_STREQ(e->text, "TestMode_Slow");
}

TEST_F(PrimitiveXml, EmptyTextFieldIsAbsentFromTheInstanceElement)
{
    TestBase* object =
        static_cast<TestBase*>(TestBase::s_typeInfo.createInstance(false, true, nullptr, nullptr));
    object->addRef();
    object->m_count = 9;
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    context.flags = XmlContextFlag_Binary;
    XmlElement* instance = TypeInfo::makeXmlNode(object->getType(), object, &options, &context);
    ASSERT_NE(instance, nullptr);
    bool sawCount = false;
    for (const XmlElement* c = instance->firstChildElement(); c; c = c->nextSiblingElement())
    {
        // The empty CString and the empty array give no child.
        EXPECT_STRNE(c->findAttribute("name"), "Name");
        EXPECT_STRNE(c->findAttribute("name"), "Values");
        if (std::strcmp(c->findAttribute("name"), "Count") == 0)
        {
            sawCount = true;
            EXPECT_TRUE(c->isBinary());
            EXPECT_EQ(static_cast<const void*>(c->text), &object->m_count);
        }
    }
    EXPECT_TRUE(sawCount);
    object->release();
}

} // namespace
} // namespace km
