// The virtual file system: one process-wide object that opens files as Streams and answers
// file information for text paths. Paths accept "/" and "\" and mount prefixes compare without
// regard to ASCII case. A path under a mount goes to the mounted FileSystem with the prefix
// removed; any other path goes to the native file system as it is.
//
// An opened file is wrapped before it is handed out: a file that its mount describes as a
// range of a larger file (when not opened for writing) in an owning StreamWindow; then, unless
// it was opened for reading and writing, with FileOpen_NoBuffering, or its mount asks for raw
// access, read-opened files in an owning BufferedInStream and others in an owning
// BufferedOutStream, each with a block of 65,536 bytes.
//
// Mounting and unmounting take the mount lock exclusively; opens and queries share it.
#pragma once

#include "Platform/System/System.h"

#include <cstdint>

namespace km
{

class Allocator;
class Stream;

// Called once per folder entry with its name and whether it is a folder; false stops the listing.
using DirectoryEntryVisitor = bool (*)(void* context, const char* name, bool isDirectory);

enum FileOpenFlags : uint32_t
{
    FileOpen_Read = 0x1,
    // A new file replaces an old one unless FileOpen_OpenExisting is given.
    FileOpen_Write = 0x2,
    // The file's flush does not force its data to disk.
    FileOpen_NoForcedFlush = 0x00400000,
    // No buffering wrapper.
    FileOpen_NoBuffering = 0x02000000,
    // Opens an existing file (creating it when missing) instead of replacing it.
    FileOpen_OpenExisting = 0x04000000,
    // Starts at the end of the file.
    FileOpen_AtEnd = 0x80000000,
};

enum FileAttributeBits : uint8_t
{
    FileAttribute_Directory = 0x1,
    FileAttribute_ReadOnly = 0x2,
};

struct FileInfo
{
    uint64_t size;
    uint64_t lastWriteTime; // 100 ns units since 1601-01-01 UTC
    uint8_t attributes;     // FileAttributeBits
};

// What a mounted file system hands back for an open: the stream, and optionally the range of it
// that holds the file.
struct MountedFile
{
    Stream* stream = nullptr;
    bool hasRange = false;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A file system that can be mounted. Paths are relative to the mount, separators as given.
class FileSystem
{
public:
    virtual ~FileSystem();
    virtual bool openFile(uint32_t flags, const char* path, MountedFile& out) = 0;
    virtual bool getFileInfo(const char* path, FileInfo& info, uint32_t flags) = 0;
    // Visits the entries of a folder (name, directory flag) until the visitor answers false.
    // False when the folder cannot be listed; file systems without folders keep this default.
    virtual bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context);
};

// The host file system below a root directory (empty: paths are used as they are).
class NativeFileSystem : public FileSystem
{
public:
    explicit NativeFileSystem(const char* root);

    bool openFile(uint32_t flags, const char* path, MountedFile& out) override;
    bool getFileInfo(const char* path, FileInfo& info, uint32_t flags) override;
    bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context) override;

private:
    bool makePath(const char* path, char* out, uint32_t size) const;

    char m_root[1024];
};

class VirtualFileSystem
{
public:
    static constexpr uint32_t kMaxMounts = 32;
    static constexpr uint32_t kMaxPrefix = 256;
    static constexpr uint64_t kWrapperBlockSize = 65536;

    explicit VirtualFileSystem(Allocator* allocator);
    ~VirtualFileSystem();
    VirtualFileSystem(const VirtualFileSystem&) = delete;
    VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;

    // An owned stream, or null when the file cannot be opened.
    Stream* open(uint32_t flags, const char* path);
    Stream* openFile(const char* path) { return open(5, path); }
    // False when the path does not exist.
    bool getFileInfo(const char* path, FileInfo& info, uint32_t flags);
    // Lists a folder through the file system that holds it (entries in name order for native
    // folders); false when it cannot be listed.
    bool listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context);

    // Paths below prefix go to fileSystem (not owned); raw mounts hand out unwrapped files.
    // A later mount of the same prefix hides the earlier one until it is unmounted.
    bool mount(const char* prefix, FileSystem* fileSystem, bool raw);
    bool unmount(const char* prefix);

    // The allocator of the output wrappers' blocks.
    Allocator* allocator() const { return m_allocator; }

private:
    struct Mount
    {
        char prefix[kMaxPrefix];
        uint32_t length;
        FileSystem* fileSystem;
        bool raw;
    };

    // The mount for path and the rest of the path below it (null mount: the native fallback).
    const Mount* findMount(const char* path, const char** rest) const;

    Allocator* m_allocator;
    NativeFileSystem m_native;
    Mount m_mounts[kMaxMounts];
    uint32_t m_mountCount = 0;
    mutable Platform::SrwLock m_lock{};
};

VirtualFileSystem& getVirtualFileSystem();
// getVirtualFileSystem().getFileInfo.
bool getFileInfo(const char* path, FileInfo& info, uint32_t flags);

} // namespace km
