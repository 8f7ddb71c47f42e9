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
#include "Engine/Core/Text/TextBuffer.h"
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

// What a hook learns about a resolved path.
struct ResolvedPath
{
    // The serving file system, or null when nothing serves the path.
    FileSystem* fileSystem = nullptr;
    // The absolute virtual path (current directory joined, before splitting).
    const char* virtualPath = "";
    // The path inside the file system (text, length, query).
    FileSystemPath path;
    // The node flags met on the way, or-ed together (bit 0: read-only).
    uint32_t mountFlags = 0;
};

// Installed on a node of the mount tree, a hook may take over operations on every path at or
// below it (the deepest hook on the way wins). Each operation answers 1 when it handled the
// call (the out value is then the result); anything else lets the operation go on as if there
// were no hook. The virtual file system holds a counted reference per installation.
class FileSystemHook
{
public:
    virtual ~FileSystemHook();
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual int open(const ResolvedPath& path, uint32_t flags, Stream*& out);
    virtual int remove(const ResolvedPath& path, bool& out);
    virtual int createDirectory(const ResolvedPath& path, bool& out);
    virtual int getInfo(const ResolvedPath& path, FileInfo& info, bool& out);
    virtual int setInfo(const ResolvedPath& path, const FileInfo& info, uint32_t mask, bool& out);
    virtual int copy(const ResolvedPath& from, const ResolvedPath& to, bool& out);
    virtual int rename(const ResolvedPath& from, const ResolvedPath& to, bool& out);
};

// Installed on a node, a filter rewrites each later segment of the file-system path in place
// (a NUL-terminated text in a buffer of kSegmentCapacity bytes).
class PathFilter
{
public:
    static constexpr uint32_t kSegmentCapacity = 512;
    virtual ~PathFilter();
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual void filter(char* segment) = 0;
};

class VirtualFileSystem
{
public:
    static constexpr uint32_t kMaxFilters = 8;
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
    bool mount(FileSystem* fileSystem, const String& path)
    {
        return mount(fileSystem, path.c_str());
    }
    bool unmount(const String& path) { return unmount(path.c_str()); }
    // Clears every mount of fileSystem.
    bool unmountFileSystem(FileSystem* fileSystem);

    // An owned stream, or null.
    Stream* open(uint32_t flags, const char* path);
    Stream* open(uint32_t flags, const String& path) { return open(flags, path.c_str()); }
    Stream* openFile(const char* path) { return open(kBcfReadFile, path); }
    Stream* openFile(const String& path) { return openFile(path.c_str()); }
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
    void addPathFilter(const char* path, PathFilter* filter);
    bool removePathFilter(const char* path, PathFilter* filter);
    void setHook(const char* path, FileSystemHook* hook);
    bool removeHook(const char* path, FileSystemHook* hook);
    // A new virtual file system with this one's current directory and a copy of its mount tree
    // (file systems, filters, hooks, flags). The caller deletes it.
    VirtualFileSystem* clone();

    Allocator* allocator() const { return m_allocator; }

    struct Node;
    struct Resolved;
    struct Mounted;

private:
    bool resolve(const char* path, uint32_t flags, bool keepTrailing, Resolved& out);
    bool ensureDirectories(FileSystem* fileSystem, const TextBuffer& path, bool verbatim);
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
