// The virtual file system: one process-wide tree of mount points through which every file is
// opened by a virtual path. A FileSystem mounted at a node serves every path below it; the
// deepest node with a file system serves a path.
//
// Paths: segments separated by "/" or "\", "." dropped and ".." folded (".." at the root is
// ignored), mount names compared without regard to ASCII case; a path that does not start with
// a separator is relative to the current directory; "?" starts a query whose "offset" and
// "length" cut a read to a range. "{mount}rest" hands rest verbatim to the file system mounted
// at mount (file systems confine what they receive).
//
// Opened streams are wrapped: a ranged read in a RangeStream, then (unless opened for reading
// and writing, with BcfUncached, or from a file system with FileSystemAttr_Unbuffered) reads in
// a BufferedInStream and writes in a BufferedOutStream of 65,536 bytes. Before a write the
// missing parent directories are created once and remembered until a remove on that file
// system. The lock "VirtualFileSystem" guards the tree, the current directory and the caches;
// file-system operations run outside it.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstdint>

namespace km
{

class Allocator;
class Stream;

// Called once per entry with its name and whether it is a directory; false stops the listing.
using DirectoryEntryVisitor = bool (*)(void* context, const char* name, bool isDirectory);
// Copy progress (bytes done, total bytes, context); false stops the copy.
using CopyProgress = bool (*)(uint64_t done, uint64_t total, void* context);

// One entry of a listing: the path below the listed root ("a/b/c.txt", no leading separator).
struct DirectoryEntry
{
    String path;
    FileInfo info;
};

// The query's "offset" and "length" (each -1 when absent). Values are 64-bit decimal numbers
// (leading digits; not a number reads as 0; a negative value counts as absent; too large
// saturates), keys and values percent-decoded.
void parseRangeQuery(const char* query, int64_t& offset, int64_t& length);

class VirtualFileSystem
{
public:
    static constexpr uint64_t kWrapperBlockSize = 65536;
    static constexpr uint32_t kCopyBufferSize = 16384;
    static constexpr uint32_t kMaxEntryName = 512;

    // The current directory starts as currentDirectory (normalised, ending with "/").
    explicit VirtualFileSystem(Allocator* allocator, const char* currentDirectory = "/data");
    ~VirtualFileSystem();
    VirtualFileSystem(const VirtualFileSystem&) = delete;
    VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;

    // Mounts fileSystem (not owned; a reference is counted per mount) at path, replacing what
    // was mounted there. The creator keeps a file system alive while it is mounted.
    bool mount(FileSystem* fileSystem, const char* path);
    bool unmount(const char* path);
    // Clears every mount of fileSystem.
    bool unmountFileSystem(FileSystem* fileSystem);

    // An owned stream, or null.
    Stream* open(uint32_t flags, const char* path);
    Stream* openFile(const char* path) { return open(kBcfReadFile, path); }
    Stream* openFileExt(const char* path, bool uncached)
    {
        return open(uncached ? kBcfWriteFile | BcfUncached : kBcfWriteFile, path);
    }

    bool exists(const char* path);
    bool getInfo(const char* path, FileInfo& info, uint32_t flags = 0);
    bool setInfo(const char* path, const FileInfo& info, uint32_t mask);
    bool getSize(const char* path, uint64_t& size);
    bool remove(const char* path);
    bool removeDirectory(const char* path, bool continueOnError);
    bool rename(const char* from, const char* to);
    bool copy(const char* from, const char* to, bool failIfExists,
              uint32_t bufferSize = kCopyBufferSize, CopyProgress progress = nullptr,
              void* context = nullptr);
    bool createDirectory(const char* path);
    // Entries ordered by path without regard to ASCII case; mount points below the path are
    // listed as directories and hide file-system entries of the same name.
    bool listDirectory(const char* path, bool recursive, Array<DirectoryEntry*>& out);
    // The entries of the folder that serves path through the visitor, in the file system's
    // order (native folders: byte order of the names), without mount points.
    bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context);
    static void freeListing(Array<DirectoryEntry*>& entries);

    void getNativePath(const char* path, String& out);
    FileSystem* getFileSystem(const char* path);
    bool isNativeFolder(const char* path);

    void update();
    void clearDirectoryCache();
    void setCurrentDirectory(const char* path);
    String currentDirectory();
    // Writes below path fail before any file system is asked.
    void setReadOnly(const char* path, bool readOnly);

    Allocator* allocator() const { return m_allocator; }

    struct Node;
    struct Resolved;
    struct Mounted;

private:
    bool resolve(const char* path, uint32_t flags, bool keepTrailing, Resolved& out);
    bool ensureDirectories(FileSystem* fileSystem, const String& path);
    Mounted* findMounted(FileSystem* fileSystem);
    void dropMount(FileSystem* fileSystem);
    void forgetDirectories(FileSystem* fileSystem);
    Node* walk(const char* path, bool create);
    bool copyStreams(Resolved& from, Resolved& to, bool failIfExists, uint32_t bufferSize,
                     CopyProgress progress, void* context);
    void listInto(const char* path, bool recursive, Array<DirectoryEntry*>& out,
                  const String& keyPrefix);

    Allocator* m_allocator;
    Node* m_root;
    String m_currentDirectory;
    Array<Mounted*> m_mounted;
    bool m_updating = false;
    CriticalSection m_lock{"VirtualFileSystem"};
};

// The file system mounted at one point that forwards every operation to a path of a virtual
// file system (its name: a virtual path prefix ending in "/").
class ForwardingFileSystem : public FileSystem
{
public:
    ForwardingFileSystem(VirtualFileSystem* target, const char* prefix);

    bool remove(const FileSystemPath& path) override;
    bool rename(const FileSystemPath& from, const FileSystemPath& to) override;
    bool getInfo(const FileSystemPath& path, FileInfo& info) override;
    bool setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask) override;
    DirectoryIterator* openDirectory(const FileSystemPath& path) override;
    bool createDirectory(const FileSystemPath& path) override;
    Stream* open(uint32_t flags, const FileSystemPath& path) override;

private:
    VirtualFileSystem* m_target;
};

// Mounts for its lifetime.
class ScopedMount
{
public:
    ScopedMount(VirtualFileSystem& vfs, const char* path, FileSystem* fileSystem)
        : m_vfs(vfs), m_path(path)
    {
        m_vfs.mount(fileSystem, path);
    }
    ~ScopedMount() { m_vfs.unmount(m_path.c_str()); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

private:
    VirtualFileSystem& m_vfs;
    String m_path;
};

// The global virtual file system, with the host file system mounted at "/".
VirtualFileSystem& getVirtualFileSystem();
// getVirtualFileSystem().getInfo.
bool getFileInfo(const char* path, FileInfo& info, uint32_t flags);

} // namespace km
