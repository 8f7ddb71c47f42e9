// The XML form of reflected objects: instance elements, field/array/item elements, the "ref"
// forms, binary arrays, the child table, the document parse and the element operations.
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "TestTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace km
{

class XmlItem : public DataContainer
{
    KM_REFLECTED_CLASS(XmlItem)
public:
    int32_t m_value = 0;
};

class XmlOtherItem : public DataContainer
{
    KM_REFLECTED_CLASS(XmlOtherItem)
};

class XmlSample : public DataContainer
{
    KM_REFLECTED_CLASS(XmlSample)
public:
    int32_t m_count = 7;
    RefPtr<XmlItem> m_target;
    Array<uint16_t> m_shorts;
    Array<Vec3> m_points;
    RefArray<XmlItem> m_items;
    CString m_label;
};

class XmlSampleDerived : public XmlSample
{
    KM_REFLECTED_CLASS(XmlSampleDerived)
public:
    float m_speed = 1.5f;
};

KM_CLASS(XmlItem, DataContainer, Test, KM_FIELD(m_value, "Value"))
KM_CLASS(XmlOtherItem, DataContainer, Test, )
KM_CLASS(XmlSample, DataContainer, Test,
         KM_FIELD(m_count, "Count") KM_FIELD(m_target, "Target") KM_FIELD(m_shorts, "Shorts")
             KM_FIELD(m_points, "Points") KM_FIELD(m_items, "Items") KM_FIELD(m_label, "Label"))
KM_CLASS(XmlSampleDerived, XmlSample, Test, KM_FIELD(m_speed, "Speed"))

namespace
{

// Writes "ref" = the object's lower-case GUID text (as a partition writer would).
class GuidReferenceWriter final : public ReferenceWriter
{
public:
    void writeReference(DataContainer* object, XmlElement* element) override
    {
        char text[40];
        Guid::toString(*object->getInstanceGuid(), text);
        element->setAttribute("ref", element->allocator->copyText(text));
    }
};

// Resolves the texts it knows to objects, stores them with one reference.
class MapResolver final : public ReferenceResolver
{
public:
    int32_t resolve(DataContainer** slot, const ReferenceInfo& info) override
    {
        lastInfo = info;
        ++calls;
        if (std::strcmp(info.text, "later") == 0)
            return ReferenceResolve_Handled;
        auto it = objects.find(info.text);
        if (it == objects.end())
            return ReferenceResolve_Failed;
        it->second->addRef();
        if (*slot)
            (*slot)->release();
        *slot = it->second;
        return ReferenceResolve_Resolved;
    }
    std::map<std::string, DataContainer*> objects;
    ReferenceInfo lastInfo{};
    int calls = 0;
};

template <class T> T* create()
{
    return static_cast<T*>(T::s_typeInfo.createInstance(false, true, nullptr, nullptr));
}

class XmlForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        if (!XmlSample::s_typeInfo.getDefaultInstance())
            ClassInfo::makeDefaultInstances(&DataContainer::s_typeInfo);
        context.document = document.allocator();
        context.word1 = &writer;
    }

    XmlElement* write(DataContainer* object, uint32_t flags)
    {
        TextFormatOptions options{flags, 0};
        return TypeInfo::makeXmlNode(object->getType(), object, &options, &context);
    }
    static const XmlElement* child(const XmlElement* parent, const char* name)
    {
        for (const XmlElement* c = parent->firstChildElement(); c; c = c->nextSiblingElement())
            if (const char* n = c->findAttribute("name"); n && std::strcmp(n, name) == 0)
                return c;
        return nullptr;
    }

    XmlDocument document;
    XmlWriteContext context;
    GuidReferenceWriter writer;
};

TEST_F(XmlForm, DefaultObjectIsABareInstanceElement)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    XmlElement* e = write(object, TextFlag_RefAttributes);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "instance");
    EXPECT_EQ(e->firstChild, nullptr);
    char upper[40];
    Guid::toString(*object->getInstanceGuid(), upper);
    std::string lower(upper);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(e->attributes, nullptr);
    EXPECT_STREQ(e->attributes[0], "guid");
    EXPECT_EQ(lower, e->attributes[1]);
    EXPECT_STREQ(e->attributes[2], "type");
    EXPECT_STREQ(e->attributes[3], "Test.XmlSample");
    EXPECT_EQ(e->attributes[4], nullptr);
    object->release();
}

TEST_F(XmlForm, ExportedAttributeFollowsGuidAndType)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    object->setFlags(DataContainerFlag_Exported);
    XmlElement* e = write(object, TextFlag_RefAttributes);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->attributes[4], "exported");
    EXPECT_STREQ(e->attributes[5], "True");
    EXPECT_EQ(e->attributes[6], nullptr);
    object->release();
}

TEST_F(XmlForm, FieldsRootLevelFirstWithNameInFront)
{
    XmlSampleDerived* object = create<XmlSampleDerived>();
    object->addRef();
    object->m_count = 42;
    object->m_speed = 2.5f;
    XmlElement* e = write(object, TextFlag_RefAttributes);
    ASSERT_NE(e, nullptr);
    const XmlElement* first = e->firstChildElement();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "field");
    EXPECT_STREQ(first->attributes[0], "name");
    EXPECT_STREQ(first->attributes[1], "Count");
    EXPECT_STREQ(first->text, "42");
    const XmlElement* second = first->nextSiblingElement();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->attributes[1], "Speed");
    EXPECT_STREQ(second->text, "2.5");
    EXPECT_EQ(second->nextSibling, nullptr);
    object->release();
}

TEST_F(XmlForm, ReferenceFormsAndNullItems)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    XmlItem* item = create<XmlItem>();
    object->m_target.reset(item);
    object->m_items.pushBack(nullptr);
    object->m_items.pushBack(item);
    XmlElement* e = write(object, TextFlag_RefAttributes);
    ASSERT_NE(e, nullptr);
    const XmlElement* target = child(e, "Target");
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->name, "field");
    char text[40];
    Guid::toString(*item->getInstanceGuid(), text);
    EXPECT_STREQ(target->findAttribute("ref"), text);
    const XmlElement* items = child(e, "Items");
    ASSERT_NE(items, nullptr);
    EXPECT_STREQ(items->name, "array");
    ASSERT_EQ(items->childCount(), 2u);
    const XmlElement* nullItem = items->firstChildElement();
    EXPECT_STREQ(nullItem->name, "item");
    EXPECT_STREQ(nullItem->attributes[0], "ref");
    EXPECT_STREQ(nullItem->attributes[1], "null");
    EXPECT_STREQ(nullItem->nextSiblingElement()->name, "item");
    EXPECT_STREQ(nullItem->nextSiblingElement()->findAttribute("ref"), text);

    // A null field is written (always-written not needed: differs from nothing? it equals the
    // default), so force it through a non-default object: target back to null, count changed.
    object->m_target.reset();
    object->setFlags(0);
    XmlElement* e2 = write(object, TextFlag_RefAttributes);
    EXPECT_EQ(child(e2, "Target"), nullptr); // equal to the default's null
    object->release();
}

TEST_F(XmlForm, NullReferenceSlotWritesRefNull)
{
    DataContainer* slot = nullptr;
    TextFormatOptions options{TextFlag_Nested | TextFlag_RefAttributes, 0};
    XmlElement* e = ClassInfo::makeReferenceNode(&XmlItem::s_typeInfo, &slot, &options, &context);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "field");
    EXPECT_STREQ(e->attributes[0], "ref");
    EXPECT_STREQ(e->attributes[1], "null");
    EXPECT_EQ(ClassInfo::makeReferenceNode(&XmlItem::s_typeInfo, nullptr, &options, &context),
              nullptr);
}

TEST_F(XmlForm, BinaryArraysReferToTheDataInPlace)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    object->m_shorts.pushBack(1);
    object->m_shorts.pushBack(2);
    object->m_shorts.pushBack(3);
    object->m_points.pushBack(Vec3{1, 2, 3, 0});
    object->m_points.pushBack(Vec3{4, 5, 6, 0});
    context.flags = XmlContextFlag_Binary;
    XmlElement* e = write(object, TextFlag_RefAttributes);
    const XmlElement* shorts = child(e, "Shorts");
    ASSERT_NE(shorts, nullptr);
    EXPECT_EQ(shorts->binaryElementSize, 2u);
    EXPECT_EQ(shorts->binaryCount, 3u);
    EXPECT_EQ(shorts->text, reinterpret_cast<const char*>(object->m_shorts.data()));
    EXPECT_EQ(shorts->firstChild, nullptr);
    const XmlElement* points = child(e, "Points");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->binaryElementSize, 4u);
    EXPECT_EQ(points->binaryCount, 8u);

    // Read back into a fresh object.
    XmlSample* copy = create<XmlSample>();
    copy->addRef();
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    ASSERT_TRUE(TypeInfo::readXmlNode(copy->getType(), copy, e, &options, &context));
    ASSERT_EQ(copy->m_shorts.size(), 3u);
    EXPECT_EQ(copy->m_shorts[2], 3);
    ASSERT_EQ(copy->m_points.size(), 2u);
    EXPECT_EQ(copy->m_points[1].y, 5.0f);
    copy->release();
    object->release();
}

TEST_F(XmlForm, BinaryReadCopiesWholeElementsOnly)
{
    uint8_t bytes[5] = {1, 0, 2, 0, 9};
    XmlElement* e = document.createElement("array");
    e->setBinaryData(bytes, 1, 5); // five bytes into an array of 16-bit values
    Array<uint16_t> values;
    context.flags = XmlContextFlag_Binary;
    ASSERT_TRUE(TypeInfo::readXmlNode(&g_uint16ArrayType, &values, e, nullptr, &context));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
}

TEST_F(XmlForm, BinaryContextReadsArraysParsedFromText)
{
    const char* text = "<array><item>7</item><item>-8</item><item>9</item></array>";
    XmlDocument parsed;
    ASSERT_TRUE(parsed.parse(text, std::strlen(text)));
    const XmlElement* e = parsed.root()->firstChildElement();
    ASSERT_NE(e, nullptr);
    Array<int32_t> values;
    values.pushBack(1);
    context.flags = XmlContextFlag_Binary;
    ASSERT_TRUE(TypeInfo::readXmlNode(&g_int32ArrayType, &values, e, nullptr, &context));
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], -8);
    EXPECT_EQ(values[2], 9);
}

TEST_F(XmlForm, TextArraysRoundTrip)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    object->m_shorts.pushBack(10);
    object->m_shorts.pushBack(20);
    XmlElement* e = write(object, TextFlag_RefAttributes);
    const XmlElement* shorts = child(e, "Shorts");
    ASSERT_NE(shorts, nullptr);
    ASSERT_EQ(shorts->childCount(), 2u);
    EXPECT_STREQ(shorts->firstChildElement()->name, "item");
    EXPECT_STREQ(shorts->firstChildElement()->text, "10");

    XmlSample* copy = create<XmlSample>();
    copy->addRef();
    copy->m_count = 1;
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    ASSERT_TRUE(TypeInfo::readXmlNode(copy->getType(), copy, e, &options, &context));
    ASSERT_EQ(copy->m_shorts.size(), 2u);
    EXPECT_EQ(copy->m_shorts[1], 20);
    EXPECT_EQ(copy->m_count, 1); // no child: unchanged
    copy->release();
    object->release();
}

TEST_F(XmlForm, EmptyArrayMakesNoChildAndReadingKeepsTheArray)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    object->m_count = 3;
    XmlElement* e = write(object, TextFlag_RefAttributes | 0);
    EXPECT_EQ(child(e, "Shorts"), nullptr);
    object->m_shorts.pushBack(5);
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    ASSERT_TRUE(TypeInfo::readXmlNode(object->getType(), object, e, &options, &context));
    EXPECT_EQ(object->m_shorts.size(), 1u);
    object->release();
}

TEST_F(XmlForm, ReadsReferencesThroughTheResolver)
{
    ASSERT_TRUE(document.parse(
        "<instance guid=\"x\" type=\"Test.XmlSample\">"
        "<field name=\"Target\" ref=\"a\"/>"
        "<array name=\"Items\"><item ref=\"null\"/><item ref=\"b\"/><item ref=\"later\"/></array>"
        "</instance>",
        0 + std::strlen("<instance guid=\"x\" type=\"Test.XmlSample\">"
                        "<field name=\"Target\" ref=\"a\"/>"
                        "<array name=\"Items\"><item ref=\"null\"/><item ref=\"b\"/><item "
                        "ref=\"later\"/></array>"
                        "</instance>")));
    XmlItem* a = create<XmlItem>();
    a->addRef();
    XmlOtherItem* b = create<XmlOtherItem>(); // wrong class: stored as null
    b->addRef();
    MapResolver resolver;
    resolver.objects["a"] = a;
    resolver.objects["b"] = b;
    XmlSample* object = create<XmlSample>();
    object->addRef();
    int state0 = 0, state1 = 0;
    context.word1 = &state0;
    context.word2 = &state1;
    TextFormatOptions options{TextFlag_RefAttributes, reinterpret_cast<uintptr_t>(&resolver)};
    ASSERT_TRUE(TypeInfo::readXmlNode(object->getType(), object,
                                      document.root()->firstChildElement(), &options, &context));
    EXPECT_EQ(object->m_target.get(), a);
    ASSERT_EQ(object->m_items.size(), 3u);
    EXPECT_EQ(object->m_items[0], nullptr);
    EXPECT_EQ(object->m_items[1], nullptr);
    EXPECT_EQ(object->m_items[2], nullptr);
    EXPECT_EQ(resolver.calls, 3);
    EXPECT_EQ(resolver.lastInfo.context0, &state0);
    EXPECT_EQ(resolver.lastInfo.context1, &state1);
    EXPECT_EQ(resolver.lastInfo.zero, 0u);
    EXPECT_EQ(resolver.lastInfo.expectedClass, &XmlItem::s_typeInfo);
    EXPECT_EQ(b->getRefCount(), 1); // the wrong-class reference was released
    object->release();
    a->release();
    b->release();
}

TEST_F(XmlForm, ReferenceWithoutRefAttributeFails)
{
    XmlElement* e = document.createElement("field");
    DataContainer* slot = nullptr;
    MapResolver resolver;
    TextFormatOptions options{TextFlag_Nested | TextFlag_RefAttributes,
                              reinterpret_cast<uintptr_t>(&resolver)};
    EXPECT_FALSE(ClassInfo::readReferenceNode(&XmlItem::s_typeInfo, &slot, e, &options, &context));
    EXPECT_EQ(resolver.calls, 0);
    e->setAttribute("ref", "null");
    EXPECT_FALSE(ClassInfo::readReferenceNode(&XmlItem::s_typeInfo, &slot, e, &options, &context));
    EXPECT_EQ(slot, nullptr);
}

TEST_F(XmlForm, LaterDuplicateChildWins)
{
    const char* text = "<instance><field name=\"Count\">1</field><field name=\"Count\">2</field>"
                       "<field>9</field><field name=\"Unknown\">3</field></instance>";
    ASSERT_TRUE(document.parse(text, std::strlen(text)));
    XmlSample* object = create<XmlSample>();
    object->addRef();
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    ASSERT_TRUE(TypeInfo::readXmlNode(object->getType(), object,
                                      document.root()->firstChildElement(), &options, &context));
    EXPECT_EQ(object->m_count, 2);
    object->release();
}

TEST_F(XmlForm, ChildTableIgnoresChildrenPastItsCapacity)
{
    std::string text = "<instance>";
    for (int i = 0; i < 300; ++i)
        text += "<field name=\"F" + std::to_string(i) + "\">1</field>";
    text += "<field name=\"Count\">5</field></instance>";
    ASSERT_TRUE(document.parse(text.data(), text.size()));
    XmlChildTable table;
    EXPECT_EQ(table.build(document.root()->firstChildElement()), XmlChildTable::kCapacity);
    EXPECT_EQ(table.find("Count"), nullptr);
    EXPECT_NE(table.find("F255"), nullptr);
    EXPECT_EQ(table.find("F256"), nullptr);
}

TEST_F(XmlForm, DerivedLevelsReadAncestorsFirst)
{
    const char* text = "<instance><field name=\"Speed\">4</field><field name=\"Count\">9</field>"
                       "<field name=\"Label\">a b</field></instance>";
    ASSERT_TRUE(document.parse(text, std::strlen(text)));
    XmlSampleDerived* object = create<XmlSampleDerived>();
    object->addRef();
    ASSERT_TRUE(TypeInfo::readXmlNode(object->getType(), object,
                                      document.root()->firstChildElement(), nullptr, &context));
    EXPECT_EQ(object->m_speed, 4.0f);
    EXPECT_EQ(object->m_count, 9);
    EXPECT_STREQ(object->m_label.c_str(), "a b");
    object->release();
}

TEST(XmlElementTest, AttributesInFrontAndAtTheEnd)
{
    XmlDocument document;
    XmlElement* e = document.createElement("x");
    e->addAttribute("b", "2", false);
    e->addAttribute("a", "1", true);
    e->addAttribute("c", "3", false);
    EXPECT_STREQ(e->attributes[0], "a");
    EXPECT_STREQ(e->attributes[2], "b");
    EXPECT_STREQ(e->attributes[4], "c");
    EXPECT_EQ(e->attributes[6], nullptr);
    EXPECT_STREQ(e->findAttribute("c"), "3");
    EXPECT_EQ(e->findAttribute("d"), nullptr);
}

TEST(XmlElementTest, ParseRejectsBadAndDeepDocuments)
{
    XmlDocument document;
    EXPECT_FALSE(document.parse("<a><b></a>", 10));
    EXPECT_EQ(document.root()->firstChild, nullptr);
    std::string deep;
    for (uint32_t i = 0; i <= XmlDocument::kMaxDepth; ++i)
        deep += "<a>";
    for (uint32_t i = 0; i <= XmlDocument::kMaxDepth; ++i)
        deep += "</a>";
    EXPECT_FALSE(document.parse(deep.data(), deep.size()));
    const char* ok = "<a x=\"1\">\n  <b>t&amp;t</b>\n</a>";
    ASSERT_TRUE(document.parse(ok, std::strlen(ok)));
    const XmlElement* a = document.root()->firstChildElement();
    EXPECT_EQ(a->text, nullptr);
    EXPECT_STREQ(a->firstChildElement()->text, "t&t");
}

} // namespace
} // namespace km

namespace km
{
namespace
{

// The seed corpus of the XML form fuzz target, written by the tests.
TEST_F(XmlForm, WritesTheFuzzSeedCorpus)
{
    const char* seeds[] = {
        "<instance guid=\"x\" type=\"XmlFuzz.XmlFuzzObject\"><field name=\"Count\">3</field>"
        "<field name=\"Label\">a</field><field name=\"Next\" ref=\"self\"/>"
        "<array name=\"Shorts\"><item>1</item><item>2</item></array>"
        "<array name=\"Items\"><item ref=\"null\"/><item ref=\"later\"/><item/></array></instance>",
        "<instance><field name=\"Next\">null</field><field name=\"Id\">"
        "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9</field></instance>"};
    const std::filesystem::path dir = std::filesystem::path("fuzz-corpus") / "XmlFormFuzz";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    int n = 0;
    for (const char* seed : seeds)
    {
        std::ofstream file(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        file.write(seed, std::streamsize(std::strlen(seed)));
        EXPECT_TRUE(file.good());
        EXPECT_TRUE(document.parse(seed, std::strlen(seed)));
    }
}

// A null class field written against no default: "field" with its name, then ref="null".
TEST_F(XmlForm, NullFieldWithoutDefaultWritesNameAndRefNull)
{
    XmlSample* object = create<XmlSample>();
    object->addRef();
    TextFormatOptions options{TextFlag_RefAttributes, 0};
    XmlElement* e = XmlSample::s_typeInfo.makeRecordNode(object, &options, &context, nullptr);
    const XmlElement* target = child(e, "Target");
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target->name, "field");
    EXPECT_STREQ(target->attributes[0], "name");
    EXPECT_STREQ(target->attributes[2], "ref");
    EXPECT_STREQ(target->attributes[3], "null");
    EXPECT_EQ(child(e, "Shorts"), nullptr); // empty arrays are absent
    object->release();
}

} // namespace
} // namespace km
