// Databases and their partitions. A Database holds the partitions of one storage node: by
// creation order, by GUID and by name (without regard to ASCII case), the names whose load
// failed, the names being loaded, and the recently loaded partitions the resource system drains.
// A DatabasePartition is one named, GUID-identified set of reflected instances with an optional
// primary instance; it holds one reference on each.
//
// Every public operation takes the manager's recursive "DatabaseManager" lock. Map memory comes
// from the database's arena and goes back all at once when the database unloads.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Partition/ArenaHashMap.h"
#include "Engine/Core/Partition/DeferredReferences.h"
#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class Database;
class DatabaseManager;
class OutStream;
class PartitionDocument;
struct DomainConfig;

struct GuidHash
{
    uint32_t operator()(const Guid& guid) const
    {
        return guid.data1 ^ (uint32_t(guid.data2) << 16);
    }
};
struct GuidEqual
{
    bool operator()(const Guid& a, const Guid& b) const { return a == b; }
};

// The instance flags the partition database sets.
constexpr uint16_t kInstanceFlagPrimary = 0x1000;
constexpr uint16_t kInstanceFlagReadOnly = 0x8000;

class DatabasePartition
{
public:
    enum Flag : uint32_t
    {
        Flag_NotLoadedYet = 1u << 0,
        Flag_Stale = 1u << 1,
        Flag_Excluded = 1u << 2,
        Flag_LimitedExport = 1u << 3,
    };

    DatabasePartition(Database* database, const char* name, const Guid& guid, bool excluded);
    virtual void clear();
    virtual ~DatabasePartition();
    // Hooks for derived partitions; nothing by default.
    virtual void onImportNoted(DatabasePartition*) {}
    virtual void onBeforeSave() {}
    virtual void onPartitionMissing(const char*) {}
    virtual void onAfterLoad() {}

    DatabasePartition(const DatabasePartition&) = delete;
    DatabasePartition& operator=(const DatabasePartition&) = delete;

    // Takes a reference; the instance enters the GUID map when it has a GUID and the database's
    // instance table unless the partition is excluded.
    void addInstance(DataContainer* instance);
    // With guidMode 1, or in a tool process for an instance without a GUID, the instance first
    // gets a GUID derived from this partition (retried while taken); with check, an instance
    // the partition already holds is not added again. Locked.
    void addInstanceChecked(DataContainer* instance, bool check, uint32_t guidMode);
    // A binary load's objects in file order, as addInstance each.
    void addInstances(DataContainer* const* instances, uint32_t count);
    // The memory block of a binary load; freed through the database's allocator when the
    // partition goes, after its instances.
    void adoptDataBlock(void* block);
    // Out of the list, the maps and the instance table; the reference is released.
    void removeInstance(DataContainer* instance);
    DataContainer* findInstanceByGuid(const Guid& guid) const;
    // "#" (or any text starting with it) is the primary instance, else a GUID text.
    DataContainer* findInstanceByText(const char* text) const;
    // Flags the instance as primary and holds one reference on it.
    void setPrimaryInstance(DataContainer* instance);
    // Rewrites the instance list in the given order; every instance must be held already and
    // appear once (a document read's new order).
    void setInstanceOrder(const Array<DataContainer*>& order);
    // Appends the storage root, "/", the name and ".dbx" to path as they are (no case folding,
    // no separator change) and returns it.
    String& getStoragePath(String& path) const;
    // Partitions keep no named instances.
    bool hasNamedInstance(const char*) const { return false; }
    // No index is kept: callers search the instance list.
    int32_t instanceIndex(const DataContainer*) const { return -1; }
    bool flagBit0() const { return (m_flags & 1u) != 0; }
    DataContainer* primaryInstance() const { return m_primary; }

    const char* name() const { return m_name; }
    const Guid& guid() const { return m_guid; }
    Database* database() const { return m_database; }
    const Array<DataContainer*>& instances() const { return m_instances; }
    uint32_t flags() const { return m_flags; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    bool releaseOption() const { return m_releaseOption; }
    // 0 none; 1 unowned referenced objects join a save with GUIDs derived for this partition;
    // otherwise they join keeping theirs.
    uint32_t adoptionMode() const { return m_adoptionMode; }
    void setAdoptionMode(uint32_t mode) { m_adoptionMode = mode & 3; }
    void setReleaseOption(bool on) { m_releaseOption = on; }

private:
    friend class Database;

    Database* m_database;
    const char* m_name;
    Guid m_guid;
    Array<DataContainer*> m_instances;
    ArenaHashMap<Guid, DataContainer*, GuidHash, GuidEqual> m_byGuid;
    DataContainer* m_primary = nullptr;
    void* m_dataBlock = nullptr;
    uint32_t m_flags;
    bool m_releaseOption;
    uint32_t m_adoptionMode = 0;
};

// Writes a partition as a document: "{dbxng1}" when binary, else XML text.
class PartitionDocumentWriting
{
public:
    virtual ~PartitionDocumentWriting() = default;
    virtual bool writeDocument(DatabasePartition& partition, bool binary, OutStream& out) = 0;
};

// Turns a parsed partition document into the partition's instances.
class PartitionDocumentReading
{
public:
    virtual ~PartitionDocumentReading() = default;
    virtual bool readDocument(DatabasePartition& partition, PartitionDocument& document) = 0;
    // Reads a document into a partition that is loaded already; by default the partition is
    // cleared and read anew.
    virtual bool reloadDocument(DatabasePartition& partition, PartitionDocument& document)
    {
        partition.clear();
        return readDocument(partition, document);
    }
};

class BinaryPartitionReader;
class Stream;

// A one-shot load of a partition from a stream.
struct PartitionLoadRequest
{
    const char* name = nullptr;
    Stream* stream = nullptr;
    bool force = false;  // false: a partition of that name already there is reused
    bool binary = false; // a compiled binary partition; else a partition document
    DatabasePartition** out = nullptr;
};

// One command of an incremental binary load.
struct PartitionLoadCommand
{
    enum Kind : uint32_t
    {
        Begin = 0,    // name -> *partition (the caller then makes the reader)
        Feed = 1,     // chunk, chunkSize through reader
        Finish = 2,   // reader; waiting references bound
        Complete = 3, // *partition: after-load hook, read-only marks, recently loaded
    };
    uint32_t command = Begin;
    const char* name = nullptr;
    const void* chunk = nullptr;
    uint32_t chunkSize = 0;
    BinaryPartitionReader* reader = nullptr;
    DatabasePartition** partition = nullptr;
};

class Database
{
public:
    // Binary streams are fed to the reader in chunks of at most this many bytes.
    static constexpr uint32_t kLoadChunkSize = 65536;

    enum Flag : uint32_t
    {
        Flag_Creation = 1u << 0,
        Flag_NoGlobalInstanceTable = 1u << 1,
        Flag_KeepOnUnload = 1u << 2,
        Flag_NoPreRelease = 1u << 3,
    };

    Database(DatabaseManager* manager, const DomainConfig* domain, Allocator* allocator, bool flag,
             uint32_t word);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database keeps no names for GUIDs.
    virtual bool partitionNameForGuid(const Guid&, String&) { return false; }
    // A partition of that name that is loaded is cleared and returned with reuse, none without;
    // otherwise a new one with the GUID (a new GUID for null) under its name and, unless
    // excluded, its GUID.
    virtual DatabasePartition* createPartition(const char* name, const Guid* guid, bool reuse,
                                               bool exclude);
    virtual DatabasePartition* findOrLoadPartitionByGuid(const Guid& guid, bool searchImports);
    // The loaded partition with the GUID; with searchImports also the databases of the storage
    // node's imports in order (each database asked once, so cycles end).
    virtual DatabasePartition* findPartitionByGuid(const Guid& guid, bool searchImports);

    DatabasePartition* findPartitionByName(const char* name);
    // A loaded partition of that name, or one read from "<root>/<name>.dbx" through the
    // document reader. Every failure puts the name in the failed set; a failed name is not
    // tried again until the database unloads. A load of a name inside its own load answers the
    // partition being loaded.
    DatabasePartition* loadPartitionByName(const char* name, bool check, const char* message);
    // The file step of a load: null, leaving no trace, when the file cannot be opened.
    DatabasePartition* loadPartitionFile(const char* path, const char* name, bool* missing);
    // "partition/name/#" or "partition/name/<guid>"; with load the partition may be loaded.
    DataContainer* findInstanceByPath(const char* path, bool load);
    void addPartition(DatabasePartition* partition, bool exclude);
    void setPartitionGuid(DatabasePartition* partition, const Guid& guid);
    // Out of the list and maps, destroyed.
    void removePartition(DatabasePartition* partition);
    // Writes "<root>/<name>.dbx" through the document writer ("{dbxng1}" when the storage node
    // uses binary XML, plus an XML copy with the copy flag), after adoption when the partition
    // asks for it and its before-save hook. False when the name leaves the root, there is no
    // writer, or the bytes cannot be stored. Locked.
    bool savePartition(DatabasePartition* partition);
    // Removes and destroys the partition and deletes "<root>/<name>.dbx"; a missing file is no
    // error. A name that would leave the root deletes no file. Locked.
    void deletePartition(DatabasePartition* partition);
    // Stores bytes through the manager's save hook, else in a file opened for writing.
    bool writeFile(const char* path, const void* data, uint64_t size, DatabasePartition* partition,
                   bool copy);
    // Loads a partition from a stream. Without force a partition of that name already there is
    // handed out and nothing is read. A forced load reads into the partition of that name again:
    // a document keeps the instances whose GUIDs remain, a binary partition is cleared first.
    // Waiting references to the partition are bound, the after-load hook runs, a read-only
    // node's instances are marked, and the partition joins the recently loaded list once. A
    // load that fails answers false, destroys the partition and puts the name in the failed set.
    bool loadPartition(const PartitionLoadRequest& request);
    // The same under the manager's lock.
    bool loadPartitionLocked(const char* name, Stream& stream, bool force, bool binary,
                             DatabasePartition** out);
    // One command of an incremental binary load; false only when Begin found the partition
    // there already (the caller skips the other commands) or when a command failed (the
    // partition is then destroyed and its name failed).
    bool loadPartitionStep(PartitionLoadCommand& command);
    bool loadPartitionStepLocked(PartitionLoadCommand& command);

    // Copies the recently loaded partitions (each once, by address) and empties the list.
    void takeRecentlyLoaded(Array<DatabasePartition*>& destination);
    // The partition owning the instance, or null.
    DatabasePartition* findPartitionOfInstance(const DataContainer* instance);
    // Without force a keep-on-unload database stays. Otherwise every partition goes.
    void unloadAll(bool force);

    // Registers a field waiting for an instance of a partition not loaded yet; answers the
    // record's address, which the field stores with bit 0 set. holder is the partition whose
    // instance holds the field. Null without memory.
    uintptr_t createDeferredReference(const char* path, const Guid& partitionGuid,
                                      const Guid& instanceGuid, uintptr_t* field,
                                      DatabasePartition* holder);
    // Binds every field waiting for the partition's GUID, or for its name when the reference
    // gave no GUID, that still holds its deferred reference (one instance reference per field)
    // and forgets the record.
    void bindDeferredReferences(DatabasePartition* partition);
    // Sets every waiting field to null (releasing a real instance stored there since) and
    // forgets all records.
    void dropDeferredReferences();
    // Loads and binds each awaited partition: by the name the database gives its GUID (the base
    // database knows none), or by the name the reference gave when it had no GUID.
    void loadAwaitedPartitions();
    uint32_t waitingFieldCount() const;

    bool hasFailed(const char* name) const;
    void setDocumentReader(PartitionDocumentReading* reader) { m_reader = reader; }
    void setDocumentWriter(PartitionDocumentWriting* writer) { m_writer = writer; }

    DatabaseManager* manager() const { return m_manager; }
    const DomainConfig* domain() const { return m_domain; }
    Allocator* allocator() const { return m_allocator; }
    bool isReadOnly() const;
    bool hasGlobalInstanceTable() const { return (m_flags & Flag_NoGlobalInstanceTable) == 0; }
    uint32_t flags() const { return m_flags; }
    void setFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    const Array<DatabasePartition*>& partitions() const { return m_partitions; }

private:
    friend class DatabasePartition;
    friend class BinaryPartitionReader;
    friend class PartitionInstanceReader;

    void noteRecentlyLoaded(DatabasePartition* partition);
    // The end of a successful stream load.
    void finishStreamLoad(DatabasePartition* partition);
    // A stream load that failed: the partition goes, the name is failed.
    void failStreamLoad(DatabasePartition* partition);
    DatabasePartition* findPartitionByGuidVisiting(const Guid& guid, bool searchImports,
                                                   Array<const Database*>& visited);
    void resetTables();
    void adoptReferencedObjects(DatabasePartition* partition);
    // Forgets the waiting fields held by instances of the partition, without writing them.
    void forgetWaitingFieldsOf(const DatabasePartition* partition);
    void forgetDeferredRecords();
    void eraseWaiting(DeferredWaitingPartition* waiting);
    void bindWaiting(DeferredWaitingPartition* waiting, DatabasePartition* partition);
    DeferredWaitingPartition* findWaiting(const Guid& guid) const;
    static bool containsName(const Array<String>& names, const char* name);

    DatabaseManager* m_manager;
    const DomainConfig* m_domain;
    Allocator* m_allocator;
    uint32_t m_flags;
    uint32_t m_word;
    BlockLinearAllocator m_arena;
    BlockLinearAllocator m_names;
    Array<DatabasePartition*> m_partitions;
    ArenaHashMap<Guid, DatabasePartition*, GuidHash, GuidEqual> m_byGuid;
    ArenaHashMap<const char*, DatabasePartition*, NameNoCaseHash, NameNoCaseEqual> m_byName;
    ArenaHashMap<const DataContainer*, DatabasePartition*> m_instanceTable;
    Array<String> m_failed;
    Array<String> m_loading;
    Array<DatabasePartition*> m_recentlyLoaded;
    PartitionDocumentReading* m_reader = nullptr;
    PartitionDocumentWriting* m_writer = nullptr;
    Array<DeferredWaitingPartition*> m_waiting;
    BlockLinearAllocator m_deferredBlocks;
};

} // namespace km
