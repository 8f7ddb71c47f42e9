// Deferred references of a database: making, binding and dropping them, and rebinding to the
// emergency bindings of the storage node.
#include "Engine/Core/Partition/DeferredReferences.h"

#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Text/TextUtil.h"

#include <new>

namespace km
{

namespace
{
constexpr uint32_t kDeferredBlockSize = 4096;
const Guid s_primaryGuid{};
} // namespace

DeferredWaitingPartition* Database::findWaiting(const Guid& guid) const
{
    for (DeferredWaitingPartition* waiting : m_waiting)
        if (waiting->guid == guid)
            return waiting;
    return nullptr;
}

uintptr_t Database::createDeferredReference(const char* path, const Guid& partitionGuid,
                                            const Guid& instanceGuid, uintptr_t* field,
                                            DatabasePartition* holder)
{
    DatabaseLockScope scope(*m_manager);
    if (m_deferredBlocks.blockSize() == 0)
        m_deferredBlocks.init(kDeferredBlockSize, nullptr);
    DeferredWaitingPartition* waiting = findWaiting(partitionGuid);
    if (!waiting)
    {
        waiting = new (std::nothrow) DeferredWaitingPartition;
        if (!waiting)
            return 0;
        waiting->guid = partitionGuid;
        waiting->path.assignCString(path ? path : "");
        m_waiting.pushBack(waiting);
    }
    DeferredInstanceRecord* record = nullptr;
    for (DeferredInstanceRecord* candidate : waiting->instances)
        if (candidate->guid == instanceGuid)
            record = candidate;
    if (!record)
    {
        record = static_cast<DeferredInstanceRecord*>(m_deferredBlocks.alloc(
            sizeof(DeferredInstanceRecord), alignof(DeferredInstanceRecord)));
        if (!record)
            return 0;
        record->guid = instanceGuid;
        record->instance = nullptr;
        record->owner = waiting;
        waiting->instances.pushBack(record);
    }
    waiting->fields.pushBack(DeferredWaitingField{field, holder});
    return reinterpret_cast<uintptr_t>(&record->guid);
}

void Database::bindDeferredReferences(DatabasePartition* partition)
{
    DatabaseLockScope scope(*m_manager);
    if (DeferredWaitingPartition* waiting = findWaiting(partition->guid()))
        bindWaiting(waiting, partition);
    // References that named the partition without its GUID wait under its name.
    if (partition->guid() == Guid{})
        return;
    for (uint32_t i = 0; i < m_waiting.size(); ++i)
    {
        DeferredWaitingPartition* waiting = m_waiting[i];
        if (waiting->guid == Guid{} && equalsNoCase(waiting->path.c_str(), partition->name()))
        {
            bindWaiting(waiting, partition);
            return;
        }
    }
}

void Database::bindWaiting(DeferredWaitingPartition* waiting, DatabasePartition* partition)
{
    for (DeferredInstanceRecord* record : waiting->instances)
        record->instance = record->guid == s_primaryGuid
                               ? partition->primaryInstance()
                               : partition->findInstanceByGuid(record->guid);
    for (const DeferredWaitingField& waitingField : waiting->fields)
    {
        const uintptr_t value = *waitingField.field;
        // Fields overwritten since (with an instance, or with a reference into another
        // partition) are left alone.
        if (!isDeferredReference(value) || deferredRecordOf(value)->owner != waiting)
            continue;
        DataContainer* instance = deferredRecordOf(value)->instance;
        *waitingField.field = reinterpret_cast<uintptr_t>(instance);
        if (instance)
            instance->addRef();
    }
    eraseWaiting(waiting);
}

void Database::eraseWaiting(DeferredWaitingPartition* waiting)
{
    for (DeferredWaitingPartition** p = m_waiting.begin(); p != m_waiting.end(); ++p)
        if (*p == waiting)
        {
            m_waiting.eraseRange(p, p + 1);
            break;
        }
    delete waiting;
    if (m_waiting.empty() && m_deferredBlocks.blockSize())
        m_deferredBlocks.reset(false);
}

void Database::dropDeferredReferences()
{
    DatabaseLockScope scope(*m_manager);
    for (DeferredWaitingPartition* waiting : m_waiting)
        for (const DeferredWaitingField& waitingField : waiting->fields)
        {
            const uintptr_t value = *waitingField.field;
            if (value && !isDeferredReference(value))
                reinterpret_cast<DataContainer*>(value)->release();
            *waitingField.field = 0;
        }
    forgetDeferredRecords();
}

void Database::forgetDeferredRecords()
{
    for (DeferredWaitingPartition* waiting : m_waiting)
        delete waiting;
    m_waiting.resize(0);
    if (m_deferredBlocks.blockSize())
        m_deferredBlocks.reset(false);
}

void Database::forgetWaitingFieldsOf(const DatabasePartition* partition)
{
    for (DeferredWaitingPartition* waiting : m_waiting)
        for (uint32_t i = waiting->fields.size(); i-- > 0;)
            if (waiting->fields[i].holder == partition)
                waiting->fields.eraseRange(waiting->fields.begin() + i,
                                           waiting->fields.begin() + i + 1);
}

void Database::loadAwaitedPartitions()
{
    DatabaseLockScope scope(*m_manager);
    Array<Guid> awaited;
    Array<String> names;
    for (DeferredWaitingPartition* waiting : m_waiting)
    {
        awaited.pushBack(waiting->guid);
        names.pushBack(waiting->path);
    }
    for (uint32_t i = 0; i < awaited.size(); ++i)
    {
        // Without a GUID the reference named the partition.
        String name = names[i];
        if (awaited[i] != Guid{} && !partitionNameForGuid(awaited[i], name))
            continue;
        if (name.empty())
            continue;
        if (DatabasePartition* partition = loadPartitionByName(name.c_str(), false, nullptr))
            bindDeferredReferences(partition);
    }
}

uint32_t Database::waitingFieldCount() const
{
    uint32_t count = 0;
    for (const DeferredWaitingPartition* waiting : m_waiting)
        count += waiting->fields.size();
    return count;
}

DataContainer* PartitionReferenceResolver::resolveTarget(const char* target, const TypeInfo* type)
{
    DataContainer* instance = m_database->findInstanceByPath(target, true);
    if (instance && type && !instance->getType()->isKindOf(type))
        return nullptr;
    return instance;
}

DataContainer* PartitionReferenceResolver::rebind(const TypeInfo* expectedType, String& message)
{
    DatabaseManager& manager = *m_database->manager();
    DatabaseLockScope scope(manager);
    if (manager.rebinding())
    {
        message.assignCString("Rebind failed due to recursion");
        return nullptr;
    }
    manager.setRebinding(true);
    const DomainConfig::EmergencyBinding* binding = nullptr;
    for (const DomainConfig::EmergencyBinding& candidate : m_database->domain()->emergencyBindings)
        if (expectedType && expectedType->isKindOf(candidate.type))
        {
            binding = &candidate;
            break;
        }
    if (!binding)
    {
        manager.setRebinding(false);
        message.assignCString("");
        return nullptr;
    }
    DataContainer* instance = resolveTarget(binding->target.c_str(), binding->type);
    message.assignCString(instance ? "Rebound to '" : "Failed rebind to '");
    message.append(binding->target.c_str());
    message.append("'");
    manager.setRebinding(false);
    return instance;
}

} // namespace km
