// The binary partition reader: turns a compiled partition file, fed in chunks of any size, into
// live reflected objects in one memory block owned by the target partition.
//
// The file is a metadata section (an 80-byte header and the import, type-name, field, type,
// instance-group and array tables) followed by the payload (value strings, instance records,
// array data), all in the writer's byte order; the first word tells which. The reader copies
// the metadata (its tables are swapped and annotated in place), reads the payload in place when
// the whole file arrives in one chunk, and otherwise gathers it. Every count, offset and index
// is checked against the section it points into before use: a file that does not fit fails the
// load, leaves the partition without instances and frees the block.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdint>

namespace km
{

class ArrayTypeInfo;
class ClassInfo;
class DataContainer;
class Database;
class DatabasePartition;
class TypeInfo;
struct FieldInfoData;

constexpr uint32_t kBinaryPartitionMagic = 0x0A7E5B93u;
constexpr uint32_t kBinaryPartitionMagicSwapped = 0x935B7E0Au;

// The records of the file, byte for byte.
struct BinaryPartitionHeader
{
    uint32_t magic;
    uint32_t metaSize;
    uint32_t payloadSize;
    uint32_t importCount;
    uint32_t unnamed;
    uint32_t typeCount;
    uint32_t typeDescriptorCount;
    uint32_t fieldDescriptorCount;
    uint32_t typeStringTableSize;
    uint32_t stringTableSize;
    uint32_t arrayCount;
    uint32_t arrayOffset;
    Guid partitionGuid;
    Guid primaryInstanceGuid;
};
static_assert(sizeof(BinaryPartitionHeader) == 80);
static_assert(offsetof(BinaryPartitionHeader, partitionGuid) == 48);

struct BinaryFieldDescriptor
{
    uint32_t nameHash;
    uint16_t flags; // type code in bits 4 to 8
    uint16_t typeIndex;
    uint32_t offset;
    uint32_t mappingSlot; // run-time offset, or all bits set when the run-time type lacks it
};
static_assert(sizeof(BinaryFieldDescriptor) == 16);

struct BinaryTypeDescriptor
{
    uint32_t nameHash;
    uint32_t firstField;
    uint8_t fieldCount;
    uint8_t alignment;
    uint16_t flags;
    uint16_t instanceSize;
    uint16_t runtimeSize;
};
static_assert(sizeof(BinaryTypeDescriptor) == 16);

struct BinaryInstanceGroup
{
    uint32_t internalCount;
    uint32_t exportCount;
    uint32_t typeIndex;
};
static_assert(sizeof(BinaryInstanceGroup) == 12);

struct BinaryArrayEntry
{
    uint32_t offset;
    uint32_t elementCount;
    uint32_t typeIndex;
};
static_assert(sizeof(BinaryArrayEntry) == 12);

struct BinaryImportEntry
{
    Guid partitionGuid;
    Guid instanceGuid;
};
static_assert(sizeof(BinaryImportEntry) == 32);

constexpr uint16_t kBinaryTypeImmutableLayout = 0x4000;
constexpr uint32_t kUnmappedField = 0xFFFFFFFFu;

// A run-time field list entry: (offset or enumerator value, name hash).
struct RuntimeFieldEntry
{
    uint32_t offset;
    uint32_t nameHash;
};

// Byte-order conversion of the records of a file written in the other byte order, in place: 32-bit
// words reversed, 16-bit words swapped, single bytes left; a Guid as its 32-bit word and its two
// 16-bit words, its last eight bytes untouched. A count of zero does nothing.
void swapHeader(BinaryPartitionHeader& header);
void swapImports(BinaryImportEntry* imports, uint32_t count);
void swapFieldDescriptors(BinaryFieldDescriptor* fields, uint32_t count);
void swapTypeDescriptors(BinaryTypeDescriptor* types, uint32_t count);
void swapInstanceGroups(BinaryInstanceGroup* groups, uint32_t count);
void swapArrayEntries(BinaryArrayEntry* arrays, uint32_t count);

// The field-hash table of a reflected type.
struct FieldList
{
    const char* typeName;
    uint32_t zero;
    const RuntimeFieldEntry* entries;
    uint16_t count;
};

// One field-hash table per reflected type, built on its first request and kept for the life of
// the process (blocks of 16 KB, nothing freed), found by the type's run-time id: for a value
// type (field offset, field name hash) per field in record order; for a class the same over its
// own fields, preceded by (0, hash of "$") unless it is a root class ("$" names the super-class
// part of a stored object); for an enum (value, hash of the value's name) per value. The lock
// lets two readers ask at once.
class FieldListCache
{
public:
    static FieldListCache& instance();
    // Null for other kinds of type, or when no memory can be had.
    const FieldList* get(const TypeInfo* type);

private:
    FieldList* build(const TypeInfo* type);
    void* take(uint32_t size);

    CriticalSection m_lock{"FieldListCache"};
    BlockLinearAllocator m_blocks;
    Array<FieldList*> m_lists; // by run-time id
};

// Assigns each stored field its run-time offset by a cyclic search that starts after the last
// match, or kUnmappedField when no run-time field has its name hash.
void matchStoredFields(BinaryFieldDescriptor* fields, uint32_t fieldCount,
                       const RuntimeFieldEntry* runtime, uint32_t runtimeCount);

class BinaryPartitionReader
{
public:
    enum State : uint32_t
    {
        State_Header = 0,
        State_Metadata = 1,
        State_Tables = 2,
        State_Payload = 3,
        State_PayloadSplit = 4,
        State_Layout = 5,
        State_Objects = 6,
        State_Done = 7,
    };

    // The target partition may be null (the objects are then built and freed with the reader).
    BinaryPartitionReader(Database* database, DatabasePartition* partition);
    ~BinaryPartitionReader();
    BinaryPartitionReader(const BinaryPartitionReader&) = delete;
    BinaryPartitionReader& operator=(const BinaryPartitionReader&) = delete;

    // Consumes one chunk; a count of 0 advances through the states that need no input. False
    // once the file was refused (later calls then do nothing).
    bool feed(const void* data, uint32_t size);
    // Runs the remaining states and hands the block to the partition. False when the file was
    // refused or ended early; the partition then holds no instances.
    bool finish();

    uint32_t state() const { return m_state; }
    bool failed() const { return m_failed; }
    bool swapped() const { return m_swap; }
    const BinaryPartitionHeader& header() const { return m_header; }
    // The objects in file order (exported before internal within a group).
    uint32_t instanceCount() const { return m_instances.size() ? m_instances.size() - 1 : 0; }
    DataContainer* instanceAt(uint32_t index) const { return m_instances[index + 1]; }
    // The first element of array i in the block (its count is the word before it).
    void* arrayAt(uint32_t index) const;
    // The type or field name of a name hash from the type-name table, or null.
    const char* typeNameForHash(uint32_t hash);
    const uint8_t* block() const { return m_block; }

private:
    bool fail();
    bool gather(Array<uint8_t>& copy, const uint8_t*& cursor, const uint8_t* end, uint32_t total);
    bool readTables();
    void resolveImports();
    bool mapTypes();
    bool layout();
    bool readObjects();
    bool readRecord(uint32_t typeIndex, const uint8_t* record, uint32_t recordSize, uint8_t* object,
                    uint32_t depth);
    bool readValue(const BinaryFieldDescriptor& field, const FieldInfoData* runtime,
                   const uint8_t* source, uint8_t* destination, uint32_t depth);
    // A value-type value: its default, then its stored fields.
    bool readValueType(uint32_t typeIndex, const uint8_t* source, uint8_t* destination,
                       uint32_t depth);
    // Fills an engine array field with a copy of laid-out array index, through the array's own
    // allocation; elements of a type the field does not hold leave it unchanged.
    bool fillArray(ArrayTypeInfo* type, uint8_t* field, uint32_t index, uint32_t depth);
    // The value for a reference field; a missing import registers field as waiting.
    bool readReference(int32_t value, uintptr_t* destination, void* field);
    bool readArrays();
    void discardObjects();

    Database* m_database;
    DatabasePartition* m_partition;
    uint32_t m_state = State_Header;
    bool m_failed = false;
    bool m_swap = false;
    bool m_inPlace = false;
    BinaryPartitionHeader m_header{};
    uint32_t m_headerBytes = 0;

    Array<uint8_t> m_metaCopy;
    Array<uint8_t> m_payloadCopy;
    Array<uint32_t> m_tableCopy; // imports and the tables after the type-name strings
    uint32_t m_metaHave = 0;
    uint32_t m_payloadHave = 0;
    const uint8_t* m_payload = nullptr;
    const uint8_t* m_instanceData = nullptr;
    uint32_t m_instanceDataSize = 0;

    BinaryImportEntry* m_imports = nullptr;
    const char* m_typeStrings = nullptr;
    BinaryFieldDescriptor* m_fields = nullptr;
    BinaryTypeDescriptor* m_types = nullptr;
    BinaryInstanceGroup* m_groups = nullptr;
    BinaryArrayEntry* m_arrays = nullptr;

    Array<DataContainer*> m_importTargets;
    Array<DataContainer*> m_instances;
    Array<uint32_t> m_arrayStarts;
    Array<TypeInfo*> m_runtimeTypes;          // per type descriptor
    Array<const FieldInfoData*> m_fieldInfos; // per field descriptor, null when unmapped
    Array<uint32_t> m_nameHashes;
    Array<const char*> m_names;

    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    uint32_t m_stringsAt = 0;
    bool m_objectsBuilt = false;
};

} // namespace km
