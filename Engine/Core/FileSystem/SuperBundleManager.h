// The manager of the content store, one per process (reached through getSuperBundleManager in
// Engine/Core/Settings/Runtime/CorePaths.h): the data roots with their layout tables, catalogs
// and content archives, and the mounted super-bundles whose bundles and chunks are opened
// below "/bundles" and "/chunks".
//
// SuperBundleManagerImpl keeps at most two data roots (a third is refused). Root 0 defines the
// super-bundle list; a later root contributes to a super-bundle only where root 0 marked it
// delta or same. Mounting reads the super-bundle's table of contents from each root that holds
// part of it (extra search directories first, the root's own directory last); the first root
// listing a bundle wins. Mounts are counted.
//
// Locks: mount and unmount run one at a time under the mount lock; the table of mounted
// records is read under a reader-writer lock, which mount and unmount take exclusively only to
// publish or remove a record, so lookups never see a record being built or torn down. Readers
// of bundles and chunks hold counted references to the ".sb" files and archives they read, so
// an unmount while a stream is open does not pull the file from under it.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/ContentCatalog.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Thread/Sync.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class FileSystem;
class SharedStreamSource;
class Stream;
class VirtualFileSystem;

class SuperBundleManager
{
public:
    virtual ~SuperBundleManager() = default;

    // The content operations answer as a store without data roots unless overridden: nothing
    // mounts, chunks have no owner (2), there are no file systems.

    // Mounts a super-bundle by name (without the platform directory) or adds a reference;
    // value is kept from the first mount. False when the name is unknown or its table of
    // contents cannot be read.
    virtual bool mount(const char* name, uint32_t value, uint32_t unused);
    // Drops a reference; the last one closes the super-bundle's files.
    virtual void unmount(const char* name);
    // Registers a data root by the path of its layout table; false when it does not open or
    // no more roots can be taken.
    virtual bool addDataRoot(const char* layoutPath);
    // Adds a directory searched before the last data root's own for tables of contents.
    virtual void addSearchDirectory(const char* directory);
    // The value of the first mounted super-bundle listing the chunk; 2 when none does.
    virtual uint32_t getChunkOwnerValue(const Guid& id);
    virtual FileSystem* getBundleFileSystem();
    virtual FileSystem* getChunkFileSystem();
    virtual FileSystem* getDataFileSystem();

    // Adds a super-bundle name that the layout tables do not list; a name already known (letter
    // case ignored) is kept once. Null and empty names are ignored.
    virtual void registerSuperBundleName(const char* name) = 0;
    // Whether name (letter case ignored) is a known super-bundle name.
    virtual bool hasSuperBundleName(const char* name) = 0;
};

// Keeps the registered names and nothing else: there are no data roots and nothing mounts.
class NullSuperBundleManager final : public SuperBundleManager
{
public:
    void registerSuperBundleName(const char* name) override;
    bool hasSuperBundleName(const char* name) override;
    uint32_t superBundleNameCount();
    // A copy of the name at a position of registration (empty past the end).
    String superBundleNameAt(uint32_t index);

private:
    bool contains(const char* name) const;

    CriticalSection m_lock;
    Array<String> m_names;
};

// Super-bundle kinds of the layout.
enum SuperBundleKind : uint8_t
{
    SuperBundleKind_Normal = 0,
    SuperBundleKind_Delta = 1,
    SuperBundleKind_Same = 2,
};

// Where a bundle or chunk lies: the data root in bits 24-31 and offset bits 32-55 in bits 0-23
// of the first word, the low offset, the size.
struct ContentLocation
{
    uint32_t rootAndHighOffset = ~uint32_t(0);
    uint32_t lowOffset = 0;
    uint32_t size = 0;

    uint32_t root() const { return rootAndHighOffset >> 24; }
    uint64_t offset() const { return (uint64_t(rootAndHighOffset & 0xFFFFFFu) << 32) | lowOffset; }
    static ContentLocation make(uint32_t root, uint64_t offset, uint32_t size)
    {
        return ContentLocation{(root << 24) | uint32_t((offset >> 32) & 0xFFFFFFu),
                               uint32_t(offset), size};
    }
};

// What findInCatalog answers: the marker 0xFF000000, the item's offset and size.
struct CatalogLocation
{
    uint32_t marker = 0xFF000000u;
    uint32_t offset = 0;
    uint32_t size = 0;
};

class SuperBundleManagerImpl final : public SuperBundleManager
{
public:
    static constexpr uint32_t kMaxDataRoots = 2;
    static constexpr uint32_t kDeltaHeaderSize = 16;

    struct SuperBundleInfo
    {
        String name;
        uint8_t presence;
        uint8_t kind;
    };

    // platformDirectory: the platform name followed by "/". The virtual file system is not
    // owned and must outlive the manager.
    SuperBundleManagerImpl(VirtualFileSystem* fileSystem, const char* platformDirectory);
    ~SuperBundleManagerImpl() override;
    SuperBundleManagerImpl(const SuperBundleManagerImpl&) = delete;
    SuperBundleManagerImpl& operator=(const SuperBundleManagerImpl&) = delete;

    bool mount(const char* name, uint32_t value, uint32_t unused) override;
    void unmount(const char* name) override;
    bool addDataRoot(const char* layoutPath) override;
    void addSearchDirectory(const char* directory) override;
    uint32_t getChunkOwnerValue(const Guid& id) override;
    FileSystem* getBundleFileSystem() override;
    FileSystem* getChunkFileSystem() override;
    FileSystem* getDataFileSystem() override;
    void registerSuperBundleName(const char* name) override;
    bool hasSuperBundleName(const char* name) override;

    // Reads every data root's "common.dat", catalog, archives and layout table (once), then
    // creates the three file systems. Later calls do nothing.
    void loadCatalogs();
    // Reads one root's layout table (as loadCatalogs does for root n).
    void readLayoutTable(Stream& stream, uint32_t root);

    // The archive holding the item (a counted reference the caller releases) and where it is;
    // null when no catalog lists the digest or its archive is not open.
    SharedStreamSource* findInCatalog(const uint8_t* sha1, CatalogLocation& location);
    // An owned stream of the bundle (path below "/bundles/"), or null.
    Stream* openBundle(const char* name);
    bool getBundleSize(const char* name, uint64_t& size);
    // An owned stream of the chunk, or null.
    Stream* openChunk(const Guid& id);
    bool isMounted(const char* name);

    uint32_t dataRootCount() const { return uint32_t(m_roots.size()); }
    const char* dataRootDirectory(uint32_t root) const;
    uint32_t searchDirectoryCount(uint32_t root) const;
    const char* searchDirectory(uint32_t root, uint32_t index) const;
    const qvstl::vector<SuperBundleInfo>& superBundles() const { return m_superBundles; }
    int32_t head() const { return m_head; }
    int32_t base() const { return m_base; }
    const Catalog& catalog(uint32_t root) const;

    struct DataRoot;
    struct Record;
    struct FoundBundle;

private:
    int32_t findSuperBundle(const char* name) const;
    bool loadRecord(Record& record, const SuperBundleInfo& info);
    bool readTableOfContents(Record& record, uint32_t root, const uint8_t* data, uint64_t size);
    bool findBundle(const char* name, FoundBundle& out);
    Stream* openFound(FoundBundle& found, const char* name);

    VirtualFileSystem* m_fileSystem;
    String m_platformDirectory;
    qvstl::vector<SuperBundleInfo> m_superBundles;
    int32_t m_head = 0;
    int32_t m_base = 0;
    qvstl::vector<DataRoot*> m_roots;
    bool m_catalogsLoaded = false;
    FileSystem* m_bundleFileSystem = nullptr;
    FileSystem* m_chunkFileSystem = nullptr;
    FileSystem* m_dataFileSystem = nullptr;

    CriticalSection m_mountLock;
    SRWLock m_tableLock;
    // Indexed by super-bundle number; null when not mounted.
    qvstl::vector<Record*> m_records;
};

} // namespace km
