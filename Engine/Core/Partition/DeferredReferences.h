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

// Resolves a partition/instance target text at once (never deferred) for rebinding.
class ReferenceResolver
{
public:
    explicit ReferenceResolver(Database* database) : m_database(database) {}
    virtual ~ReferenceResolver() = default;

    // The emergency binding's target for the expected type (the first binding whose type the
    // expected type is kind of), or null; message tells what happened.
    DataContainer* rebind(const TypeInfo* expectedType, String& message);

protected:
    // The cross-partition resolution of a target text ("partition/#" or "partition/<guid>").
    virtual DataContainer* resolveTarget(const char* target, const TypeInfo* type);

    Database* m_database;
};

} // namespace km
