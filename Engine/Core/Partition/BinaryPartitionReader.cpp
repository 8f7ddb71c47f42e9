// The binary partition reader's state machine, table checks, type mapping, layout and object
// building. Objects are built in two passes (default copies first, then stored fields) so that a
// reference to a later object of the file takes its count on a finished object.
#include "Engine/Core/Partition/BinaryPartitionReader.h"

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Partition/BinaryPartitionArchive.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/TypeInfo.h"

#include <cstring>

namespace km
{

namespace
{

enum Code : uint32_t
{
    Code_Void = 0,
    Code_DbObject = 1,
    Code_ValueType = 2,
    Code_Class = 3,
    Code_Array = 4,
    Code_FixedArray = 5,
    Code_String = 6,
    Code_CString = 7,
    Code_Enum = 8,
    Code_File = 9,
    Code_Bool = 10,
    Code_Guid = 21,
    Code_Sha1 = 22,
};

// Largest metadata section and payload accepted; larger files are refused before anything is
// gathered.
constexpr uint32_t kMaxMetaSize = 64u << 20;
constexpr uint32_t kMaxPayloadSize = 1u << 30;
// Nesting of inherited parts and value types followed before a file is refused.
constexpr uint32_t kMaxDepth = 64;
constexpr uint32_t kSuperFieldHash = fieldNameHash("$");

uint32_t codeOf(uint16_t flags)
{
    return (flags >> 4) & 0x1F;
}

// The stored size of a value of the code (0 where the type descriptor gives it).
uint32_t storedSize(uint32_t code)
{
    static constexpr uint8_t sizes[23] = {0, 4, 0, 4, 4, 0, 0, 4, 4, 0,  1, 1,
                                          1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 20};
    return code < 23 ? sizes[code] : 0;
}

uint32_t storedAlignment(uint32_t code)
{
    static constexpr uint8_t alignments[23] = {0, 4, 0, 4, 4, 0, 4, 4, 4, 4, 1, 1,
                                               1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 1};
    return code < 23 ? alignments[code] : 0;
}

uint64_t alignUp(uint64_t value, uint32_t alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// Whether a value laid out as fields owns memory or a reference: a text or array that is not the
// shared empty one, or a set reference, also inside value-type fields. Loaded objects start as
// byte copies of their class's default object, so such memory would be owned twice and freed
// twice.
bool fieldsOwnMemory(const FieldInfo* const* fields, uint32_t count, const uint8_t* value,
                     uint32_t depth);

// Whether values of a value type may be copied byte for byte: none of its fields (also inside
// nested value types) is a text, an array or a reference.
bool copiedByBytes(TypeInfo* type, uint32_t depth)
{
    if (type->getKind() != Code_ValueType)
        return type->getKind() >= Code_Enum && type->getKind() != Code_File;
    if (depth > kMaxDepth)
        return false;
    uint32_t count = 0;
    const FieldInfo* const* fields = static_cast<ValueTypeInfo*>(type)->getFieldInfos(count);
    for (uint32_t i = 0; i < count; ++i)
        if (!fields[i]->type() || !copiedByBytes(fields[i]->type(), depth + 1))
            return false;
    return true;
}

bool fieldsOwnMemory(const FieldInfo* const* fields, uint32_t count, const uint8_t* value,
                     uint32_t depth)
{
    if (depth > kMaxDepth)
        return true;
    for (uint32_t i = 0; i < count; ++i)
    {
        TypeInfo* type = fields[i]->type();
        if (!type)
            continue;
        const uint8_t* field = value + fields[i]->offset();
        switch (type->getKind())
        {
        case Code_String:
            if (!reinterpret_cast<const String*>(field)->usesSharedEmpty())
                return true;
            break;
        case Code_CString:
        case Code_File:
            if (!reinterpret_cast<const CString*>(field)->usesSharedEmpty())
                return true;
            break;
        case Code_Array:
        {
            const void* elements;
            std::memcpy(&elements, field, sizeof elements);
            if (elements != arraySentinel())
                return true;
            break;
        }
        case Code_Class:
        {
            const void* object;
            std::memcpy(&object, field, sizeof object);
            if (object)
                return true;
            break;
        }
        case Code_ValueType:
        {
            uint32_t inner = 0;
            const FieldInfo* const* innerFields =
                static_cast<ValueTypeInfo*>(type)->getFieldInfos(inner);
            if (fieldsOwnMemory(innerFields, inner, field, depth + 1))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

void swap32(uint32_t& value)
{
    value = __builtin_bswap32(value);
}
void swap16(uint16_t& value)
{
    value = __builtin_bswap16(value);
}

// Copies count elements of size bytes, reversing each one when swap is set.
void copyValues(uint8_t* destination, const uint8_t* source, uint32_t size, uint32_t count,
                uint32_t code, bool swap)
{
    std::memcpy(destination, source, size_t(size) * count);
    if (!swap || size < 2 || code == Code_Sha1)
        return;
    if (code != Code_Guid)
    {
        reverseElementBytes(destination, size, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Guid guid;
        std::memcpy(&guid, destination + size_t(i) * size, sizeof guid);
        swapGuidParts(guid);
        std::memcpy(destination + size_t(i) * size, &guid, sizeof guid);
    }
}

} // namespace

void swapHeader(BinaryPartitionHeader& header)
{
    uint32_t* words = &header.magic;
    for (uint32_t i = 0; i < 12; ++i)
        swap32(words[i]);
    swapGuidParts(header.partitionGuid);
    swapGuidParts(header.primaryInstanceGuid);
}

void swapImports(BinaryImportEntry* imports, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        swapGuidParts(imports[i].partitionGuid);
        swapGuidParts(imports[i].instanceGuid);
    }
}

void swapFieldDescriptors(BinaryFieldDescriptor* fields, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        BinaryFieldDescriptor& f = fields[i];
        swap32(f.nameHash);
        swap16(f.flags);
        swap16(f.typeIndex);
        swap32(f.offset);
        swap32(f.mappingSlot);
    }
}

void swapTypeDescriptors(BinaryTypeDescriptor* types, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        BinaryTypeDescriptor& t = types[i];
        swap32(t.nameHash);
        swap32(t.firstField);
        swap16(t.flags);
        swap16(t.instanceSize);
        swap16(t.runtimeSize);
    }
}

void swapInstanceGroups(BinaryInstanceGroup* groups, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        swap32(groups[i].internalCount);
        swap32(groups[i].exportCount);
        swap32(groups[i].typeIndex);
    }
}

void swapArrayEntries(BinaryArrayEntry* arrays, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        swap32(arrays[i].offset);
        swap32(arrays[i].elementCount);
        swap32(arrays[i].typeIndex);
    }
}

FieldListCache& FieldListCache::instance()
{
    static FieldListCache s_cache;
    return s_cache;
}

void* FieldListCache::take(uint32_t size)
{
    if (m_blocks.blockSize() == 0)
        m_blocks.init(16384, nullptr);
    return m_blocks.alloc(size, 4);
}

FieldList* FieldListCache::build(const TypeInfo* type)
{
    const uint32_t kind = type->getKind();
    const bool addSuper = kind == Code_Class && !static_cast<const ClassInfo*>(type)->isRoot();
    const uint32_t count = type->fieldCount() + (addSuper ? 1 : 0);
    if (count > 0xFFFF)
        return nullptr;
    auto* list = static_cast<FieldList*>(take(sizeof(FieldList)));
    auto* entries = static_cast<RuntimeFieldEntry*>(
        count ? take(count * uint32_t(sizeof(RuntimeFieldEntry))) : nullptr);
    if (!list || (count && !entries))
        return nullptr;
    uint32_t n = 0;
    if (kind == Code_Enum)
    {
        const EnumValueData* values = static_cast<const EnumTypeInfo*>(type)->values();
        for (uint32_t i = 0; values && i < type->fieldCount(); ++i)
            entries[n++] = {uint32_t(values[i].value), fieldNameHash(values[i].name)};
    }
    else
    {
        if (addSuper)
            entries[n++] = {0, kSuperFieldHash};
        const FieldInfoData* records =
            kind == Code_Class ? static_cast<const ClassInfo*>(type)->fieldRecords()
                               : static_cast<const ValueTypeInfo*>(type)->fieldRecords();
        for (uint32_t i = 0; records && i < type->fieldCount(); ++i)
            entries[n++] = {records[i].offset, fieldNameHash(records[i].name)};
    }
    *list = FieldList{type->getName(), 0, entries, uint16_t(n)};
    return list;
}

const FieldList* FieldListCache::get(const TypeInfo* type)
{
    if (!type)
        return nullptr;
    const uint32_t kind = type->getKind();
    if (kind != Code_Class && kind != Code_ValueType && kind != Code_Enum)
        return nullptr;
    const uint32_t id = type->getRuntimeId();
    m_lock.lock();
    if (id >= m_lists.size())
        m_lists.resize(std::max(id + 1, runtimeIdCount() + 1));
    FieldList*& slot = m_lists[id];
    if (!slot)
        slot = build(type);
    FieldList* list = slot;
    m_lock.unlock();
    return list;
}

void matchStoredFields(BinaryFieldDescriptor* fields, uint32_t fieldCount,
                       const RuntimeFieldEntry* runtime, uint32_t runtimeCount)
{
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < fieldCount; ++i)
    {
        fields[i].mappingSlot = kUnmappedField;
        for (uint32_t step = 0; step < runtimeCount; ++step)
        {
            const uint32_t j = (cursor + step) % runtimeCount;
            if (runtime[j].nameHash == fields[i].nameHash)
            {
                fields[i].mappingSlot = runtime[j].offset;
                cursor = j + 1 == runtimeCount ? 0 : j + 1;
                break;
            }
        }
    }
}

BinaryPartitionReader::BinaryPartitionReader(Database* database, DatabasePartition* partition)
    : m_database(database), m_partition(partition)
{
}

BinaryPartitionReader::~BinaryPartitionReader()
{
    discardObjects();
}

bool BinaryPartitionReader::fail()
{
    m_failed = true;
    // Fields of objects that are going must not be written by a later binding.
    if (m_partition)
        m_database->forgetWaitingFieldsOf(m_partition);
    discardObjects();
    return false;
}

void BinaryPartitionReader::discardObjects()
{
    if (m_objectsBuilt)
    {
        // Every object holds our count while the references between them are cleared, so no
        // release in between destroys one early; the last release runs each destructor.
        const uint32_t count = instanceCount();
        for (uint32_t i = 0; i < count; ++i)
            instanceAt(i)->addRef();
        for (uint32_t i = 0; i < count; ++i)
            ClassInfo::clearObjectReferences(instanceAt(i), instanceAt(i)->getType());
        for (uint32_t i = 0; i < count; ++i)
            instanceAt(i)->release();
        m_objectsBuilt = false;
    }
    if (m_block)
        m_database->allocator()->free(m_block);
    m_block = nullptr;
    m_instances.resize(0);
}

bool BinaryPartitionReader::gather(Array<uint8_t>& copy, const uint8_t*& cursor, const uint8_t* end,
                                   uint32_t total)
{
    uint32_t& have = (&copy == &m_payloadCopy) ? m_payloadHave : m_metaHave;
    const uint32_t take = uint32_t(std::min<size_t>(size_t(end - cursor), total - have));
    if (have + take > copy.size())
    {
        // Grows by doubling, never past what the header announced.
        uint64_t grown = std::max<uint64_t>(uint64_t(copy.size()) * 2, have + take);
        copy.resize(uint32_t(std::min<uint64_t>(grown, total)));
    }
    if (take)
        std::memcpy(copy.data() + have, cursor, take);
    have += take;
    cursor += take;
    return have == total;
}

bool BinaryPartitionReader::feed(const void* data, uint32_t size)
{
    if (m_failed)
        return false;
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    const uint8_t* end = cursor ? cursor + size : cursor;
    // Each state that needs input returns when the chunk is used up; the others run on.
    for (;;)
    {
        switch (m_state)
        {
        case State_Header:
        {
            const uint32_t take =
                uint32_t(std::min<size_t>(size_t(end - cursor), 80 - m_headerBytes));
            const bool wholeChunk = m_headerBytes == 0 && cursor == data;
            if (take == 0)
                return true;
            std::memcpy(reinterpret_cast<uint8_t*>(&m_header) + m_headerBytes, cursor, take);
            m_headerBytes += take;
            cursor += take;
            if (m_headerBytes < 80)
                return true;
            if (m_header.magic == kBinaryPartitionMagicSwapped)
            {
                m_swap = true;
                swapHeader(m_header);
            }
            else if (m_header.magic != kBinaryPartitionMagic)
                return fail();
            if (m_header.metaSize < 80 || m_header.metaSize > kMaxMetaSize ||
                m_header.payloadSize > kMaxPayloadSize ||
                m_header.stringTableSize > m_header.payloadSize)
                return fail();
            m_inPlace = wholeChunk && uint64_t(m_header.metaSize) + m_header.payloadSize == size;
            // The header stays the first 80 bytes of the metadata copy.
            m_metaHave = 0;
            const uint8_t* headerBytes = reinterpret_cast<const uint8_t*>(&m_header);
            gather(m_metaCopy, headerBytes, headerBytes + 80, m_header.metaSize);
            if (m_partition)
                m_database->setPartitionGuid(m_partition, m_header.partitionGuid);
            m_state = State_Metadata;
            break;
        }
        case State_Metadata:
            if (cursor == end && m_metaHave < m_header.metaSize)
                return true;
            if (!gather(m_metaCopy, cursor, end, m_header.metaSize))
                return true;
            m_state = State_Tables;
            break;
        case State_Tables:
            if (!readTables())
                return fail();
            resolveImports();
            m_state = State_Layout;
            break;
        case State_Layout:
            if (!mapTypes() || !layout())
                return fail();
            m_state = State_Payload;
            break;
        case State_Payload:
            if (m_inPlace)
            {
                m_payload = cursor;
                cursor += m_header.payloadSize;
            }
            else
            {
                if (cursor == end && m_payloadHave < m_header.payloadSize)
                    return true;
                if (!gather(m_payloadCopy, cursor, end, m_header.payloadSize))
                    return true;
                m_payload = m_payloadCopy.data();
            }
            m_state = State_PayloadSplit;
            break;
        case State_PayloadSplit:
            m_instanceData = m_payload + m_header.stringTableSize;
            m_instanceDataSize = m_header.payloadSize - m_header.stringTableSize;
            // The objects are built at once: an in-place payload lives only as long as this
            // chunk.
            m_state = State_Objects;
            break;
        case State_Objects:
            if (!readObjects())
                return fail();
            m_state = State_Done;
            return true;
        case State_Done:
        default:
            return true;
        }
    }
}

bool BinaryPartitionReader::finish()
{
    if (!m_failed && m_state != State_Done)
        feed(nullptr, 0);
    if (m_failed || m_state != State_Done)
        return fail();
    if (!m_partition)
        return true;
    DataContainer* primary = nullptr;
    for (uint32_t i = 0; i < instanceCount(); ++i)
    {
        DataContainer* object = instanceAt(i);
        const Guid* guid = object->getInstanceGuid();
        if (!primary && guid && *guid == m_header.primaryInstanceGuid)
            primary = object;
    }
    m_partition->addInstances(m_instances.data() + 1, instanceCount());
    if (primary)
        m_partition->setPrimaryInstance(primary);
    m_partition->adoptDataBlock(m_block);
    m_block = nullptr;
    m_objectsBuilt = false;
    m_instances.resize(0);
    return true;
}

bool BinaryPartitionReader::readTables()
{
    const BinaryPartitionHeader& h = m_header;
    uint64_t at = 80;
    const uint64_t importsAt = at;
    at += uint64_t(h.importCount) * sizeof(BinaryImportEntry);
    const uint64_t stringsAt = at;
    at += h.typeStringTableSize;
    const uint64_t fieldsAt = at;
    at += uint64_t(h.fieldDescriptorCount) * sizeof(BinaryFieldDescriptor);
    const uint64_t typesAt = at;
    at += uint64_t(h.typeDescriptorCount) * sizeof(BinaryTypeDescriptor);
    const uint64_t groupsAt = at;
    at += alignUp(uint64_t(h.typeCount) * sizeof(BinaryInstanceGroup), 16);
    const uint64_t arraysAt = at;
    at += uint64_t(h.arrayCount) * sizeof(BinaryArrayEntry);
    if (at > h.metaSize)
        return false;

    // The tables are read in place after one copy into word-aligned memory (the type-name
    // strings before them may end at any byte).
    const uint8_t* meta = m_metaCopy.data();
    const uint64_t importBytes = stringsAt - importsAt;
    const uint64_t tableBytes = at - fieldsAt;
    m_tableCopy.resize(uint32_t((importBytes + tableBytes) / 4));
    uint8_t* tables = reinterpret_cast<uint8_t*>(m_tableCopy.data());
    std::memcpy(tables, meta + importsAt, size_t(importBytes));
    std::memcpy(tables + importBytes, meta + fieldsAt, size_t(tableBytes));
    m_imports = reinterpret_cast<BinaryImportEntry*>(tables);
    m_typeStrings = reinterpret_cast<const char*>(meta + stringsAt);
    m_fields = reinterpret_cast<BinaryFieldDescriptor*>(tables + importBytes);
    m_types = reinterpret_cast<BinaryTypeDescriptor*>(tables + importBytes + (typesAt - fieldsAt));
    m_groups = reinterpret_cast<BinaryInstanceGroup*>(tables + importBytes + (groupsAt - fieldsAt));
    m_arrays = reinterpret_cast<BinaryArrayEntry*>(tables + importBytes + (arraysAt - fieldsAt));

    if (m_swap)
    {
        swapImports(m_imports, h.importCount);
        swapFieldDescriptors(m_fields, h.fieldDescriptorCount);
        swapTypeDescriptors(m_types, h.typeDescriptorCount);
        swapInstanceGroups(m_groups, h.typeCount);
        swapArrayEntries(m_arrays, h.arrayCount);
    }

    for (uint32_t i = 0; i < h.typeDescriptorCount; ++i)
        if (uint64_t(m_types[i].firstField) + m_types[i].fieldCount > h.fieldDescriptorCount)
            return false;
    for (uint32_t i = 0; i < h.typeCount; ++i)
        if (m_groups[i].typeIndex >= h.typeDescriptorCount)
            return false;
    for (uint32_t i = 0; i < h.arrayCount; ++i)
        if (m_arrays[i].typeIndex >= h.typeDescriptorCount ||
            m_types[m_arrays[i].typeIndex].fieldCount == 0)
            return false;
    for (uint32_t i = 0; i < h.fieldDescriptorCount; ++i)
    {
        const uint32_t code = codeOf(m_fields[i].flags);
        if ((code == Code_Void || code == Code_ValueType) &&
            m_fields[i].typeIndex >= h.typeDescriptorCount)
            return false;
    }
    return true;
}

void BinaryPartitionReader::resolveImports()
{
    m_importTargets.resize(m_header.importCount);
    for (uint32_t i = 0; i < m_header.importCount; ++i)
    {
        m_importTargets[i] = nullptr;
        if (DatabasePartition* partition =
                m_database->findPartitionByGuid(m_imports[i].partitionGuid, true))
            m_importTargets[i] = partition->findInstanceByGuid(m_imports[i].instanceGuid);
    }
}

bool BinaryPartitionReader::mapTypes()
{
    const uint32_t typeCount = m_header.typeDescriptorCount;
    m_runtimeTypes.resize(typeCount);
    m_fieldInfos.resize(m_header.fieldDescriptorCount);
    for (uint32_t i = 0; i < m_header.fieldDescriptorCount; ++i)
        m_fieldInfos[i] = nullptr;
    // The run-time type each field descriptor was mapped for: descriptors whose field ranges
    // overlap must agree on it, or offsets of one type would be written into objects of another.
    Array<TypeInfo*> mappedFor;
    mappedFor.resize(m_header.fieldDescriptorCount);
    Array<RuntimeFieldEntry> entries;
    Array<const FieldInfoData*> infos;
    for (uint32_t t = 0; t < typeCount; ++t)
    {
        BinaryTypeDescriptor& stored = m_types[t];
        m_runtimeTypes[t] = nullptr;
        const uint32_t code = codeOf(stored.flags);
        if (code != Code_ValueType && code != Code_Class && code != Code_Enum)
            continue;
        TypeInfo* type = TypeInfo::findByNameHash(stored.nameHash);
        if (type && type->getKind() != code)
            type = nullptr;
        if (code == Code_ValueType)
            stored.runtimeSize = type ? uint16_t(type->getSize()) : 0;
        m_runtimeTypes[t] = type;
        BinaryFieldDescriptor* fields = m_fields + stored.firstField;
        if (!type || code == Code_Enum)
        {
            for (uint32_t f = 0; f < stored.fieldCount; ++f)
                fields[f].mappingSlot = kUnmappedField;
            continue;
        }
        for (uint32_t f = 0; f < stored.fieldCount; ++f)
        {
            TypeInfo*& owner = mappedFor[stored.firstField + f];
            if (owner && owner != type)
                return false;
            owner = type;
        }
        // The run-time list: the type's field-hash table with positions into infos in place of
        // offsets, matched and then turned into offsets.
        const FieldList* list = FieldListCache::instance().get(type);
        if (!list)
            return false;
        const FieldInfoData* records = code == Code_Class
                                           ? static_cast<ClassInfo*>(type)->fieldRecords()
                                           : static_cast<ValueTypeInfo*>(type)->fieldRecords();
        const uint32_t shift = list->count - type->fieldCount(); // the "$" entry
        entries.resize(list->count);
        infos.resize(list->count);
        for (uint32_t k = 0; k < list->count; ++k)
        {
            entries[k] = {k, list->entries[k].nameHash};
            infos[k] = k < shift ? nullptr : &records[k - shift];
        }
        matchStoredFields(fields, stored.fieldCount, entries.data(), entries.size());
        for (uint32_t f = 0; f < stored.fieldCount; ++f)
        {
            BinaryFieldDescriptor& field = fields[f];
            if (field.mappingSlot == kUnmappedField)
                continue;
            const FieldInfoData* info = infos[field.mappingSlot];
            const uint32_t fieldCode = codeOf(field.flags);
            bool usable;
            if (!info)
            {
                // The inherited part: only an ancestor's stored fields may be read into it.
                usable = fieldCode == Code_Void && field.typeIndex < typeCount &&
                         codeOf(m_types[field.typeIndex].flags) == Code_Class;
                if (usable)
                {
                    TypeInfo* super = TypeInfo::findByNameHash(m_types[field.typeIndex].nameHash);
                    usable = super && super->getKind() == Code_Class && type->isKindOf(super);
                }
            }
            else
                usable = info->type && info->type->getKind() == fieldCode;
            field.mappingSlot = usable ? (info ? info->offset : 0u) : kUnmappedField;
            m_fieldInfos[stored.firstField + f] = usable ? info : nullptr;
        }
    }
    return true;
}

bool BinaryPartitionReader::layout()
{
    uint64_t position = 0;
    uint64_t recordBytes = 0;
    uint64_t objects = 0;
    for (uint32_t g = 0; g < m_header.typeCount; ++g)
    {
        const BinaryInstanceGroup& group = m_groups[g];
        TypeInfo* type = m_runtimeTypes[group.typeIndex];
        // Objects of a class the registry does not know cannot be laid out: the file is
        // refused.
        if (!type || type->getKind() != Code_Class)
            return false;
        ClassInfo* classType = static_cast<ClassInfo*>(type);
        const uint32_t alignment = classType->getAlignment();
        if (!classType->getDefaultInstance() || alignment == 0 || alignment > 16 ||
            classType->getSize() < sizeof(DataContainer))
            return false;
        // Objects are byte copies of the default object: a class whose default owns texts,
        // arrays or references would have them freed once per copy, so the file is refused.
        uint32_t fieldCount = 0;
        const FieldInfo* const* fields = classType->getAllFields(fieldCount);
        if (fieldsOwnMemory(fields, fieldCount,
                            reinterpret_cast<const uint8_t*>(classType->getDefaultInstance()), 0))
            return false;
        const uint64_t count = uint64_t(group.exportCount) + group.internalCount;
        position = alignUp(position, alignment) + count * classType->getSize() +
                   uint64_t(16) * group.exportCount;
        recordBytes +=
            count * m_types[group.typeIndex].instanceSize + uint64_t(16) * group.exportCount;
        objects += count;
        if (position > kMaxPayloadSize * uint64_t(4) || recordBytes > m_header.payloadSize)
            return false;
    }
    if (recordBytes > uint64_t(m_header.payloadSize) - m_header.stringTableSize ||
        objects >= 0x7FFFFFFF)
        return false;

    position = alignUp(position, 16);
    m_arrayStarts.resize(m_header.arrayCount);
    const uint64_t instanceDataSize = uint64_t(m_header.payloadSize) - m_header.stringTableSize;
    for (uint32_t a = 0; a < m_header.arrayCount; ++a)
    {
        const BinaryArrayEntry& entry = m_arrays[a];
        const BinaryFieldDescriptor& element = m_fields[m_types[entry.typeIndex].firstField];
        const uint32_t code = codeOf(element.flags);
        uint32_t size = storedSize(code);
        uint32_t fileSize = size;
        uint32_t alignment = storedAlignment(code);
        if (code == Code_Class || code == Code_CString || code == Code_Array)
        {
            // Pointer-sized in memory.
            size = sizeof(void*);
            alignment = alignof(void*);
        }
        else if (code == Code_ValueType)
        {
            if (element.typeIndex >= m_header.typeDescriptorCount)
                return false;
            const BinaryTypeDescriptor& valueType = m_types[element.typeIndex];
            size = valueType.runtimeSize;
            fileSize = valueType.instanceSize;
            alignment = valueType.alignment;
            if (alignment > 16 || (alignment & (alignment - 1)) != 0)
                return false;
        }
        if (alignment == 0)
            alignment = 1;
        if (uint64_t(m_header.arrayOffset) + entry.offset +
                uint64_t(fileSize) * entry.elementCount >
            instanceDataSize)
            return false;
        position = alignUp(position + 4, alignment);
        m_arrayStarts[a] = uint32_t(position);
        position += uint64_t(size) * entry.elementCount;
        if (position > kMaxPayloadSize * uint64_t(4))
            return false;
    }
    const uint64_t blockSize = position + m_header.stringTableSize;
    if (blockSize > kMaxPayloadSize * uint64_t(4))
        return false;
    m_stringsAt = uint32_t(position);
    m_blockSize = uint32_t(blockSize);
    m_block =
        static_cast<uint8_t*>(m_database->allocator()->alloc(m_blockSize ? m_blockSize : 16, 16));
    if (!m_block)
        return false;
    std::memset(m_block, 0, m_blockSize);
    return true;
}

bool BinaryPartitionReader::readObjects()
{
    if (m_header.stringTableSize && m_payload[m_header.stringTableSize - 1] != 0)
        return false;
    std::memcpy(m_block + m_stringsAt, m_payload, m_header.stringTableSize);

    // First pass: every object is a copy of its default object with its flags and GUID.
    uint64_t objects = 0;
    for (uint32_t g = 0; g < m_header.typeCount; ++g)
        objects += uint64_t(m_groups[g].exportCount) + m_groups[g].internalCount;
    // Sized once: an engine array reallocates on every insertion.
    m_instances.resize(uint32_t(objects + 1));
    m_instances[0] = nullptr;
    uint32_t built = 1;
    uint8_t* position = m_block;
    const uint8_t* record = m_instanceData;
    for (uint32_t g = 0; g < m_header.typeCount; ++g)
    {
        const BinaryInstanceGroup& group = m_groups[g];
        ClassInfo* type = static_cast<ClassInfo*>(m_runtimeTypes[group.typeIndex]);
        const uint32_t size = type->getSize();
        const uint32_t recordSize = m_types[group.typeIndex].instanceSize;
        position = m_block + alignUp(uint64_t(position - m_block), type->getAlignment());
        for (uint32_t i = 0; i < group.exportCount + group.internalCount; ++i)
        {
            const bool exported = i < group.exportCount;
            if (exported)
            {
                Guid guid;
                std::memcpy(&guid, record, sizeof guid);
                if (m_swap)
                    swapGuidParts(guid);
                std::memcpy(position, &guid, sizeof guid);
                position += 16;
                record += 16;
            }
            std::memcpy(position, static_cast<const void*>(type->getDefaultInstance()), size);
            DataContainer* object = reinterpret_cast<DataContainer*>(position);
            object->resetCountAndFlags(exported ? uint16_t(0x3100) : uint16_t(0x2000));
            m_instances[built++] = object;
            position += size;
            record += recordSize;
        }
    }
    m_objectsBuilt = true;
    // The laid-out arrays first: array fields copy them into their own storage.
    if (!readArrays())
        return false;

    // Second pass: the stored fields.
    record = m_instanceData;
    uint32_t index = 1;
    for (uint32_t g = 0; g < m_header.typeCount; ++g)
    {
        const BinaryInstanceGroup& group = m_groups[g];
        const uint32_t recordSize = m_types[group.typeIndex].instanceSize;
        for (uint32_t i = 0; i < group.exportCount + group.internalCount; ++i)
        {
            if (i < group.exportCount)
                record += 16;
            if (!readRecord(group.typeIndex, record, recordSize,
                            reinterpret_cast<uint8_t*>(m_instances[index++]), 0))
                return false;
            record += recordSize;
        }
    }
    return true;
}

bool BinaryPartitionReader::readRecord(uint32_t typeIndex, const uint8_t* record,
                                       uint32_t recordSize, uint8_t* object, uint32_t depth)
{
    if (depth > kMaxDepth)
        return false;
    const BinaryTypeDescriptor& type = m_types[typeIndex];
    for (uint32_t f = 0; f < type.fieldCount; ++f)
    {
        const uint32_t fieldIndex = type.firstField + f;
        const BinaryFieldDescriptor& field = m_fields[fieldIndex];
        if (field.mappingSlot == kUnmappedField)
            continue;
        const uint32_t code = codeOf(field.flags);
        if (code == Code_Void)
        {
            if (!readRecord(field.typeIndex, record, recordSize, object, depth + 1))
                return false;
            continue;
        }
        uint32_t size = storedSize(code);
        if (code == Code_ValueType)
            size = m_types[field.typeIndex].instanceSize;
        if (uint64_t(field.offset) + size > recordSize)
            return false;
        if (!readValue(field, m_fieldInfos[fieldIndex], record + field.offset,
                       object + field.mappingSlot, depth))
            return false;
    }
    return true;
}

bool BinaryPartitionReader::readReference(int32_t value, uintptr_t* destination, void* field)
{
    DataContainer* target = nullptr;
    if (value >= 0)
    {
        if (uint32_t(value) >= m_instances.size())
            return false;
        target = m_instances[uint32_t(value)];
    }
    else
    {
        const uint32_t import = uint32_t(value) & 0x7FFFFFFFu;
        if (import >= m_header.importCount)
            return false;
        target = m_importTargets[import];
        if (!target)
        {
            *destination = 0;
            if (m_partition)
                if (const uintptr_t record = m_database->createDeferredReference(
                        "nopathavailable", m_imports[import].partitionGuid,
                        m_imports[import].instanceGuid, static_cast<uintptr_t*>(field),
                        m_partition))
                    *destination = record | 1u;
            return true;
        }
    }
    *destination = reinterpret_cast<uintptr_t>(target);
    return true;
}

bool BinaryPartitionReader::readValue(const BinaryFieldDescriptor& field,
                                      const FieldInfoData* runtime, const uint8_t* source,
                                      uint8_t* destination, uint32_t depth)
{
    const uint32_t code = codeOf(field.flags);
    if (!runtime)
        return true;
    switch (code)
    {
    case Code_ValueType:
    {
        TypeInfo* valueType = m_runtimeTypes[field.typeIndex];
        if (!valueType || runtime->type != valueType)
            return true;
        return readValueType(field.typeIndex, source, destination, depth);
    }
    case Code_CString:
    {
        uint32_t offset;
        std::memcpy(&offset, source, 4);
        if (m_swap)
            swap32(offset);
        if (offset >= m_header.stringTableSize)
            return false;
        // The text is copied into the field's own storage: a pointer into the block would be
        // freed by address by the object's destructor.
        reinterpret_cast<CString*>(destination)
            ->assign(reinterpret_cast<const char*>(m_block + m_stringsAt + offset));
        return true;
    }
    case Code_Array:
    {
        uint32_t index;
        std::memcpy(&index, source, 4);
        if (m_swap)
            swap32(index);
        if (index >= m_header.arrayCount)
            return false;
        return fillArray(static_cast<ArrayTypeInfo*>(runtime->type), destination, index, depth);
    }
    case Code_Class:
    {
        int32_t value;
        std::memcpy(&value, source, 4);
        if (m_swap)
            value = int32_t(__builtin_bswap32(uint32_t(value)));
        uintptr_t stored = 0;
        if (!readReference(value, &stored, destination))
            return false;
        if (stored && !(stored & 1))
        {
            DataContainer* object = reinterpret_cast<DataContainer*>(stored);
            // A reference to an object of another class than the field holds is not stored.
            if (!static_cast<ClassInfo*>(runtime->type)->isInstance(object))
                stored = 0;
            else
                object->addRef();
        }
        std::memcpy(destination, &stored, sizeof stored);
        return true;
    }
    case Code_Enum:
        if (runtime->type->getSize() == 4)
            copyValues(destination, source, 4, 1, code, m_swap);
        return true;
    default:
        if (code >= Code_Bool && code <= Code_Sha1 && runtime->type->getSize() == storedSize(code))
            copyValues(destination, source, storedSize(code), 1, code, m_swap);
        // Engine texts ("String", "file") and the codes the format leaves unread keep their
        // default values.
        return true;
    }
}

bool BinaryPartitionReader::readValueType(uint32_t typeIndex, const uint8_t* source,
                                          uint8_t* destination, uint32_t depth)
{
    TypeInfo* valueType = m_runtimeTypes[typeIndex];
    const BinaryTypeDescriptor& stored = m_types[typeIndex];
    // Value types holding texts, arrays or references are never byte copies: their default goes
    // through the type's own copy, so nothing is owned twice.
    const bool bytes = copiedByBytes(valueType, 0);
    if (bytes && !m_swap && (stored.flags & kBinaryTypeImmutableLayout) &&
        stored.instanceSize == valueType->getSize())
    {
        std::memcpy(destination, source, stored.instanceSize);
        return true;
    }
    if (const void* defaults = static_cast<ValueTypeInfo*>(valueType)->getDefaultValue())
    {
        if (bytes)
            std::memcpy(destination, defaults, valueType->getSize());
        else
        {
            const uint32_t shared = 1;
            TypeInfo::copyValue(valueType, destination, defaults, &shared);
        }
    }
    return readRecord(typeIndex, source, stored.instanceSize, destination, depth + 1);
}

bool BinaryPartitionReader::fillArray(ArrayTypeInfo* type, uint8_t* field, uint32_t index,
                                      uint32_t depth)
{
    const BinaryArrayEntry& entry = m_arrays[index];
    const BinaryFieldDescriptor& element = m_fields[m_types[entry.typeIndex].firstField];
    const uint32_t code = codeOf(element.flags);
    TypeInfo* elementType = type->getElementType();
    const uint32_t count = entry.elementCount;
    // An element type the run-time array does not hold leaves the array as it was.
    if (!elementType || count == 0)
        return true;
    const uint32_t kind = elementType->getKind();
    const uint8_t* laidOut = m_block + m_arrayStarts[index];
    const uint32_t stride = type->elementStride();
    if ((code >= Code_Bool && code <= Code_Sha1) || code == Code_Enum)
    {
        const uint32_t size = code == Code_Enum ? 4u : storedSize(code);
        if (kind != code || elementType->getSize() != size || stride != size)
            return true;
        type->resize(field, count);
        std::memcpy(type->data(field), laidOut, size_t(size) * count);
    }
    else if (code == Code_CString)
    {
        if (kind != Code_CString)
            return true;
        type->resize(field, count);
        uint8_t* elements = static_cast<uint8_t*>(type->data(field));
        for (uint32_t i = 0; i < count; ++i)
        {
            const char* text;
            std::memcpy(&text, laidOut + sizeof(void*) * size_t(i), sizeof text);
            reinterpret_cast<CString*>(elements + size_t(stride) * i)->assign(text);
        }
    }
    else if (code == Code_Class)
    {
        if (kind != Code_Class)
            return true;
        type->resize(field, count);
        uint8_t* elements = static_cast<uint8_t*>(type->data(field));
        for (uint32_t i = 0; i < count; ++i)
        {
            DataContainer* object;
            std::memcpy(&object, laidOut + sizeof(void*) * size_t(i), sizeof object);
            // Elements of another class than the array holds are left null.
            if (!object || !static_cast<ClassInfo*>(elementType)->isInstance(object))
                continue;
            object->addRef();
            std::memcpy(elements + size_t(stride) * i, &object, sizeof object);
        }
    }
    else if (code == Code_ValueType)
    {
        if (element.typeIndex >= m_header.typeDescriptorCount ||
            m_runtimeTypes[element.typeIndex] != elementType)
            return true;
        // Field by field from the file, each element starting from the type's default.
        const uint32_t fileSize = m_types[element.typeIndex].instanceSize;
        const uint8_t* source = m_instanceData + m_header.arrayOffset + entry.offset;
        type->resize(field, count);
        uint8_t* elements = static_cast<uint8_t*>(type->data(field));
        for (uint32_t i = 0; i < count; ++i)
            if (!readValueType(element.typeIndex, source + size_t(fileSize) * i,
                               elements + size_t(stride) * i, depth + 1))
                return false;
    }
    return true;
}

bool BinaryPartitionReader::readArrays()
{
    for (uint32_t a = 0; a < m_header.arrayCount; ++a)
    {
        const BinaryArrayEntry& entry = m_arrays[a];
        const BinaryFieldDescriptor& element = m_fields[m_types[entry.typeIndex].firstField];
        const uint32_t code = codeOf(element.flags);
        uint8_t* destination = m_block + m_arrayStarts[a];
        std::memcpy(destination - 4, &entry.elementCount, 4);
        const uint8_t* source = m_instanceData + m_header.arrayOffset + entry.offset;
        const uint32_t count = entry.elementCount;
        if (code >= Code_Bool && code <= Code_Sha1)
            copyValues(destination, source, storedSize(code), count, code, m_swap);
        else if (code == Code_Enum)
            copyValues(destination, source, 4, count, code, m_swap);
        else if (code == Code_CString)
            for (uint32_t i = 0; i < count; ++i)
            {
                uint32_t offset;
                std::memcpy(&offset, source + 4 * size_t(i), 4);
                if (m_swap)
                    swap32(offset);
                if (offset >= m_header.stringTableSize)
                    return false;
                const char* text = reinterpret_cast<const char*>(m_block + m_stringsAt + offset);
                std::memcpy(destination + sizeof(void*) * size_t(i), &text, sizeof text);
            }
        else if (code == Code_Class)
            for (uint32_t i = 0; i < count; ++i)
            {
                // Elements of a block array hold no count: nothing releases them.
                int32_t value;
                std::memcpy(&value, source + 4 * size_t(i), 4);
                if (m_swap)
                    value = int32_t(__builtin_bswap32(uint32_t(value)));
                uintptr_t stored = 0;
                if (value >= 0)
                {
                    if (uint32_t(value) >= m_instances.size())
                        return false;
                    stored = reinterpret_cast<uintptr_t>(m_instances[uint32_t(value)]);
                }
                else
                {
                    const uint32_t import = uint32_t(value) & 0x7FFFFFFFu;
                    if (import >= m_header.importCount)
                        return false;
                    stored = reinterpret_cast<uintptr_t>(m_importTargets[import]);
                }
                std::memcpy(destination + sizeof(void*) * size_t(i), &stored, sizeof stored);
            }
        else if (code == Code_ValueType && !m_swap &&
                 (m_types[element.typeIndex].flags & kBinaryTypeImmutableLayout) &&
                 m_types[element.typeIndex].instanceSize == m_types[element.typeIndex].runtimeSize)
            std::memcpy(destination, source,
                        size_t(m_types[element.typeIndex].instanceSize) * count);
    }
    return true;
}

void* BinaryPartitionReader::arrayAt(uint32_t index) const
{
    if (!m_block || index >= m_arrayStarts.size())
        return nullptr;
    return m_block + m_arrayStarts[index];
}

const char* BinaryPartitionReader::typeNameForHash(uint32_t hash)
{
    if (!m_typeStrings)
        return nullptr;
    if (m_names.size() == 0)
    {
        const uint32_t size = m_header.typeStringTableSize;
        uint32_t start = 0;
        for (uint32_t i = 0; i < size; ++i)
            if (m_typeStrings[i] == 0)
            {
                m_nameHashes.pushBack(fieldNameHash(m_typeStrings + start));
                m_names.pushBack(m_typeStrings + start);
                start = i + 1;
            }
    }
    for (uint32_t i = 0; i < m_names.size(); ++i)
        if (m_nameHashes[i] == hash)
            return m_names[i];
    return nullptr;
}

} // namespace km
