// The file-system start-up: builds the engine's file name space from the data folder, the
// installed content packages and the initial file system.
//
//   "/native_data", "/native_root"  the two native file systems over the data path
//   "/<package>"                    each mounted content package (read-only)
//   "/fs"                           "/native_data/Data/" (or the content store's data system)
//   "/chunks", "/bundles"           the content of the mounted super-bundles ("Globals" at once)
//   "/local"                        local files: a native folder, or "/data/Scripts/" when the
//                                   "Core" setting UseStorageServer is on
//   "/data"                         memory, filled from the initial file system "initfs_<platform>"
//
// Packages with the authoritative flag become data roots before the base root
// ("/native_data/Data/" + layout name), the others extra search directories of the last root.
// The initial file system's names must be relative without ".." segments; a file that is not a
// readable document fails the start-up like one that does not read.
#pragma once

#include "Engine/Core/Text/Guid.h"

#include <cstdint>

namespace km
{

class FileSystem;
class SuperBundleManagerImpl;
class ContentPackageManager;
class VirtualFileSystem;

class FileSystemStartup
{
public:
    // Nothing is mounted until initFileSystem or setUpDataRoots. packages may be null.
    FileSystemStartup(VirtualFileSystem& fileSystem, FileSystem* nativeData, FileSystem* nativeRoot,
                      ContentPackageManager* packages);
    // Unmounts and destroys what it mounted and created (the process's start-up lives on).
    ~FileSystemStartup();
    FileSystemStartup(const FileSystemStartup&) = delete;
    FileSystemStartup& operator=(const FileSystemStartup&) = delete;

    // The whole start-up; false (after "Failed to open %s\n" or "Failed to read from %s\n" on
    // standard output) when the initial file system cannot be read.
    bool initFileSystem();
    // Mounts the native roots and creates the super-bundle manager.
    void setUpDataRoots();
    void createSuperBundleManager(const char* layoutName);
    // Mounts the packages with the authoritative flag (layout name given) or those without it
    // (null) that are not mounted yet.
    void mountPackages(const char* layoutName);
    void mountNewPackages() { mountPackages(nullptr); }

    SuperBundleManagerImpl* superBundleManager() const { return m_manager; }
    uint32_t mountedPackageCount() const;
    // The virtual path of the initial file system ("/fs/initfs_" or the package's + platform).
    void initialFileSystemPath(char* out, uint32_t size) const;

    struct MountedPackageEntry;

private:
    void mountAt(FileSystem* fileSystem, const char* path);

    VirtualFileSystem& m_fileSystem;
    FileSystem* m_nativeData;
    FileSystem* m_nativeRoot;
    ContentPackageManager* m_packages;
    SuperBundleManagerImpl* m_manager = nullptr;
    FileSystem* m_local = nullptr;
    FileSystem* m_data = nullptr;
    MountedPackageEntry* m_mounted = nullptr;
    uint32_t m_mountedCount = 0;
    // Every mount point this object mounted, unmounted at destruction.
    struct MountPoints;
    MountPoints* m_mountPoints;
};

// The process's start-up over the global virtual file system, the core native file systems and
// the process's package manager (getPackageManager); called once by the application's
// initialisation.
bool initFileSystem();
// Mounts packages without the flag that were installed since (the process's start-up).
void mountNewPackages();

// The process's super-bundle manager's operations, for callers that do not hold it.
bool superBundleMount(const char* name, uint32_t value, uint32_t unused);
void superBundleUnmount(const char* name);
uint32_t superBundleChunkOwnerValue(const Guid& id);

} // namespace km
