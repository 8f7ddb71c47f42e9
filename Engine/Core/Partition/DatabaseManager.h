// DatabaseManager: the root of the partition database. It reads the database manifest (the
// database's texts, its storage nodes, settings and the type map for instances of unknown
// types), keeps the neutral storage node, and owns one Database per storage node in use. One
// recursive lock, "DatabaseManager", serialises every database operation called from outside.
//
// Storage nodes (DomainConfig) are found by name without regard to ASCII case; a name the
// manifest does not list gives no database. Manifest element and attribute names are compared
// exactly.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Partition/DatabaseLock.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class Database;
class DatabasePartition;
class PartitionDocument;
class TypeInfo;
class VirtualFileSystem;

enum DomainFlag : uint32_t
{
    DomainFlag_IsEphemeral = 1u << 0,
    DomainFlag_IsReadOnly = 1u << 1,
    DomainFlag_IsTargetDomain = 1u << 2,
    DomainFlag_UseBinaryXml = 1u << 3,
    // With useBinaryXml, a save also stores an XML text copy of the partition.
    DomainFlag_XmlCopy = 1u << 4,
};

class DatabasePartition;

// Stores a saved partition's bytes instead of the file system: path, bytes, the partition, and
// 1 for the XML copy of a binary save (0 otherwise). Answers success.
using PartitionSaveHook = bool (*)(void* user, const char* path, const void* data, uint64_t size,
                                   DatabasePartition* partition, uint32_t copy);

// One storage node ("Domain" of the manifest, or the built-in neutral one).
struct DomainConfig
{
    struct Import
    {
        String domain;
        bool readOnly = true;
    };
    struct EmergencyBinding
    {
        const TypeInfo* type = nullptr;
        String target; // the target partition's name followed by "/#" (its primary instance)
    };

    String name;
    String root; // a directory of the file system, with forward slashes
    uint32_t flags = 0;
    Array<Import> imports;
    Array<EmergencyBinding> emergencyBindings;
};

struct TypeMapEntry
{
    String pattern;
    bool ignore = false;
    const TypeInfo* newType = nullptr; // none when not given or unknown
};

// Receives failure reports and decides about instances of unknown types.
class DatabaseFailureListener
{
public:
    virtual ~DatabaseFailureListener() = default;
    virtual int reportFailure(const char* partitionPath, const char* instanceText,
                              const char* requester, const char* requesterDetail,
                              const char* message) = 0;
    virtual int decideUnknownType(const char* typeText, const char* partitionName) = 0;
};

class DatabaseManager
{
public:
    static constexpr const char* kNeutralDomainName = "NeutralDomain";
    static constexpr const char* kManifestPath = "database.dbmanifest";
    static constexpr uint32_t kLockSpinCount = 4000;
    // The answers of resolveUnknownType.
    static constexpr int kUnknownTypeIgnore = 0;
    static constexpr int kUnknownTypeUndecided = 4;

    // Reads the manifest when a path is given and not empty; an id given here replaces the
    // manifest's.
    DatabaseManager(VirtualFileSystem* fileSystem, const char* manifestPath, const char* id,
                    uint8_t keptByte, bool noGlobalInstanceTables);
    virtual ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    virtual String displayName() const { return m_displayName; }
    // A new database of the storage node, appended to the databases; null without memory.
    virtual Database* createDatabase(Allocator* allocator, const DomainConfig* domain, bool flag,
                                     uint32_t word);
    // Takes the database out of the manager and destroys it (its partitions unloaded).
    void destroyDatabase(Database* database);
    // Hands the texts to the failure listener; 0 without one.
    virtual int reportFailure(const char* partitionPath, const char* instanceText,
                              const char* requester, const char* requesterDetail,
                              const char* message);

    // The database of the named storage node (the neutral one for null), made when missing;
    // null when the manifest lists no such node.
    Database* findOrCreateDatabase(Allocator* allocator, const char* domainName, bool flag,
                                   uint32_t word);
    // The database whose storage node has that name (without regard to case), or null.
    Database* findDatabase(const char* domainName);
    // The storage node of that name (the neutral one for null), or null.
    const DomainConfig* findDomain(const char* domainName) const;

    // The type map's decision for an unknown type: kUnknownTypeIgnore, or kUnknownTypeUndecided
    // with *newType set by the last matching entry that names one.
    int resolveUnknownType(const char* typeText, const char* partitionName,
                           const TypeInfo** newType) const;

    // The first partition of any database, in creation order, that owns the instance; null
    // when none does.
    DatabasePartition* findPartitionOfInstance(const DataContainer* instance);

    // Reads a manifest document into this manager (texts, storage nodes, settings, type map);
    // false when it has no "Database" element.
    bool readManifest(const PartitionDocument& manifest);

    CriticalSection& lock() { return m_lock; }
    VirtualFileSystem* fileSystem() const { return m_fileSystem; }
    // Nothing sets a save hook by default: saves go to the file system.
    void setSaveHook(PartitionSaveHook hook, void* user)
    {
        m_saveHook = hook;
        m_saveHookUser = user;
    }
    PartitionSaveHook saveHook() const { return m_saveHook; }
    void* saveHookUser() const { return m_saveHookUser; }
    const String& id() const { return m_id; }
    const String& family() const { return m_family; }
    const String& pipelineTag() const { return m_pipelineTag; }
    const DomainConfig& neutralDomain() const { return m_neutralDomain; }
    const Array<DomainConfig*>& domains() const { return m_domains; }
    const Array<TypeMapEntry>& typeMap() const { return m_typeMap; }
    const Array<Database*>& databases() const { return m_databases; }
    bool useSparseSerialization() const { return m_useSparseSerialization; }
    bool noGlobalInstanceTables() const { return m_noGlobalInstanceTables; }
    uint32_t generation() const { return m_generation; }
    // Set while a rebinding of this manager's references is in progress.
    bool rebinding() const { return m_rebinding; }
    void setRebinding(bool on) { m_rebinding = on; }
    void setFailureListener(DatabaseFailureListener* listener) { m_failureListener = listener; }
    DatabaseFailureListener* failureListener() const { return m_failureListener; }

private:
    void readManifestFile(const char* path);

    CriticalSection m_lock{"DatabaseManager", kLockSpinCount};
    Array<Database*> m_databases;
    VirtualFileSystem* m_fileSystem;
    PartitionSaveHook m_saveHook = nullptr;
    void* m_saveHookUser = nullptr;
    String m_manifestPath;
    String m_id;
    String m_displayName;
    String m_pipelineTag;
    String m_family;
    DomainConfig m_neutralDomain;
    Array<DomainConfig*> m_domains;
    DatabaseFailureListener* m_failureListener = nullptr;
    uint32_t m_generation = 0;
    bool m_useSparseSerialization = false;
    bool m_rebinding = false;
    bool m_noGlobalInstanceTables;
    uint8_t m_keptByte;
    Array<TypeMapEntry> m_typeMap;
};

} // namespace km
