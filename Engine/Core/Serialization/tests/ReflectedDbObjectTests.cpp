// Reflected objects to and from DbObject documents: difference against defaults, references
// embedded or as {oid}, the reader's case-insensitive name table, "_type" creation with the MD5
// seed chain, payload bounds, merging. Documents are made with the builder.
#include "Engine/Core/Serialization/ReflectedDbObject.h"

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace km
{
KM_DECLARE_REFLECTION_MODULE(DocTest)

enum DocMode : int32_t
{
    DocMode_Off = 0,
    DocMode_On = 1,
};
KM_DECLARE_REFLECTED_ENUM(DocMode)

struct DocPoint
{
    KM_REFLECTED_VALUE_TYPE(DocPoint)
    float m_x = 1.0f;
    int32_t m_y = 2;
};

class DocItem : public DataContainer
{
    KM_REFLECTED_CLASS(DocItem)
public:
    int32_t m_value = 5;
    CString m_label;
};

class DocBase : public DataContainer
{
    KM_REFLECTED_CLASS(DocBase)
public:
    int32_t m_count = 7;
    CString m_name;
};

class DocThing : public DocBase
{
    KM_REFLECTED_CLASS(DocThing)
public:
    int32_t m_count2 = 9; // "count": hides the base's "Count" in the reader
    bool m_flag = false;
    int8_t m_s8 = 0;
    uint8_t m_u8 = 0;
    int16_t m_s16 = 0;
    uint16_t m_u16 = 0;
    uint32_t m_u32 = 0;
    int64_t m_s64 = 0;
    uint64_t m_u64 = 0;
    float m_f = 0.0f;
    double m_d = 0.0;
    Guid m_guid{};
    Sha1Digest m_sha{};
    String m_text;
    DocMode m_mode = DocMode_Off;
    DocPoint m_point;
    RefPtr<DocItem> m_item;
    Array<int32_t> m_ints;
    Array<DocPoint> m_points;
    RefArray<DocItem> m_items;
};

class DocAbstract : public DataContainer
{
    KM_REFLECTED_CLASS(DocAbstract)
public:
    virtual void mustOverride() = 0;
};

KM_REFLECTION_MODULE(DocTest)
KM_ENUM(DocMode, DocTest, KM_ENUM_VALUE(DocMode_Off) KM_ENUM_VALUE(DocMode_On))
KM_VALUE_TYPE(DocPoint, DocTest, KM_FIELD(m_x, "X") KM_FIELD(m_y, "Y"))
KM_CLASS(DocItem, DataContainer, DocTest, KM_FIELD(m_value, "Value") KM_FIELD(m_label, "Label"))
KM_CLASS(DocBase, DataContainer, DocTest, KM_FIELD(m_count, "Count") KM_FIELD(m_name, "Name"))
KM_CLASS(DocThing, DocBase, DocTest,
         KM_FIELD(m_count2, "count") KM_FIELD(m_flag, "Flag") KM_FIELD(m_s8, "S8")
             KM_FIELD(m_u8, "U8") KM_FIELD(m_s16, "S16") KM_FIELD(m_u16, "U16")
                 KM_FIELD(m_u32, "U32") KM_FIELD(m_s64, "S64") KM_FIELD(m_u64, "U64")
                     KM_FIELD(m_f, "F") KM_FIELD(m_d, "D") KM_FIELD(m_guid, "Guid")
                         KM_FIELD(m_sha, "Sha") KM_FIELD(m_text, "Text") KM_FIELD(m_mode, "Mode")
                             KM_FIELD(m_point, "Point") KM_FIELD(m_item, "Item")
                                 KM_FIELD(m_ints, "Ints") KM_FIELD(m_points, "Points")
                                     KM_FIELD(m_items, "Items"))
KM_CLASS(DocAbstract, DataContainer, DocTest, )

namespace
{

template <class T> T* make()
{
    DataContainer* object = T::s_typeInfo.createInstance(false, true, nullptr, nullptr);
    object->addRef();
    return static_cast<T*>(object);
}

std::vector<std::string> memberNames(const DbObjectRef& doc)
{
    std::vector<std::string> names;
    DbMemberRange members = doc.members();
    DbElement member;
    while (members.next(member))
        names.push_back(member.name());
    return names;
}

Guid guidOf(uint8_t first)
{
    Guid g{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&g);
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(first + i);
    return g;
}

class ReflectedDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TypeInfo::initializeAll();
        static bool s_defaults = false;
        if (!s_defaults)
        {
            ClassInfo::makeDefaultInstances(&DocItem::s_typeInfo);
            ClassInfo::makeDefaultInstances(&DocBase::s_typeInfo);
            s_defaults = true;
        }
    }
};

TEST_F(ReflectedDb, DefaultObjectWritesNothingButType)
{
    DocThing* thing = make<DocThing>();
    DbObjectBuilder plain;
    writeReflectedObject(thing, plain);
    EXPECT_TRUE(memberNames(plain.finish()).empty());

    DbObjectBuilder embedded;
    ReflectedObjectWriter(embedded, true)
        .writeObject(thing, DocThing::s_typeInfo.getDefaultInstance());
    const DbObjectRef doc = embedded.finish();
    EXPECT_EQ(memberNames(doc), std::vector<std::string>{"_type"});
    EXPECT_STREQ(doc.find("_type").stringText(""), "DocThing");
    thing->release();
}

TEST_F(ReflectedDb, WritesDifferencesBaseFieldsFirstWithKinds)
{
    DocThing* thing = make<DocThing>();
    thing->m_count2 = 11;
    thing->m_count = 3; // base field
    thing->m_u32 = 0xFFFFFFF0u;
    thing->m_s64 = -5;
    thing->m_u64 = 0x8000000000000001ull;
    thing->m_flag = true;
    thing->m_mode = DocMode_On;
    thing->m_text.assign("hello", 5);
    thing->m_point.m_y = 42; // only Y differs from the value type's default
    DbObjectBuilder builder;
    writeReflectedObject(thing, builder);
    const DbObjectRef doc = builder.finish();
    EXPECT_EQ(memberNames(doc), (std::vector<std::string>{"Count", "count", "Flag", "U32", "S64",
                                                          "U64", "Text", "Mode", "Point"}));
    EXPECT_EQ(doc.find("U32").typeCode(), DbObjectType_Int);
    int32_t i32 = 0;
    ASSERT_TRUE(doc.find("U32").asInt32(i32));
    EXPECT_EQ(uint32_t(i32), 0xFFFFFFF0u);
    EXPECT_EQ(doc.find("S64").typeCode(), DbObjectType_Double);
    EXPECT_EQ(doc.find("U64").typeCode(), DbObjectType_Long);
    EXPECT_EQ(doc.find("Flag").typeCode(), DbObjectType_Bool);
    EXPECT_STREQ(doc.find("Mode").stringText(""), "DocMode_On");
    EXPECT_STREQ(doc.find("Text").stringText(""), "hello");
    DbObjectRef point;
    ASSERT_TRUE(doc.refTo(doc.find("Point")).asObject(point));
    EXPECT_EQ(memberNames(point), std::vector<std::string>{"Y"});
    thing->release();
}

TEST_F(ReflectedDb, ReferencesAndArrays)
{
    DocThing* thing = make<DocThing>();
    DocItem* item = make<DocItem>();
    item->m_value = 8;
    thing->m_item.reset(item);
    thing->m_ints.resize(2);
    thing->m_ints[0] = 4;
    thing->m_ints[1] = -4;
    thing->m_items.pushBack(item);

    DbObjectBuilder byGuid;
    writeReflectedObject(thing, byGuid);
    const DbObjectRef doc = byGuid.finish();
    EXPECT_EQ(memberNames(doc), (std::vector<std::string>{"Item", "Ints", "Items"}));
    DbObjectRef ref;
    ASSERT_TRUE(doc.refTo(doc.find("Item")).asObject(ref));
    EXPECT_EQ(memberNames(ref), std::vector<std::string>{"oid"});
    Guid oid{};
    ASSERT_TRUE(ref.find("oid").guid(oid));
    EXPECT_EQ(oid, *item->getInstanceGuid());
    EXPECT_TRUE(doc.find("Ints").isArray());
    EXPECT_EQ(doc.refTo(doc.find("Ints")).memberCount(), 2u);

    DbObjectBuilder embedded;
    ReflectedObjectWriter(embedded, true)
        .writeObject(thing, DocThing::s_typeInfo.getDefaultInstance());
    const DbObjectRef whole = embedded.finish();
    ASSERT_TRUE(whole.refTo(whole.find("Item")).asObject(ref));
    EXPECT_EQ(memberNames(ref), (std::vector<std::string>{"_type", "Value"}));
    EXPECT_STREQ(ref.find("_type").stringText(""), "DocItem");

    // A null reference and an empty array write nothing, even where the default differs.
    thing->m_item.reset();
    thing->m_ints.resize(0);
    thing->m_items.resize(0);
    DbObjectBuilder empty;
    writeReflectedObject(thing, empty);
    EXPECT_TRUE(memberNames(empty.finish()).empty());
    item->release();
    thing->release();
}

TEST_F(ReflectedDb, RoundTripThroughReader)
{
    DocThing* source = make<DocThing>();
    source->m_count = -3;
    source->m_count2 = 77;
    source->m_name.assign("named");
    source->m_text.assign("text field", 10);
    source->m_s8 = -8;
    source->m_u8 = 200;
    source->m_s16 = -1600;
    source->m_u16 = 60000;
    source->m_u32 = 4000000000u;
    source->m_s64 = -123456789;
    source->m_u64 = 0xFEDCBA9876543210ull;
    source->m_f = 2.5f;
    source->m_d = -0.125;
    source->m_guid = guidOf(1);
    for (int i = 0; i < 20; ++i)
        source->m_sha.bytes[i] = uint8_t(100 + i);
    source->m_mode = DocMode_On;
    source->m_point.m_x = 9.5f;
    source->m_points.resize(2);
    source->m_points[1].m_y = 13;
    DocItem* item = make<DocItem>();
    item->m_value = 21;
    item->m_label.assign("lab");
    source->m_item.reset(item);
    source->m_items.pushBack(item);
    source->m_items.pushBack(nullptr);

    DbObjectBuilder builder;
    ReflectedObjectWriter(builder, true)
        .writeObject(source, DocThing::s_typeInfo.getDefaultInstance());
    const DbObjectRef doc = builder.finish();

    DocThing* target = make<DocThing>();
    readFromDbObject(target, doc);
    // "Count" and "count" both land in the derived field (it hides the base one), in order.
    EXPECT_EQ(target->m_count, 7);
    EXPECT_EQ(target->m_count2, 77);
    EXPECT_STREQ(target->m_name.c_str(), "named");
    EXPECT_STREQ(target->m_text.c_str(), "text field"); // String fields are read back
    EXPECT_EQ(target->m_s8, -8);
    EXPECT_EQ(target->m_u8, 200);
    EXPECT_EQ(target->m_s16, -1600);
    EXPECT_EQ(target->m_u16, 60000);
    EXPECT_EQ(target->m_u32, 4000000000u);
    EXPECT_EQ(target->m_s64, -123456789);
    EXPECT_EQ(target->m_u64, 0xFEDCBA9876543210ull);
    EXPECT_EQ(target->m_f, 2.5f);
    EXPECT_EQ(target->m_d, -0.125);
    EXPECT_EQ(target->m_guid, guidOf(1));
    EXPECT_EQ(target->m_sha, source->m_sha);
    EXPECT_EQ(target->m_mode, DocMode_On);
    EXPECT_EQ(target->m_point.m_x, 9.5f);
    EXPECT_EQ(target->m_point.m_y, 2);
    ASSERT_EQ(target->m_points.size(), 2u);
    EXPECT_EQ(target->m_points[1].m_y, 13);
    ASSERT_TRUE(target->m_item);
    EXPECT_NE(target->m_item.get(), item);
    EXPECT_EQ(target->m_item->m_value, 21);
    EXPECT_STREQ(target->m_item->m_label.c_str(), "lab");
    EXPECT_EQ(target->m_item->getRefCount(), 1);
    ASSERT_EQ(target->m_items.size(), 1u); // the null item wrote nothing
    ASSERT_NE(target->m_items[0], nullptr);
    EXPECT_EQ(target->m_items[0]->m_value, 21);
    target->release();
    item->release();
    source->release();
}

TEST_F(ReflectedDb, NameTableIgnoresCaseDerivedHidesBase)
{
    DbObjectBuilder builder;
    builder.appendInt("COUNT", 3); // the derived "count", not the base "Count"
    builder.appendString("nAmE", "x");
    builder.appendInt("NoSuchField", 1);
    builder.appendNull("Item");
    const DbObjectRef doc = builder.finish();
    DocThing* thing = make<DocThing>();
    DocItem* item = make<DocItem>();
    thing->m_item.reset(item);
    readFromDbObject(thing, doc);
    EXPECT_EQ(thing->m_count2, 3);
    EXPECT_EQ(thing->m_count, 7);
    EXPECT_STREQ(thing->m_name.c_str(), "x");
    EXPECT_FALSE(thing->m_item); // a null member clears the reference
    EXPECT_EQ(item->getRefCount(), 1);
    item->release();
    thing->release();
}

TEST_F(ReflectedDb, TypeCreationUsesMd5SeedChain)
{
    DbObjectBuilder builder;
    builder.appendString("_type", "DocItem");
    builder.appendInt("Value", 99);
    const DbObjectRef doc = builder.finish();
    Guid seed{};
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<uint8_t*>(&seed)[i] = uint8_t(i);
    // MD5 of bytes 0..15, then MD5 of that digest (computed with Python's hashlib).
    const uint8_t first[16] = {0x1a, 0xc1, 0xef, 0x01, 0xe9, 0x6c, 0xaf, 0x1b,
                               0xe0, 0xd3, 0x29, 0x33, 0x1a, 0x4f, 0xc2, 0xa8};
    const uint8_t second[16] = {0xe0, 0x54, 0x2d, 0xb5, 0x41, 0x8c, 0x43, 0xd2,
                                0x56, 0xa6, 0xa6, 0x43, 0xaf, 0xa5, 0x53, 0xfe};
    ReflectedObjectReader reader(doc, nullptr, seed);
    DataContainer* a = reader.createFromTypeName();
    ASSERT_NE(a, nullptr);
    a->addRef();
    EXPECT_EQ(a->getType(), &DocItem::s_typeInfo);
    EXPECT_EQ(static_cast<DocItem*>(a)->m_value, 99);
    ASSERT_NE(a->getInstanceGuid(), nullptr);
    EXPECT_EQ(std::memcmp(a->getInstanceGuid(), first, 16), 0);
    DataContainer* b = reader.createFromTypeName();
    ASSERT_NE(b, nullptr);
    b->addRef();
    EXPECT_EQ(std::memcmp(b->getInstanceGuid(), second, 16), 0);
    a->release();
    b->release();
}

TEST_F(ReflectedDb, UncreatableOrUnknownTypeLeavesFieldUnchanged)
{
    const char* names[] = {"DocAbstract",   "NoSuchClass", "DocPoint",
                           "DataContainer", "docitem",     "DocBase"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        DbObjectBuilder inner(nullptr, 64);
        inner.appendString("_type", name);
        DbObjectBuilder builder;
        builder.appendChild("Item", inner);
        const DbObjectRef doc = builder.finish();
        DocThing* thing = make<DocThing>();
        DocItem* item = make<DocItem>();
        thing->m_item.reset(item);
        readFromDbObject(thing, doc);
        EXPECT_EQ(thing->m_item.get(), item); // DocBase is creatable but not a DocItem
        thing->release();
        item->release();
    }
}

TEST_F(ReflectedDb, NoReadPastPayload)
{
    // Members whose payload is shorter than the field: the field keeps its value.
    DbObjectBuilder builder;
    builder.appendBool("Guid", true);      // 1 byte, a Guid needs 16
    builder.appendGuid("Sha", guidOf(50)); // 16 bytes, a SHA-1 needs 20
    builder.appendInt("Text", 0x41414141); // no text in an int payload
    builder.appendInt("Name", 5);
    const DbObjectRef doc = builder.finish();
    DocThing* thing = make<DocThing>();
    thing->m_guid = guidOf(7);
    thing->m_sha.bytes[0] = 0x5A;
    thing->m_text.assign("keep", 4);
    thing->m_name.assign("keep");
    readFromDbObject(thing, doc);
    EXPECT_EQ(thing->m_guid, guidOf(7));
    EXPECT_EQ(thing->m_sha.bytes[0], 0x5A);
    EXPECT_STREQ(thing->m_text.c_str(), "keep");
    EXPECT_STREQ(thing->m_name.c_str(), "keep");
    thing->release();
}

TEST_F(ReflectedDb, DbObjectFieldHoldsTheSourceBuffer)
{
    DbObjectRef field;
    {
        DbObjectBuilder inner(nullptr, 64);
        inner.appendInt("x", 5);
        DbObjectBuilder builder;
        builder.appendChild("Doc", inner);
        DbObjectRef doc = builder.finish();
        ASSERT_NE(doc.buffer(), nullptr);
        ReflectedObjectReader reader(doc, nullptr);
        const uint16_t before = doc.buffer()->refCount();
        reader.readField(doc.find("Doc"), &field, &g_dbObjectType);
        EXPECT_EQ(doc.buffer()->refCount(), before + 1);
    }
    // The source is gone; the field still holds the bytes.
    DbObjectRef object;
    ASSERT_TRUE(field.asObject(object));
    int32_t x = 0;
    EXPECT_TRUE(object.find("x").asInt32(x));
    EXPECT_EQ(x, 5);

    // A source without a shared buffer: the field gets its own copy.
    uint8_t block[64];
    DbObjectBuilder local(nullptr, block, sizeof(block));
    local.appendInt("y", 6);
    const DbObjectRef borrowed = local.finish();
    DbObjectRef copy;
    {
        ReflectedObjectReader reader(DbObjectRef::borrowed(borrowed.data()), nullptr);
        reader.readField(DbElement(borrowed.data()), &copy, &g_dbObjectType);
    }
    std::memset(block, 0, sizeof(block));
    EXPECT_TRUE(copy.find("y").asInt32(x));
    EXPECT_EQ(x, 6);
}

TEST_F(ReflectedDb, MergeOrder)
{
    DbObjectBuilder o1(nullptr, 64);
    o1.appendInt("x", 1);
    DbObjectBuilder p(nullptr, 64);
    p.appendInt("a", 1);
    p.appendChild("o", o1);
    const DbObjectRef primary = p.finish();
    DbObjectBuilder o2(nullptr, 64);
    o2.appendInt("y", 2);
    DbObjectBuilder s(nullptr, 64);
    s.appendInt("a", 2);
    s.appendInt("b", 3);
    s.appendChild("o", o2);
    const DbObjectRef secondary = s.finish();

    const DbObjectRef merged = mergeDbObjects(primary, secondary);
    EXPECT_EQ(memberNames(merged), (std::vector<std::string>{"a", "o", "b"}));
    int32_t v = 0;
    ASSERT_TRUE(merged.find("a").asInt32(v));
    EXPECT_EQ(v, 1);
    DbObjectRef o;
    ASSERT_TRUE(merged.refTo(merged.find("o")).asObject(o));
    EXPECT_EQ(memberNames(o), (std::vector<std::string>{"x", "y"}));

    const DbObjectRef list[] = {primary, secondary};
    const DbObjectRef folded = mergeDbObjectList(list, 2);
    EXPECT_EQ(memberNames(folded), (std::vector<std::string>{"a", "o", "b"}));
    ASSERT_TRUE(folded.find("a").asInt32(v));
    EXPECT_EQ(v, 1);

    DbObjectBuilder missing;
    appendMissingMembers(missing, primary, secondary);
    EXPECT_EQ(memberNames(missing.finish()), std::vector<std::string>{"b"});
}

// Writes the seed corpus of the reader's fuzz target (fuzz/ReflectedDocFuzz.cpp, whose types use
// the same field names).
TEST_F(ReflectedDb, WritesFuzzSeeds)
{
    std::vector<DbObjectRef> seeds;
    {
        DbObjectBuilder value(nullptr, 64);
        value.appendFloat("X", 1.5f);
        value.appendString("Text", "t");
        DbObjectBuilder ints(nullptr, 64);
        ints.appendInt("", 1);
        ints.appendInt("", 2);
        value.appendChildArray("Ints", ints);
        DbObjectBuilder item(nullptr, 64);
        item.appendString("_type", "FuzzItem");
        item.appendInt("Value", 3);
        DbObjectBuilder b;
        b.appendString("_type", "FuzzThing");
        b.appendBool("Flag", true);
        b.appendInt("S8", -1);
        b.appendInt("U16", 65535);
        b.appendLong("U64", int64_t(-1));
        b.appendDouble("S64", 12.0);
        b.appendGuid("Guid", guidOf(3));
        b.appendString("String", "s");
        b.appendString("CString", "c");
        b.appendString("Mode", "FuzzMode_B");
        b.appendChild("Value2", value);
        b.appendChild("Item", item);
        b.appendNull("Any");
        b.appendInt("Doc", 4);
        seeds.push_back(b.finish());
    }
    DocThing* thing = make<DocThing>();
    thing->m_s16 = 5;
    thing->m_text.assign("x", 1);
    DbObjectBuilder w;
    ReflectedObjectWriter(w, true).writeObject(thing, DocThing::s_typeInfo.getDefaultInstance());
    seeds.push_back(w.finish());
    thing->release();

    const std::filesystem::path dir = "fuzz_corpus/ReflectedDocFuzz";
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        ASSERT_TRUE(seeds[i].validateDefault());
        std::ofstream file(dir / ("seed" + std::to_string(i)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(seeds[i].data()),
                   std::streamsize(seeds[i].size()));
        ASSERT_TRUE(file.good());
    }
}

} // namespace
} // namespace km
