// Byte-order conversion of binary partition records and the per-type field-hash tables.
#include "Engine/Core/Partition/BinaryPartitionReader.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(ByteOrderTest)

enum ByteOrderMode : int32_t
{
    ByteOrderMode_Slow = 3,
    ByteOrderMode_Fast = 70,
};
KM_DECLARE_REFLECTED_ENUM(ByteOrderMode)

struct ByteOrderPair
{
    KM_REFLECTED_VALUE_TYPE(ByteOrderPair)
    int32_t m_a = 0;
    float m_b = 0;
};

class ByteOrderBase : public DataContainer
{
    KM_REFLECTED_CLASS(ByteOrderBase)
public:
    int32_t m_first = 0;
};

class ByteOrderDerived : public ByteOrderBase
{
    KM_REFLECTED_CLASS(ByteOrderDerived)
public:
    int32_t m_x = 0;
    ByteOrderMode m_mode = ByteOrderMode_Slow;
};

KM_REFLECTION_MODULE(ByteOrderTest)
KM_ENUM(ByteOrderMode, ByteOrderTest,
        KM_ENUM_VALUE(ByteOrderMode_Slow) KM_ENUM_VALUE(ByteOrderMode_Fast))
KM_VALUE_TYPE(ByteOrderPair, ByteOrderTest, KM_FIELD(m_a, "A") KM_FIELD(m_b, "B"))
KM_CLASS(ByteOrderBase, DataContainer, ByteOrderTest, KM_FIELD(m_first, "First"))
KM_CLASS(ByteOrderDerived, ByteOrderBase, ByteOrderTest,
         KM_FIELD(m_x, "X") KM_FIELD(m_mode, "Mode"))

namespace
{

// The name hash written by hand, as the format defines it.
uint32_t nameHash(const char* text)
{
    uint32_t h = 5381;
    for (; *text; ++text)
        h = (h * 33) ^ uint8_t(*text);
    return h;
}

std::vector<uint8_t> bytesOf(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

} // namespace

TEST(PartitionByteOrder, RecordsConvertFieldByField)
{
    BinaryFieldDescriptor field{0x01020304u, 0x0506, 0x0708, 0x090A0B0Cu, 0x0D0E0F10u};
    const std::vector<uint8_t> before = bytesOf(&field, sizeof field);
    swapFieldDescriptors(&field, 1);
    EXPECT_EQ(field.nameHash, 0x04030201u);
    EXPECT_EQ(field.flags, 0x0605);
    EXPECT_EQ(field.typeIndex, 0x0807);
    EXPECT_EQ(field.offset, 0x0C0B0A09u);
    EXPECT_EQ(field.mappingSlot, 0x100F0E0Du);
    swapFieldDescriptors(&field, 1);
    EXPECT_EQ(bytesOf(&field, sizeof field), before);

    BinaryTypeDescriptor type{0x11223344u, 0x55667788u, 7, 9, 0xAABB, 0xCCDD, 0xEEFF};
    swapTypeDescriptors(&type, 1);
    EXPECT_EQ(type.nameHash, 0x44332211u);
    EXPECT_EQ(type.firstField, 0x88776655u);
    EXPECT_EQ(type.fieldCount, 7); // single bytes stay
    EXPECT_EQ(type.alignment, 9);
    EXPECT_EQ(type.flags, 0xBBAA);
    EXPECT_EQ(type.instanceSize, 0xDDCC);
    EXPECT_EQ(type.runtimeSize, 0xFFEE);

    BinaryInstanceGroup groups[2] = {{1, 2, 3}, {0x100, 0x200, 0x300}};
    swapInstanceGroups(groups, 2);
    EXPECT_EQ(groups[1].exportCount, 0x00020000u);
    EXPECT_EQ(groups[0].typeIndex, 0x03000000u);
    BinaryArrayEntry arrays[1] = {{0x10, 0x20, 0x30}};
    swapArrayEntries(arrays, 0); // nothing
    EXPECT_EQ(arrays[0].offset, 0x10u);
    swapArrayEntries(arrays, 1);
    EXPECT_EQ(arrays[0].elementCount, 0x20000000u);

    BinaryImportEntry import{};
    for (uint32_t i = 0; i < 16; ++i)
    {
        reinterpret_cast<uint8_t*>(&import.partitionGuid)[i] = uint8_t(i);
        reinterpret_cast<uint8_t*>(&import.instanceGuid)[i] = uint8_t(0x40 + i);
    }
    swapImports(&import, 1);
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&import.partitionGuid);
    const uint8_t expected[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(0, std::memcmp(g, expected, 16));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&import.instanceGuid)[0], 0x43);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&import.instanceGuid)[15], 0x4F);
}

TEST(PartitionByteOrder, TheHeaderConvertsItsTwelveWordsAndBothGuids)
{
    BinaryPartitionHeader header{};
    uint32_t* words = &header.magic;
    for (uint32_t i = 0; i < 12; ++i)
        words[i] = 0x01000000u * (i + 1) + i;
    for (uint32_t i = 0; i < 16; ++i)
        reinterpret_cast<uint8_t*>(&header.primaryInstanceGuid)[i] = uint8_t(0x80 + i);
    header.magic = kBinaryPartitionMagicSwapped;
    swapHeader(header);
    EXPECT_EQ(header.magic, kBinaryPartitionMagic);
    EXPECT_EQ(header.metaSize, __builtin_bswap32(0x02000001u));
    EXPECT_EQ(header.arrayOffset, __builtin_bswap32(0x01000000u * 12 + 11));
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&header.primaryInstanceGuid);
    EXPECT_EQ(g[0], 0x83);
    EXPECT_EQ(g[4], 0x85);
    EXPECT_EQ(g[8], 0x88);
}

TEST(PartitionByteOrder, AClassTableStartsWithTheSuperClassEntry)
{
    TypeInfo::initializeAll();
    const FieldList* list = FieldListCache::instance().get(&ByteOrderDerived::s_typeInfo);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->typeName, "ByteOrderDerived");
    EXPECT_EQ(list->zero, 0u);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(list->entries[0].offset, 0u);
    EXPECT_EQ(list->entries[0].nameHash, 177537u);
    EXPECT_EQ(list->entries[0].nameHash, nameHash("$"));
    EXPECT_EQ(list->entries[1].offset, uint32_t(offsetof(ByteOrderDerived, m_x)));
    EXPECT_EQ(list->entries[1].nameHash, nameHash("X"));
    EXPECT_EQ(list->entries[2].offset, uint32_t(offsetof(ByteOrderDerived, m_mode)));
    EXPECT_EQ(list->entries[2].nameHash, nameHash("Mode"));
    // Built once.
    EXPECT_EQ(FieldListCache::instance().get(&ByteOrderDerived::s_typeInfo), list);

    const FieldList* root = FieldListCache::instance().get(&DataContainer::s_typeInfo);
    ASSERT_NE(root, nullptr);
    for (uint32_t i = 0; i < root->count; ++i)
        EXPECT_NE(root->entries[i].nameHash, nameHash("$"));
}

TEST(PartitionByteOrder, ValueAndEnumTables)
{
    TypeInfo::initializeAll();
    const FieldList* pair = FieldListCache::instance().get(&ByteOrderPair::s_typeInfo);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->count, 2);
    EXPECT_EQ(pair->entries[0].offset, uint32_t(offsetof(ByteOrderPair, m_a)));
    EXPECT_EQ(pair->entries[1].offset, uint32_t(offsetof(ByteOrderPair, m_b)));
    EXPECT_EQ(pair->entries[1].nameHash, nameHash("B"));

    const FieldList* mode = FieldListCache::instance().get(&g_kmEnumType_ByteOrderMode);
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->count, 2);
    EXPECT_EQ(mode->entries[0].offset, 3u); // values, not offsets
    EXPECT_EQ(mode->entries[0].nameHash, nameHash("ByteOrderMode_Slow"));
    EXPECT_EQ(mode->entries[1].offset, 70u);

    EXPECT_EQ(FieldListCache::instance().get(nullptr), nullptr);
    EXPECT_EQ(FieldListCache::instance().get(&g_kmEnumArrayType_ByteOrderMode), nullptr);
}

} // namespace km
