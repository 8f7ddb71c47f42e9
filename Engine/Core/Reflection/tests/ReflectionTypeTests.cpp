// Run-time types: ids and the id table, modules, class numbering and tests, kinds and flag
// words, field lookups, array handlers.
#include "TestTypes.h"

#include "Engine/Core/Reflection/PrimitiveTypes.h"
#include "Engine/Core/Text/GuidGenerator.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace km;

namespace
{

struct Initialised : ::testing::Environment
{
    void SetUp() override { TypeInfo::initializeAll(); }
};
const auto* s_env = ::testing::AddGlobalTestEnvironment(new Initialised);

} // namespace

TEST(TypeRegistry, RuntimeIdsFollowConstructionFromOne)
{
    ASSERT_GE(runtimeIdCount(), 60u);
    EXPECT_EQ(TypeInfo::fromRuntimeId(0), nullptr);
    for (uint32_t id = 1; id <= runtimeIdCount(); ++id)
        ASSERT_EQ(TypeInfo::fromRuntimeId(id)->getRuntimeId(), id);
    // An array object is constructed right before its type.
    EXPECT_EQ(TestBase::s_arrayTypeInfo.getRuntimeId() + 1, TestBase::s_typeInfo.getRuntimeId());
    EXPECT_EQ(g_vec3ArrayType.getRuntimeId() + 1, g_vec3Type.getRuntimeId());
    // and a primitive's array right after the primitive.
    EXPECT_EQ(g_int32Type.getRuntimeId() + 1, g_int32ArrayType.getRuntimeId());
    // The list holds the types newest first.
    EXPECT_EQ(firstTypeInfo()->getRuntimeId(), runtimeIdCount());
    EXPECT_EQ(typeInfoCount(), runtimeIdCount());
    EXPECT_EQ(TypeInfo::findByName("TestDerived"), &TestDerived::s_typeInfo);
    EXPECT_EQ(TypeInfo::findByName("testderived"), nullptr);
}

TEST(TypeRegistry, IdTableDoublesWithoutChangingIds)
{
    EXPECT_GE(runtimeIdTableCapacity(), 1024u);
    static const ValueTypeInfoData record = {
        {"Extra", kValueTypeFlags, 4, &g_reflectionModule_Test, 4, 0, 0}, nullptr, nullptr};
    std::vector<ValueTypeInfo*> extra;
    const uint32_t before = runtimeIdCount();
    TypeInfo* first = TypeInfo::fromRuntimeId(1);
    while (runtimeIdCount() < 1100)
    {
        auto* t = new ValueTypeInfo(&record);
        t->constructValueType();
        extra.push_back(t);
    }
    EXPECT_EQ(runtimeIdTableCapacity(), 2048u);
    EXPECT_EQ(TypeInfo::fromRuntimeId(1), first);
    EXPECT_EQ(extra.front()->getRuntimeId(), before + 1);
    EXPECT_EQ(TypeInfo::fromRuntimeId(1025)->getRuntimeId(), 1025u);
    for (ValueTypeInfo* t : extra)
        unregisterTypeInfo(t);         // the ids stay taken; the objects stay alive for the table
    unregisterTypeInfo(extra.front()); // absent now: nothing
    EXPECT_EQ(typeInfoCount(), before);
}

TEST(TypeRegistry, Modules)
{
    ReflectionModule module{"Probe", nullptr, 0};
    EXPECT_EQ(registerReflectionModule(&module), 53710);
    EXPECT_EQ(ReflectionModule::find("Probe"), &module);
    EXPECT_EQ(ReflectionModule::find("Probe"), &module); // remembered
    EXPECT_EQ(ReflectionModule::find("Core"), &g_reflectionModule_Core);
    EXPECT_EQ(ReflectionModule::find("core"), nullptr);
    ReflectionModule* list[2];
    EXPECT_EQ(listReflectionModules(list, 2), 2u);
    EXPECT_EQ(list[0], &module);
    EXPECT_EQ(TestBase::s_typeInfo.getModule(), &g_reflectionModule_Test);
}

TEST(ClassIds, PreOrderWithChildrenInReverseConstructionOrder)
{
    const ClassInfo& root = DataContainer::s_typeInfo;
    const ClassInfo& base = TestBase::s_typeInfo;
    const ClassInfo& derived = TestDerived::s_typeInfo;
    const ClassInfo& sibling = TestSibling::s_typeInfo;
    EXPECT_TRUE(root.isRoot());
    EXPECT_EQ(base.getFirstChild(), &sibling); // constructed last, first in the list
    EXPECT_EQ(sibling.getNextSibling(), &derived);
    EXPECT_EQ(sibling.getClassId(), base.getClassId() + 1);
    EXPECT_EQ(derived.getClassId(), base.getClassId() + 2);
    EXPECT_EQ(base.getLastDescendantId(), derived.getClassId());
    EXPECT_EQ(derived.getLastDescendantId(), derived.getClassId()); // a range of one
    EXPECT_TRUE(derived.isKindOf(&base));
    EXPECT_TRUE(derived.isKindOf(&derived));
    EXPECT_TRUE(derived.isKindOf(&root));
    EXPECT_FALSE(base.isKindOf(&derived));
    EXPECT_FALSE(sibling.isKindOf(&derived));
    EXPECT_FALSE(TestOther::s_typeInfo.isKindOf(&base));
    // Separate roots: a service is not a component.
    EXPECT_TRUE(TestService::s_typeInfo.isRoot());
    EXPECT_FALSE(TestService::s_typeInfo.isKindOf(&TestComponent::s_typeInfo));
    EXPECT_FALSE(TestService::s_typeInfo.isKindOf(&root));
    // Non-class kinds are never kind of anything, but are compatible with themselves.
    EXPECT_FALSE(g_int32Type.isKindOf(&g_int32Type));
    EXPECT_TRUE(g_int32Type.isCompatible(&g_int32Type));
    EXPECT_FALSE(g_int32Type.isCompatible(&g_uint32Type));
    EXPECT_TRUE(base.isCompatible(&derived));
    EXPECT_FALSE(derived.isCompatible(&base));
    const ClassIdRange all = ClassIdRange::ofType(&base, true);
    EXPECT_TRUE(all.contains(derived.getClassId()));
    EXPECT_FALSE(ClassIdRange::ofType(&base, false).contains(derived.getClassId()));
    // Runtime flag bit 0: DataContainer and its direct children.
    EXPECT_EQ(root.getRuntimeFlags() & 1, 1);
    EXPECT_EQ(base.getRuntimeFlags() & 1, 1);
    EXPECT_EQ(derived.getRuntimeFlags() & 1, 0);
    TypeInfo::initializeAll(); // a second call changes nothing
    EXPECT_EQ(derived.getClassId(), base.getClassId() + 2);
}

TEST(TypeRecords, KindNamesAndFlagWords)
{
    struct Case
    {
        const TypeInfo* type;
        uint16_t flags;
        const char* kindName;
        const char* name;
    };
    const Case cases[] = {
        {&g_voidType, 0x000d, "void", "Void"},
        {&g_dbObjectType, 0x001d, "DbObject", "DbObject"},
        {&TestRange::s_typeInfo, 0x0029, "ValueType", "TestRange"},
        {&g_vec3Type, 0xd029, "ValueType", "Vec3"},
        {&TestBase::s_typeInfo, 0x0035, "Class", "TestBase"},
        {&TestBase::s_arrayTypeInfo, 0x0041, "Array", ""},
        {&g_arrayBaseType, 0x0045, "Array", "ArrayBase"},
        {&g_stringType, 0x406d, "String", "String"},
        {&g_cstringType, 0x407d, "CString", "CString"},
        {&g_kmEnumType_TestMode, 0x0089, "enum", "TestMode"},
        {&g_fileRefType, 0x409d, "file", "FileRef"},
        {&g_boolType, 0xc0ad, "bool", "Boolean"},
        {&g_int8Type, 0xc0bd, "s8", "Int8"},
        {&g_uint8Type, 0xc0cd, "u8", "Uint8"},
        {&g_int16Type, 0xc0dd, "s16", "Int16"},
        {&g_uint16Type, 0xc0ed, "u16", "Uint16"},
        {&g_int32Type, 0xc0fd, "s32", "Int32"},
        {&g_uint32Type, 0xc10d, "u32", "Uint32"},
        {&g_int64Type, 0xc11d, "s64", "Int64"},
        {&g_uint64Type, 0xc12d, "u64", "Uint64"},
        {&g_floatType, 0xc13d, "float", "Float32"},
        {&g_doubleType, 0xc14d, "double", "Float64"},
        {&g_guidType, 0xc15d, "Guid", "Guid"},
        {&g_sha1Type, 0xc16d, "SHA1", "SHA1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.type->getFlags(), c.flags);
        EXPECT_STREQ(typeKindName(c.type->getKind()), c.kindName);
        EXPECT_STREQ(c.type->getName(), c.name);
    }
    EXPECT_STREQ(typeKindName(23), "Unknown");
    EXPECT_STREQ(typeKindName(5), "FixedArray");
    EXPECT_STREQ(memberKindName(0), "Field");
    EXPECT_STREQ(memberKindName(1), "TypeInfo");
    EXPECT_STREQ(memberKindName(2), "Unknown");
    EXPECT_STREQ(typeCategoryName(3), "PrimitiveType");
    EXPECT_TRUE(TypeInfo::isIntegerKind(TypeKind_Uint64));
    EXPECT_FALSE(TypeInfo::isIntegerKind(TypeKind_Boolean));
    EXPECT_TRUE(TypeInfo::isNumberKind(TypeKind_Float64));
    EXPECT_TRUE(TypeInfo::isCompositeKind(TypeKind_Array));
    // Sizes and alignments: math types from the math library's layouts.
    EXPECT_EQ(g_vec2Type.getSize(), 8u);
    EXPECT_EQ(g_vec2Type.getAlignment(), 4u);
    EXPECT_EQ(g_axisAlignedBoxType.getSize(), 32u);
    EXPECT_EQ(g_mat4Type.getSize(), 64u);
    EXPECT_EQ(g_mat4Type.fieldCount(), 16u);
    EXPECT_EQ(g_linearTransformType.fieldRecords()[3].type, &g_vec3Type);
    EXPECT_EQ(g_vec3Type.getDefaultValue(), nullptr);
    EXPECT_EQ(TestBase::s_typeInfo.getAlignment(), alignof(TestBase));
    EXPECT_EQ(TestService::s_typeInfo.getAlignment(), 0u); // not creatable
    EXPECT_FALSE(TestService::s_typeInfo.isCreatable());
    // Field records: array fields carry 0x0048, others 0.
    const FieldInfoData* values = TestBase::s_typeInfo.findField("Values");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->flags, 0x0048);
    EXPECT_EQ(values->type, &g_floatArrayType);
    EXPECT_EQ(TestBase::s_typeInfo.findField("Child")->type, &DataContainer::s_typeInfo);
    EXPECT_EQ(TestBase::s_typeInfo.findField("Child")->flags, 0);
    EXPECT_EQ(TestDerived::s_typeInfo.findField("Items")->type, &DataContainer::s_arrayTypeInfo);
}

TEST(Fields, LookupIgnoresCaseAndSearchesAncestorsFirst)
{
    ClassInfo& derived = TestDerived::s_typeInfo;
    uint32_t index = 99;
    const FieldInfoData* f = derived.findField("speed", &index);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "Speed");
    EXPECT_EQ(index, 5u); // after the five fields of TestBase
    // "COUNT" in TestDerived is hidden by TestBase's "Count".
    f = derived.findField("count", &index);
    EXPECT_EQ(f, TestBase::s_typeInfo.findField("Count"));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(derived.findField("missing", &index), nullptr);
    EXPECT_EQ(derived.countFields(), 8u);

    uint32_t count = 0;
    const FieldInfo* const* all = derived.getAllFields(count);
    ASSERT_EQ(count, 8u);
    EXPECT_STREQ(all[0]->name(), "Count");
    EXPECT_EQ(all[0]->getDeclaringType(), &TestBase::s_typeInfo);
    EXPECT_EQ(all[7]->getIndex(), 7u);
    EXPECT_EQ(all[7]->getDeclaringType(), &derived);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all[3]) % 16, 0u);
    EXPECT_EQ(derived.getAllFields(count), all); // built once

    const FieldInfo* info = derived.findFieldInfo("COUNT");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getDeclaringType(), &TestBase::s_typeInfo);
    info = TestRange::s_typeInfo.findFieldInfo("LABEL");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name(), "Label");
    EXPECT_EQ(g_kmEnumType_TestMode.findFieldInfo("TestMode_Fast"), nullptr);
    EXPECT_EQ(g_int32Type.findFieldInfo("x"), nullptr);

    TestDerived object;
    TypeInfo* type = nullptr;
    void* address = derived.findFieldAddress(&object, "NAME", &type);
    EXPECT_EQ(address, &object.m_name);
    EXPECT_EQ(type, &g_cstringType);

    int visited = 0;
    derived.forEachField([](void* c, const FieldInfo*) { ++*static_cast<int*>(c); }, &visited,
                         true);
    EXPECT_EQ(visited, 4); // Child, Values, Range, Items
}

TEST(ArrayHandlers, ResizeWithPerElementInitialValues)
{
    Array<Guid> guids;
    const ArrayTypeInfo& guidArray = g_guidArrayType;
    guidArray.resize(&guids, 1);
    std::memset(&guids[0], 0xAB, sizeof(Guid));
    guidArray.resize(&guids, 3);
    ASSERT_EQ(guidArray.count(&guids), 3u);
    const Guid zero{};
    EXPECT_EQ(guids[1], zero);
    EXPECT_EQ(guids[2], zero);
    EXPECT_EQ(guids[0].data1, 0xABABABABu);
    EXPECT_EQ(guidArray.data(&guids), guids.data());

    Array<CString> texts;
    g_cstringArrayType.resize(&texts, 3);
    EXPECT_TRUE(texts[2].usesSharedEmpty()); // appended empties allocate nothing
    texts[0].assign("a");
    texts[1].assign("b");
    texts[2].assign("c");
    const void* block = texts.blockStart();
    g_cstringArrayType.resize(&texts, 1);
    EXPECT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.blockStart(), block);
    EXPECT_STREQ(texts[0].c_str(), "a");

    Array<uint8_t> none;
    g_voidArrayType.resize(&none, 5); // the base behaviour
    EXPECT_EQ(g_voidArrayType.count(&none), 0u);
    EXPECT_EQ(g_voidArrayType.data(&none), nullptr);

    Array<String> strings;
    g_stringArrayType.resize(&strings, 2);
    EXPECT_TRUE(strings[1].usesSharedEmpty());

    Array<double> doubles;
    g_doubleArrayType.resize(&doubles, 2);
    EXPECT_EQ(doubles[1], 0.0);

    RefArray<DataContainer> refs;
    const ArrayTypeInfo& refArray = TestBase::s_arrayTypeInfo;
    refArray.resize(&refs, 2);
    EXPECT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1], nullptr);
    EXPECT_EQ(refArray.elementStride(), sizeof(void*));
    EXPECT_EQ(g_sha1ArrayType.elementStride(), 20u);

    Array<int32_t> modes;
    g_kmEnumArrayType_TestMode.resize(&modes, 2);
    EXPECT_EQ(modes[1], 0);

    Array<Vec3> vectors;
    g_vec3ArrayType.resize(&vectors, 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(vectors.data()) % 16, 0u);
    EXPECT_EQ(static_cast<const char*>(static_cast<const void*>(vectors.data())) -
                  static_cast<const char*>(vectors.blockStart()),
              16);
}

TEST(Helpers, NameHashNoCaseAndNewGuids)
{
    // The plain name hash of "Enabled" is 0x0028a000; folding makes case irrelevant.
    uint32_t plain = 5381;
    for (const char* p = "Enabled"; *p; ++p)
        plain = (plain * 33u) ^ uint8_t(*p);
    EXPECT_EQ(plain, 0x0028a000u);
    EXPECT_EQ(hashStringNoCase("ENABLED"), hashStringNoCase("enabled"));
    uint32_t lower = 5381;
    for (const char* p = "enabled"; *p; ++p)
        lower = (lower * 33u) ^ uint8_t(*p);
    EXPECT_EQ(hashStringNoCase("Enabled"), lower);

    Guid a{}, b{};
    EXPECT_EQ(generateGuid(&a), 1);
    generateGuid(&b);
    EXPECT_NE(a, b);                                        // strictly increasing time stamps
    EXPECT_EQ(a.data3 >> 12, 1);                            // version 1
    EXPECT_EQ(a.data4[0] & 0xC0, 0x80);                     // variant 10
    EXPECT_EQ(std::memcmp(a.data4 + 2, b.data4 + 2, 6), 0); // one node per process
}
