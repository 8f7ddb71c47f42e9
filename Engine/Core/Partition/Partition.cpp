// Databases and partitions: registration, searches, the load path and unloading.
#include "Engine/Core/Partition/Partition.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/Environment.h"
#include "Engine/Core/Memory/ScratchAllocator.h"
#include "Engine/Core/Partition/BinaryPartitionReader.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Partition/PartitionDocumentWriter.h"
#include "Engine/Core/Partition/PartitionInstanceReader.h"
#include "Engine/Core/Partition/PartitionNames.h"
#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/GuidGenerator.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstring>
#include <memory>
#include <new>

namespace km
{

namespace
{

constexpr uint32_t kArenaBlockSize = 16384;
constexpr uint32_t kNameBlockSize = 4096;
constexpr uint32_t kInstanceTableSize = 10000;

bool isZeroGuid(const Guid& guid)
{
    return guid == Guid{};
}

template <class T> void eraseValue(Array<T>& array, const T& value)
{
    for (T* p = array.begin(); p != array.end(); ++p)
        if (*p == value)
        {
            array.eraseRange(p, p + 1);
            return;
        }
}

} // namespace

// ---- DatabasePartition -----------------------------------------------------------------------

DatabasePartition::DatabasePartition(Database* database, const char* name, const Guid& guid,
                                     bool excluded)
    : m_database(database), m_name(name), m_guid(guid), m_byGuid(&database->m_arena),
      m_flags(Flag_NotLoadedYet | (excluded ? uint32_t(Flag_Excluded) : 0u)),
      m_releaseOption(!isToolProcess())
{
}

DatabasePartition::~DatabasePartition()
{
    clear();
    if (m_dataBlock)
        m_database->allocator()->free(m_dataBlock);
}

void DatabasePartition::addInstances(DataContainer* const* instances, uint32_t count)
{
    // The list grows once: an engine array reallocates on every insertion.
    const uint32_t start = m_instances.size();
    m_instances.resize(start + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        DataContainer* instance = instances[i];
        if (const Guid* guid = instance->getInstanceGuid())
            m_byGuid.insert(*guid, instance);
        m_instances[start + i] = instance;
        instance->addRef();
        if (m_database->hasGlobalInstanceTable() && !(m_flags & Flag_Excluded))
            m_database->m_instanceTable.insert(instance, this);
    }
}

void DatabasePartition::adoptDataBlock(void* block)
{
    if (m_dataBlock && m_dataBlock != block)
        m_database->allocator()->free(m_dataBlock);
    m_dataBlock = block;
}

void DatabasePartition::addInstance(DataContainer* instance)
{
    if (const Guid* guid = instance->getInstanceGuid())
        m_byGuid.insert(*guid, instance);
    m_instances.pushBack(instance);
    instance->addRef();
    if (m_database->hasGlobalInstanceTable() && !(m_flags & Flag_Excluded))
        m_database->m_instanceTable.insert(instance, this);
}

void DatabasePartition::addInstanceChecked(DataContainer* instance, bool check, uint32_t guidMode)
{
    DatabaseLockScope scope(*m_database->manager());
    const bool hasGuid = instance->getInstanceGuid() != nullptr;
    if (guidMode == 1 || (isToolProcess() && hasGuid && isZeroGuid(*instance->getInstanceGuid())))
    {
        if (hasGuid)
            instance->setInstanceGuid(generateInstanceGuid(
                m_guid, m_instances.size(), instance->getType()->getName(),
                [this](const Guid& guid) { return findInstanceByGuid(guid) != nullptr; }));
    }
    if (check)
        for (DataContainer* held : m_instances)
            if (held == instance)
                return;
    addInstance(instance);
}

void DatabasePartition::removeInstance(DataContainer* instance)
{
    const uint32_t before = m_instances.size();
    eraseValue(m_instances, instance);
    if (m_instances.size() == before)
        return;
    if (const Guid* guid = instance->getInstanceGuid())
    {
        DataContainer** held = m_byGuid.find(*guid);
        if (held && *held == instance)
            m_byGuid.erase(*guid);
    }
    m_database->m_instanceTable.erase(instance);
    instance->release();
}

DataContainer* DatabasePartition::findInstanceByGuid(const Guid& guid) const
{
    DataContainer* const* found = m_byGuid.find(guid);
    return found ? *found : nullptr;
}

DataContainer* DatabasePartition::findInstanceByText(const char* text) const
{
    if (!text)
        return nullptr;
    if (text[0] == '#')
        return m_primary;
    Guid guid{};
    if (!Guid::fromString(text, guid))
        return nullptr;
    return findInstanceByGuid(guid);
}

void DatabasePartition::setPrimaryInstance(DataContainer* instance)
{
    if (instance)
        instance->setFlags(kInstanceFlagPrimary);
    if (instance == m_primary)
        return;
    if (instance)
        instance->addRef();
    if (m_primary)
        m_primary->release();
    m_primary = instance;
}

void DatabasePartition::setInstanceOrder(const Array<DataContainer*>& order)
{
    m_instances = order;
}

String& DatabasePartition::getStoragePath(String& path) const
{
    path.append(m_database->domain()->root.c_str());
    path.append("/");
    path.append(m_name);
    path.append(".dbx");
    return path;
}

void DatabasePartition::clear()
{
    // Fields of these instances must not be written by a later binding.
    m_database->forgetWaitingFieldsOf(this);
    const bool preRelease = m_releaseOption && !(m_database->m_flags & Database::Flag_NoPreRelease);
    // References between instances must not keep them alive: clear them all first.
    if (preRelease)
        for (DataContainer* instance : m_instances)
            ClassInfo::clearObjectReferences(instance, instance->getType());
    for (DataContainer* instance : m_instances)
    {
        m_database->m_instanceTable.erase(instance);
        instance->release();
    }
    setPrimaryInstance(nullptr);
    m_instances.resize(0);
    m_byGuid.clear();
}

// ---- Database --------------------------------------------------------------------------------

Database::Database(DatabaseManager* manager, const DomainConfig* domain, Allocator* allocator,
                   bool flag, uint32_t word)
    : m_manager(manager), m_domain(domain), m_allocator(allocator),
      m_flags((flag ? uint32_t(Flag_Creation) : 0u) |
              (manager->noGlobalInstanceTables() ? uint32_t(Flag_NoGlobalInstanceTable) : 0u)),
      m_word(word), m_arena(kArenaBlockSize, nullptr), m_names(kNameBlockSize, nullptr),
      m_byGuid(&m_arena), m_byName(&m_arena), m_instanceTable(&m_arena),
      m_reader(&defaultDocumentReader()), m_writer(&defaultDocumentWriter())
{
    resetTables();
}

Database::~Database()
{
    unloadAll(true);
}

bool Database::isReadOnly() const
{
    return (m_domain->flags & DomainFlag_IsReadOnly) != 0;
}

void Database::resetTables()
{
    m_byGuid.restart(64);
    m_byName.restart(64);
    if (hasGlobalInstanceTable())
        m_instanceTable.restart(kInstanceTableSize);
    else
        m_instanceTable.restart(0);
}

bool Database::containsName(const Array<String>& names, const char* name)
{
    for (const String& entry : names)
        if (equalsNoCase(entry.c_str(), name))
            return true;
    return false;
}

bool Database::hasFailed(const char* name) const
{
    DatabaseLockScope scope(*m_manager);
    return containsName(m_failed, name);
}

DatabasePartition* Database::createPartition(const char* name, const Guid* guid, bool reuse,
                                             bool exclude)
{
    DatabaseLockScope scope(*m_manager);
    if (!name)
        return nullptr;
    if (DatabasePartition** found = m_byName.find(name))
    {
        if (!reuse)
            return nullptr;
        (*found)->clear();
        return *found;
    }
    Guid partitionGuid{};
    if (guid)
        partitionGuid = *guid;
    else
        generateGuid(&partitionGuid);
    const char* copy = m_names.copyText(name);
    auto* partition =
        copy ? new (std::nothrow) DatabasePartition(this, copy, partitionGuid, exclude) : nullptr;
    if (!partition)
        return nullptr;
    addPartition(partition, exclude);
    return partition;
}

void Database::addPartition(DatabasePartition* partition, bool exclude)
{
    DatabaseLockScope scope(*m_manager);
    m_partitions.pushBack(partition);
    m_byName.insert(partition->name(), partition);
    if (!exclude)
        m_byGuid.insert(partition->guid(), partition);
}

void Database::setPartitionGuid(DatabasePartition* partition, const Guid& guid)
{
    DatabaseLockScope scope(*m_manager);
    DatabasePartition** held = m_byGuid.find(partition->guid());
    const bool registered = held && *held == partition;
    if (registered)
        m_byGuid.erase(partition->guid());
    partition->m_guid = guid;
    if (registered || !(partition->m_flags & DatabasePartition::Flag_Excluded))
        m_byGuid.insert(guid, partition);
}

void Database::removePartition(DatabasePartition* partition)
{
    DatabaseLockScope scope(*m_manager);
    eraseValue(m_partitions, partition);
    eraseValue(m_recentlyLoaded, partition);
    DatabasePartition** held = m_byGuid.find(partition->guid());
    if (held && *held == partition)
        m_byGuid.erase(partition->guid());
    m_byName.erase(partition->name());
    forgetWaitingFieldsOf(partition);
    delete partition;
}

namespace
{

// The document path of a partition: "<root>/<name>.dbx", or false when the name leaves the root.
bool documentPath(const DomainConfig* domain, const char* name, String& path)
{
    if (!partitionFilePath(domain->root.c_str(), name, path))
        return false;
    path.append(".dbx");
    return true;
}

// Collects the objects an instance refers to.
class ReferenceCollector : public ObjectReferenceVisitor
{
public:
    explicit ReferenceCollector(Array<DataContainer*>& found) : m_found(found) {}
    void visit(DataContainer*, DataContainer* referenced) override
    {
        if (referenced && !isDeferredReference(reinterpret_cast<uintptr_t>(referenced)))
            m_found.pushBack(referenced);
    }

private:
    Array<DataContainer*>& m_found;
};

} // namespace

void Database::adoptReferencedObjects(DatabasePartition* partition)
{
    // Rounds until one adds nothing: each adopted object's own references join in the next.
    for (bool added = true; added;)
    {
        added = false;
        Array<DataContainer*> referenced;
        ReferenceCollector collector(referenced);
        for (DataContainer* instance : partition->instances())
            instance->visitObjectReferences(collector);
        for (DataContainer* object : referenced)
        {
            if (object->hasFlag(DataContainerFlag_WrittenAsNull) ||
                m_manager->findPartitionOfInstance(object))
                continue;
            bool held = false;
            for (DataContainer* instance : partition->instances())
                held = held || instance == object;
            if (held)
                continue;
            partition->addInstanceChecked(object, true, partition->adoptionMode() == 1 ? 1u : 0u);
            added = true;
        }
    }
}

bool Database::writeFile(const char* path, const void* data, uint64_t size,
                         DatabasePartition* partition, bool copy)
{
    if (PartitionSaveHook hook = m_manager->saveHook())
        return hook(m_manager->saveHookUser(), path, data, size, partition, copy ? 1u : 0u);
    VirtualFileSystem* files = m_manager->fileSystem();
    std::unique_ptr<Stream> stream(files ? files->openFileExt(path, false) : nullptr);
    if (!stream)
        return false;
    const bool written = stream->write(data, size) == 0;
    stream->flush();
    return written;
}

bool Database::savePartition(DatabasePartition* partition)
{
    DatabaseLockScope scope(*m_manager);
    String path;
    if (!partition || !m_writer || !documentPath(m_domain, partition->name(), path))
        return false;
    if (partition->adoptionMode() != 0)
        adoptReferencedObjects(partition);
    const bool binary = (m_domain->flags & DomainFlag_UseBinaryXml) != 0;
    const bool xmlCopy = binary && (m_domain->flags & DomainFlag_XmlCopy) != 0;
    GrowingMemoryOutBuffer copyText(uint64_t(64) << 10);
    if (xmlCopy && !m_writer->writeDocument(*partition, false, copyText))
        return false;
    partition->onBeforeSave();
    GrowingMemoryOutBuffer document(uint64_t(64) << 10);
    if (!m_writer->writeDocument(*partition, binary, document))
        return false;
    if (!writeFile(path.c_str(), document.data(), document.memoryBufferSize(), partition, false))
        return false;
    return !xmlCopy ||
           writeFile(path.c_str(), copyText.data(), copyText.memoryBufferSize(), partition, true);
}

void Database::deletePartition(DatabasePartition* partition)
{
    DatabaseLockScope scope(*m_manager);
    if (!partition)
        return;
    String path;
    const bool named = documentPath(m_domain, partition->name(), path);
    removePartition(partition);
    if (named)
        if (VirtualFileSystem* files = m_manager->fileSystem())
            files->remove(path.c_str());
}

DatabasePartition* Database::findPartitionByName(const char* name)
{
    DatabaseLockScope scope(*m_manager);
    DatabasePartition** found = name ? m_byName.find(name) : nullptr;
    return found ? *found : nullptr;
}

DatabasePartition* Database::findPartitionByGuid(const Guid& guid, bool searchImports)
{
    DatabaseLockScope scope(*m_manager);
    Array<const Database*> visited;
    return findPartitionByGuidVisiting(guid, searchImports, visited);
}

DatabasePartition* Database::findPartitionByGuidVisiting(const Guid& guid, bool searchImports,
                                                         Array<const Database*>& visited)
{
    visited.pushBack(this);
    if (DatabasePartition** found = m_byGuid.find(guid))
        return *found;
    if (!searchImports)
        return nullptr;
    for (const DomainConfig::Import& import : m_domain->imports)
    {
        Database* imported = m_manager->findDatabase(import.domain.c_str());
        if (!imported)
            continue;
        bool asked = false;
        for (const Database* database : visited)
            asked = asked || database == imported;
        if (asked)
            continue;
        if (DatabasePartition* found =
                imported->findPartitionByGuidVisiting(guid, searchImports, visited))
            return found;
    }
    return nullptr;
}

DatabasePartition* Database::findOrLoadPartitionByGuid(const Guid& guid, bool searchImports)
{
    DatabaseLockScope scope(*m_manager);
    if (DatabasePartition* found = findPartitionByGuid(guid, searchImports))
        return found;
    String name;
    if (!partitionNameForGuid(guid, name))
        return nullptr;
    return loadPartitionByName(name.c_str(), false, nullptr);
}

DatabasePartition* Database::loadPartitionFile(const char* path, const char* name, bool* missing)
{
    *missing = false;
    VirtualFileSystem* files = m_manager->fileSystem();
    std::unique_ptr<Stream> stream(files ? files->openFile(path) : nullptr);
    if (!stream)
    {
        *missing = true;
        return nullptr;
    }
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(*stream));
    if (!document || !m_reader)
        return nullptr;
    DatabasePartition* existing = findPartitionByName(name);
    const bool existed = existing != nullptr;
    DatabasePartition* partition =
        existed ? existing : createPartition(name, nullptr, false, false);
    if (!partition)
        return nullptr;
    const bool read = existed ? m_reader->reloadDocument(*partition, *document)
                              : m_reader->readDocument(*partition, *document);
    if (!read)
    {
        if (!existed)
            removePartition(partition);
        return nullptr;
    }
    partition->onAfterLoad();
    if (isReadOnly())
        for (DataContainer* instance : partition->instances())
            instance->setFlags(kInstanceFlagReadOnly);
    return partition;
}

DatabasePartition* Database::loadPartitionByName(const char* name, bool check, const char* message)
{
    (void)message;
    DatabaseLockScope scope(*m_manager);
    if (!name)
        return nullptr;
    DatabasePartition* loaded = findPartitionByName(name);
    if (containsName(m_loading, name))
        return loaded; // a load of this name inside its own load
    if (loaded && !(loaded->m_flags & DatabasePartition::Flag_NotLoadedYet) &&
        !(check && (loaded->m_flags & DatabasePartition::Flag_Stale)))
        return loaded;
    if (containsName(m_failed, name))
        return nullptr;
    String path;
    if (!partitionFilePath(m_domain->root.c_str(), name, path))
    {
        m_failed.pushBack(String(name));
        return nullptr;
    }
    path.append(".dbx");
    m_loading.pushBack(String(name));
    bool missing = false;
    DatabasePartition* partition = loadPartitionFile(path.c_str(), name, &missing);
    for (String* p = m_loading.begin(); p != m_loading.end(); ++p)
        if (equalsNoCase(p->c_str(), name))
        {
            m_loading.eraseRange(p, p + 1);
            break;
        }
    if (!partition)
    {
        m_failed.pushBack(String(name));
        return nullptr;
    }
    partition->setFlag(DatabasePartition::Flag_NotLoadedYet | DatabasePartition::Flag_Stale, false);
    noteRecentlyLoaded(partition);
    return partition;
}

void Database::noteRecentlyLoaded(DatabasePartition* partition)
{
    // Kept sorted by address, each partition once.
    DatabasePartition** at = m_recentlyLoaded.begin();
    while (at != m_recentlyLoaded.end() && *at < partition)
        ++at;
    if (at == m_recentlyLoaded.end() || *at != partition)
        m_recentlyLoaded.insertOne(at, partition);
}

void Database::finishStreamLoad(DatabasePartition* partition)
{
    partition->onAfterLoad();
    if (isReadOnly())
        for (DataContainer* instance : partition->instances())
            instance->setFlags(kInstanceFlagReadOnly);
    partition->setFlag(DatabasePartition::Flag_NotLoadedYet | DatabasePartition::Flag_Stale, false);
    noteRecentlyLoaded(partition);
}

void Database::failStreamLoad(DatabasePartition* partition)
{
    if (!containsName(m_failed, partition->name()))
        m_failed.pushBack(String(partition->name()));
    removePartition(partition);
}

bool Database::loadPartition(const PartitionLoadRequest& request)
{
    DatabaseLockScope scope(*m_manager);
    if (!request.name || !request.stream)
        return false;
    DatabasePartition* existing = findPartitionByName(request.name);
    if (existing && !request.force)
    {
        if (request.out)
            *request.out = existing;
        noteRecentlyLoaded(existing);
        return true;
    }
    DatabasePartition* partition =
        existing ? existing : createPartition(request.name, nullptr, false, true);
    if (!partition)
        return false;
    Stream& stream = *request.stream;
    bool loaded;
    if (request.binary)
    {
        // A binary load builds a new block: the old instances and block must go first.
        if (existing)
            partition->clear();
        BinaryPartitionReader reader(this, partition);
        ScratchAllocator scratch;
        auto* block = static_cast<uint8_t*>(scratch.alloc(kLoadChunkSize + 16, 16));
        loaded = block != nullptr;
        for (uint64_t left = stream.remaining(); loaded && left > 0; left = stream.remaining())
        {
            const uint32_t size = uint32_t(left < kLoadChunkSize ? left : kLoadChunkSize);
            loaded = stream.read(block, size) == 0 && reader.feed(block, size);
        }
        loaded = loaded && reader.finish();
    }
    else
    {
        PartitionInstanceReader reader(this, true);
        loaded =
            reader.readDocument(stream) && reader.readInstances(*partition, existing != nullptr);
    }
    if (!loaded)
    {
        failStreamLoad(partition);
        return false;
    }
    bindDeferredReferences(partition);
    finishStreamLoad(partition);
    if (request.out)
        *request.out = partition;
    return true;
}

bool Database::loadPartitionLocked(const char* name, Stream& stream, bool force, bool binary,
                                   DatabasePartition** out)
{
    DatabaseLockScope scope(*m_manager);
    PartitionLoadRequest request;
    request.name = name;
    request.stream = &stream;
    request.force = force;
    request.binary = binary;
    request.out = out;
    return loadPartition(request);
}

bool Database::loadPartitionStep(PartitionLoadCommand& command)
{
    DatabaseLockScope scope(*m_manager);
    switch (command.command)
    {
    case PartitionLoadCommand::Begin:
    {
        if (!command.name || !command.partition)
            return false;
        if (DatabasePartition* existing = findPartitionByName(command.name))
        {
            *command.partition = existing;
            noteRecentlyLoaded(existing);
            return false;
        }
        *command.partition = createPartition(command.name, nullptr, false, true);
        return *command.partition != nullptr;
    }
    case PartitionLoadCommand::Feed:
        if (!command.reader || (command.chunkSize && !command.chunk))
            return false;
        return command.reader->feed(command.chunk, command.chunkSize);
    case PartitionLoadCommand::Finish:
    {
        DatabasePartition* partition = command.partition ? *command.partition : nullptr;
        if (!command.reader || !partition)
            return false;
        if (!command.reader->finish())
        {
            // The refused reader has let go of its objects and block: the partition goes.
            failStreamLoad(partition);
            *command.partition = nullptr;
            return false;
        }
        bindDeferredReferences(partition);
        return true;
    }
    case PartitionLoadCommand::Complete:
    {
        DatabasePartition* partition = command.partition ? *command.partition : nullptr;
        if (!partition)
            return false;
        finishStreamLoad(partition);
        return true;
    }
    default:
        return true;
    }
}

bool Database::loadPartitionStepLocked(PartitionLoadCommand& command)
{
    DatabaseLockScope scope(*m_manager);
    return loadPartitionStep(command);
}

DataContainer* Database::findInstanceByPath(const char* path, bool load)
{
    DatabaseLockScope scope(*m_manager);
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return nullptr;
    const String name(path, size_t(slash - path));
    DatabasePartition* partition = findPartitionByName(name.c_str());
    if (!partition && load)
        partition = loadPartitionByName(name.c_str(), false, nullptr);
    return partition ? partition->findInstanceByText(slash + 1) : nullptr;
}

void Database::takeRecentlyLoaded(Array<DatabasePartition*>& destination)
{
    DatabaseLockScope scope(*m_manager);
    destination = m_recentlyLoaded;
    m_recentlyLoaded.resize(0);
}

DatabasePartition* Database::findPartitionOfInstance(const DataContainer* instance)
{
    DatabaseLockScope scope(*m_manager);
    if (hasGlobalInstanceTable())
    {
        DatabasePartition** found = m_instanceTable.find(instance);
        return found ? *found : nullptr;
    }
    const Guid* guid = instance->getInstanceGuid();
    if (!guid)
        return nullptr;
    for (DatabasePartition* partition : m_partitions)
        if (partition->findInstanceByGuid(*guid) == instance)
            return partition;
    return nullptr;
}

void Database::unloadAll(bool force)
{
    DatabaseLockScope scope(*m_manager);
    if (!force && (m_flags & Flag_KeepOnUnload))
        return;
    for (DatabasePartition* partition : m_partitions)
        partition->clear();
    for (DatabasePartition* partition : m_partitions)
        delete partition;
    m_partitions.resize(0);
    forgetDeferredRecords();
    m_failed.resize(0);
    m_recentlyLoaded.resize(0);
    m_arena.reset(false);
    m_names.reset(false);
    resetTables();
}

} // namespace km
