// Deferred references: a reference field that points into a partition not loaded yet holds the
// address of an instance record's GUID with bit 0 set (real references are aligned, and 1 to 3
// are never deferred). When the partition arrives, its waiting fields are bound; dropping sets
// them to null. Each waiting field remembers the partition whose instance holds it, so a field
// of a partition that is cleared or removed is forgotten and never written.
//
// Rebinding: a reference that cannot be resolved may be bound to the stand-by target of the
// storage node's emergency binding for the expected type. The guard against rebinding inside a
// rebinding is per manager.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/XmlForm.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class DataContainer;
class Database;
class DatabasePartition;
class TypeInfo;

struct DeferredWaitingPartition;

// The record a deferred field points to; its GUID comes first, so the field's value without
// bit 0 is the record's address.
struct DeferredInstanceRecord
{
    Guid guid;
    DataContainer* instance;
    DeferredWaitingPartition* owner;
};

struct DeferredWaitingField
{
    uintptr_t* field;
    DatabasePartition* holder; // whose instance holds the field (may be null)
};

struct DeferredWaitingPartition
{
    Guid guid;
    String path;
    Array<DeferredWaitingField> fields;
    Array<DeferredInstanceRecord*> instances;
};

inline bool isDeferredReference(uintptr_t value)
{
    return (value & 1u) != 0 && value > 3;
}

inline DeferredInstanceRecord* deferredRecordOf(uintptr_t value)
{
    return reinterpret_cast<DeferredInstanceRecord*>(value & ~uintptr_t(1));
}

// Resolves the reference texts of a partition document being read (the reflection core hands
// every "ref" to resolve), and rebinds references that cannot be resolved to the storage node's
// emergency bindings. Made with the database alone it only rebinds.
class PartitionReferenceResolver : public ReferenceResolver
{
public:
    enum Option : uint32_t
    {
        Option_Sparse = 1u << 0,
        Option_Binary = 1u << 1,
    };

    explicit PartitionReferenceResolver(Database* database) : m_database(database) {}
    PartitionReferenceResolver(Database* database, DatabasePartition* partition, bool defer,
                               uint32_t options)
        : m_database(database), m_partition(partition), m_defer(defer), m_options(options)
    {
    }

    // "$n" (the n-th instance of the partition being read), "#", a GUID text, or a partition
    // name, "/" and "#" or a GUID text; a "partitionGuid" attribute names the partition before
    // the name does. Answers ReferenceResolve_Resolved (the slot holds the instance with one
    // reference), ReferenceResolve_Handled (the slot holds a deferred reference) or
    // ReferenceResolve_Failed (reported; the slot holds the rebinding's result, one reference).
    int32_t resolve(DataContainer** slot, const ReferenceInfo& info) override;

    // "$n" counts in this list (the document's instances in order) instead of the partition's.
    void setDocumentOrder(const Array<DataContainer*>* order) { m_order = order; }

    // The emergency binding's target for the expected type (the first binding whose type the
    // expected type is kind of), or null; message tells what happened.
    DataContainer* rebind(const TypeInfo* expectedType, String& message);

protected:
    // The cross-partition resolution of a target text ("partition/#" or "partition/<guid>").
    virtual DataContainer* resolveTarget(const char* target, const TypeInfo* type);

    Database* m_database;
    DatabasePartition* m_partition = nullptr;
    bool m_defer = false;
    uint32_t m_options = 0;
    const Array<DataContainer*>* m_order = nullptr;

private:
    int32_t fail(DataContainer** slot, const ReferenceInfo& info, const char* format,
                 const char* partitionName, const char* instanceText);
};

} // namespace km
