// Test helper: writes small binary partition files in either byte order, and the reflected test
// types they describe. Shared by the reader tests, the fuzz target and the benchmark; it defines
// the types' records, so one translation unit per program includes it.
#pragma once

#include "Engine/Core/Partition/BinaryPartitionReader.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeLookup.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(BinaryPartitionTest)

struct BinTestRange
{
    KM_REFLECTED_VALUE_TYPE(BinTestRange)
    float m_min = -1.0f;
    float m_max = 1.0f;
};

class BinTestNode : public DataContainer
{
    KM_REFLECTED_CLASS(BinTestNode)
public:
    int32_t m_count = 5;
    float m_speed = 2.5f;
    bool m_on = false;
    double m_mass = 0.0;
    RefPtr<BinTestNode> m_next;
    RefPtr<DataContainer> m_other;
    BinTestRange m_range;
    uint64_t m_id = 0;
    Guid m_tag{};
    int32_t m_kept = 99; // not stored in the files: keeps its default
};

class BinTestLeaf : public BinTestNode
{
    KM_REFLECTED_CLASS(BinTestLeaf)
public:
    int16_t m_level = 1;
};

// A node with texts and arrays left empty by its default object.
struct BinTestLabel
{
    KM_REFLECTED_VALUE_TYPE(BinTestLabel)
    CString m_text;
    int32_t m_size = 0;
};

class BinTestTexts : public BinTestNode
{
    KM_REFLECTED_CLASS(BinTestTexts)
public:
    String m_label;
    CString m_name;
    FileRef m_file;
    Array<uint32_t> m_values;
    BinTestLabel m_caption;
    Array<CString> m_names;
    Array<BinTestRange> m_ranges;
    RefArray<BinTestNode> m_links;
    Array<BinTestLabel> m_labels;
};

// Nodes whose default objects own memory: a text, an array, a text inside a value-type field, a
// reference.
class BinTestOwnedText : public BinTestTexts
{
    KM_REFLECTED_CLASS(BinTestOwnedText)
public:
    BinTestOwnedText() { m_label = "owned"; }
};

class BinTestOwnedArray : public BinTestTexts
{
    KM_REFLECTED_CLASS(BinTestOwnedArray)
public:
    BinTestOwnedArray() { m_values.pushBack(5); }
};

class BinTestOwnedCaption : public BinTestTexts
{
    KM_REFLECTED_CLASS(BinTestOwnedCaption)
public:
    BinTestOwnedCaption() { m_caption.m_text.assign("caption"); }
};

class BinTestOwnedReference : public BinTestTexts
{
    KM_REFLECTED_CLASS(BinTestOwnedReference)
public:
    BinTestOwnedReference() { m_other = new BinTestNode; }
};

KM_REFLECTION_MODULE(BinaryPartitionTest)
KM_VALUE_TYPE(BinTestRange, BinaryPartitionTest, KM_FIELD(m_min, "Min") KM_FIELD(m_max, "Max"))
KM_CLASS(BinTestNode, DataContainer, BinaryPartitionTest,
         KM_FIELD(m_count, "Count") KM_FIELD(m_speed, "Speed") KM_FIELD(m_on, "On")
             KM_FIELD(m_mass, "Mass") KM_FIELD(m_next, "Next") KM_FIELD(m_other, "Other")
                 KM_FIELD(m_range, "Range") KM_FIELD(m_id, "Id") KM_FIELD(m_tag, "Tag")
                     KM_FIELD(m_kept, "Kept"))
KM_CLASS(BinTestLeaf, BinTestNode, BinaryPartitionTest, KM_FIELD(m_level, "Level"))
KM_VALUE_TYPE(BinTestLabel, BinaryPartitionTest, KM_FIELD(m_text, "Text") KM_FIELD(m_size, "Size"))
KM_CLASS(BinTestTexts, BinTestNode, BinaryPartitionTest,
         KM_FIELD(m_label, "Label") KM_FIELD(m_name, "Name") KM_FIELD(m_file, "File")
             KM_FIELD(m_values, "Values") KM_FIELD(m_caption, "Caption") KM_FIELD(m_names, "Names")
                 KM_FIELD(m_ranges, "Ranges") KM_FIELD(m_links, "Links")
                     KM_FIELD(m_labels, "Labels"))
KM_CLASS(BinTestOwnedText, BinTestTexts, BinaryPartitionTest, )
KM_CLASS(BinTestOwnedArray, BinTestTexts, BinaryPartitionTest, )
KM_CLASS(BinTestOwnedCaption, BinTestTexts, BinaryPartitionTest, )
KM_CLASS(BinTestOwnedReference, BinTestTexts, BinaryPartitionTest, )

// A byte writer in the chosen order.
struct BinWriter
{
    bool big = false;
    std::vector<uint8_t> bytes;

    void raw(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void number(uint64_t value, uint32_t size)
    {
        for (uint32_t i = 0; i < size; ++i)
        {
            const uint32_t shift = big ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back(uint8_t(value >> shift));
        }
    }
    void u8(uint32_t v) { number(v, 1); }
    void u16(uint32_t v) { number(v, 2); }
    void u32(uint32_t v) { number(v, 4); }
    void u64(uint64_t v) { number(v, 8); }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void guid(const Guid& g)
    {
        u32(g.data1);
        u16(g.data2);
        u16(g.data3);
        raw(g.data4, 8);
    }
};

inline Guid binTestGuid(uint32_t n)
{
    Guid g{};
    g.data1 = 0x10000000u + n;
    g.data2 = uint16_t(0x2000 + n);
    g.data3 = uint16_t(0x3000 + n);
    for (uint32_t i = 0; i < 8; ++i)
        g.data4[i] = uint8_t(n * 8 + i);
    return g;
}

// What a test file holds beyond the fixed sample.
struct BinFileOptions
{
    bool big = false;
    Guid partitionGuid = binTestGuid(100);
    Guid primaryGuid = binTestGuid(2); // the second node
    // Import 0 names a partition that is not loaded.
    std::vector<BinaryImportEntry> imports{{binTestGuid(900), binTestGuid(901)}};
    // Extra plain nodes (for the benchmark), each referring to the one before it.
    uint32_t extraNodes = 0;
    // Reference values of the four sample objects' "Next" and "Other" fields.
    int32_t next[4] = {2, 4, 0, 1};
    int32_t other[4] = {int32_t(0x80000000u), 3, 0, 0};
    // The class the plain nodes are stored as (null: BinTestNode).
    const char* nodeClass = nullptr;
    // Adds object E, a BinTestTexts (exported, GUID 5, after the extra nodes) with a CString, a
    // CString inside a value type and arrays of u32, CString, BinTestRange, references and
    // BinTestLabel.
    bool texts = false;
    // E's Name offset and Values array index.
    uint32_t nameOffset = 6;
    uint32_t valuesIndex = 0;
};

constexpr uint32_t kBinNodeRecordSize = 61;
constexpr uint32_t kBinLeafRecordSize = 63;

// The sample file: nodes A, B (exported), C (internal) and leaf D (exported), then the extra
// nodes (internal); arrays: u32 [7, 8, 9], an empty u32 array, CString ["alpha", "beta"].
// With texts: object E's record is node part, Name "beta" @61, Values = array 0 @65, Names =
// array 2 @69, Ranges = array 3 ({1.5, 2.5}, {-3, 4}) @73, Links = array 4 (B, null, D) @77,
// Caption {"alpha", 42} @81, Labels = array 5 ({"beta", 7}) @89; 93 bytes.
inline std::vector<uint8_t> writeBinaryPartition(const BinFileOptions& o)
{
    const bool big = o.big;
    BinWriter strings, fields, types, groups, arrays, imports, payload;
    for (BinWriter* w : {&strings, &fields, &types, &groups, &arrays, &imports, &payload})
        w->big = big;
    auto field = [&](const char* name, uint32_t code, uint32_t typeIndex, uint32_t offset)
    {
        fields.u32(fieldNameHash(name));
        fields.u16(code << 4);
        fields.u16(typeIndex);
        fields.u32(offset);
        fields.u32(0xDEADu);
    };
    auto type = [&](uint32_t hash, uint32_t first, uint32_t count, uint32_t align, uint32_t code,
                    uint32_t size)
    {
        types.u32(hash);
        types.u32(first);
        types.u8(count);
        types.u8(align);
        types.u16(code << 4);
        types.u16(size);
        types.u16(0);
    };
    const char* names[] = {o.nodeClass ? o.nodeClass : BinTestNode::s_typeInfo.getName(),
                           BinTestLeaf::s_typeInfo.getName(), BinTestRange::s_typeInfo.getName(),
                           "Count", "Speed"};
    for (const char* name : names)
        strings.raw(name, std::strlen(name) + 1);

    // Node: stored in another order than declared, with a field the run-time type lacks.
    field("Speed", 19, 0, 4);   // 0
    field("Count", 15, 0, 0);   // 1
    field("Ghost", 15, 0, 57);  // 2 (unknown: skipped) -- record is 61 bytes
    field("On", 10, 0, 8);      // 3
    field("Mass", 20, 0, 9);    // 4
    field("Next", 3, 0, 17);    // 5
    field("Other", 3, 0, 21);   // 6
    field("Range", 2, 2, 25);   // 7
    field("Id", 18, 0, 33);     // 8
    field("Tag", 21, 0, 41);    // 9
    field("$", 0, 0, 0);        // 10 leaf: inherited part
    field("Level", 13, 0, 61);  // 11
    field("Min", 19, 0, 0);     // 12
    field("Max", 19, 0, 4);     // 13
    field("element", 16, 0, 0); // 14 u32 array element
    field("element", 7, 0, 0);  // 15 CString array element
    if (o.texts)
    {
        field("$", 0, 0, 0);        // 16 texts: inherited part
        field("Name", 7, 0, 61);    // 17
        field("Values", 4, 3, 65);  // 18
        field("Names", 4, 4, 69);   // 19
        field("Ranges", 4, 6, 73);  // 20
        field("Links", 4, 8, 77);   // 21
        field("Caption", 2, 7, 81); // 22
        field("Labels", 4, 9, 89);  // 23
        field("element", 2, 2, 0);  // 24 BinTestRange array element
        field("Text", 7, 0, 0);     // 25 BinTestLabel
        field("Size", 15, 0, 4);    // 26
        field("element", 3, 0, 0);  // 27 reference array element
        field("element", 2, 7, 0);  // 28 BinTestLabel array element
    }
    type(typeNameHash(names[0]), 0, 10, 8, 3, kBinNodeRecordSize);
    type(typeNameHash(names[1]), 10, 2, 8, 3, kBinLeafRecordSize);
    type(typeNameHash(names[2]), 12, 2, 4, 2, 8);
    type(fieldNameHash("u32array"), 14, 1, 4, 4, 4);
    type(fieldNameHash("cstringarray"), 15, 1, 4, 4, 4);
    if (o.texts)
    {
        type(typeNameHash(BinTestTexts::s_typeInfo.getName()), 16, 8, 8, 3, 93); // 5
        type(fieldNameHash("rangearray"), 24, 1, 4, 4, 4);                       // 6
        type(typeNameHash(BinTestLabel::s_typeInfo.getName()), 25, 2, 4, 2, 8);  // 7
        type(fieldNameHash("refarray"), 27, 1, 4, 4, 4);                         // 8
        type(fieldNameHash("labelarray"), 28, 1, 4, 4, 4);                       // 9
    }

    groups.u32(1 + o.extraNodes); // internal
    groups.u32(2);                // exported
    groups.u32(0);
    groups.u32(0);
    groups.u32(1);
    groups.u32(1);
    if (o.texts)
    {
        groups.u32(0);
        groups.u32(1);
        groups.u32(5);
    }
    while (groups.bytes.size() % 16)
        groups.u8(0);

    for (const BinaryImportEntry& entry : o.imports)
    {
        imports.guid(entry.partitionGuid);
        imports.guid(entry.instanceGuid);
    }

    // Payload: strings, records, arrays.
    payload.raw("alpha\0beta", 11);
    auto nodeRecord = [&](uint32_t i, int32_t next, int32_t other)
    {
        payload.u32(uint32_t(10 + int32_t(i))); // Count @0
        payload.f32(1.5f * float(i + 1));       // Speed @4
        payload.u8(i & 1);                      // On @8
        payload.f64(0.25 * double(i));          // Mass @9
        payload.u32(uint32_t(next));            // Next @17
        payload.u32(uint32_t(other));           // Other @21
        payload.f32(-float(i));                 // Range.Min @25
        payload.f32(float(i) + 0.5f);           // Range.Max @29
        payload.u64(0x0102030405060708ull + i); // Id @33
        payload.guid(binTestGuid(50 + i));      // Tag @41
        payload.u32(0xBADBADu);                 // Ghost @57
    };
    payload.guid(binTestGuid(1));
    nodeRecord(0, o.next[0], o.other[0]);
    payload.guid(binTestGuid(2));
    nodeRecord(1, o.next[1], o.other[1]);
    nodeRecord(2, o.next[2], o.other[2]);
    for (uint32_t e = 0; e < o.extraNodes; ++e)
        nodeRecord(4 + e, int32_t(e ? 3 + e : 0), 0);
    payload.guid(binTestGuid(4));
    nodeRecord(3, o.next[3], o.other[3]);
    payload.u16(77); // Level @61
    if (o.texts)
    {
        payload.guid(binTestGuid(5));
        nodeRecord(4, 1, 0);
        payload.u32(o.nameOffset);  // Name "beta"
        payload.u32(o.valuesIndex); // Values
        payload.u32(2);             // Names
        payload.u32(3);             // Ranges
        payload.u32(4);             // Links
        payload.u32(0);             // Caption.Text "alpha"
        payload.u32(42);            // Caption.Size
        payload.u32(5);             // Labels
    }
    const uint32_t arrayOffset = uint32_t(payload.bytes.size() - 11);
    payload.u32(7);
    payload.u32(8);
    payload.u32(9);
    payload.u32(0);
    payload.u32(6);
    arrays.u32(0);
    arrays.u32(3);
    arrays.u32(3);
    arrays.u32(12);
    arrays.u32(0);
    arrays.u32(3);
    arrays.u32(12);
    arrays.u32(2);
    arrays.u32(4);
    if (o.texts)
    {
        payload.f32(1.5f);
        payload.f32(2.5f);
        payload.f32(-3.0f);
        payload.f32(4.0f);
        payload.u32(2);
        payload.u32(0);
        payload.u32(4);
        payload.u32(6); // "beta"
        payload.u32(7);
        for (uint32_t entry : {20u, 2u, 6u, 36u, 3u, 8u, 48u, 1u, 9u})
            arrays.u32(entry);
    }

    const uint32_t metaSize =
        uint32_t(80 + imports.bytes.size() + strings.bytes.size() + fields.bytes.size() +
                 types.bytes.size() + groups.bytes.size() + arrays.bytes.size());
    BinWriter file;
    file.big = big;
    file.u32(kBinaryPartitionMagic);
    file.u32(metaSize);
    file.u32(uint32_t(payload.bytes.size()));
    file.u32(uint32_t(o.imports.size()));
    file.u32(0);
    file.u32(o.texts ? 3 : 2);
    file.u32(o.texts ? 10 : 5);
    file.u32(o.texts ? 29 : 16);
    file.u32(uint32_t(strings.bytes.size()));
    file.u32(11);
    file.u32(o.texts ? 6 : 3);
    file.u32(arrayOffset);
    file.guid(o.partitionGuid);
    file.guid(o.primaryGuid);
    for (BinWriter* part : {&imports, &strings, &fields, &types, &groups, &arrays, &payload})
        file.raw(part->bytes.data(), part->bytes.size());
    return file.bytes;
}

} // namespace km
