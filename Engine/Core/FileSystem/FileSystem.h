// The interface behind every mount of the virtual file system: the open flags every open in the
// engine passes, the file information record, directory iterators and the FileSystem base class.
//
// A FileSystem answers operations on paths inside its mount. The virtual file system builds the
// path (FileSystemPath) and reads the attribute flags to decide how: separator, root text,
// whether renames and copies may be left to the file system, and how the opened stream is
// wrapped. Every failure is a false or null result.
#pragma once

#include "Engine/Core/Container/String.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Stream;

// The 32-bit open flag word. A stream's mode carries BcfRead, BcfWrite and BcfSeek.
enum BcfFlags : uint32_t
{
    BcfRead = 0x1,
    // The virtual file system creates missing parent directories first.
    BcfWrite = 0x2,
    BcfSeek = 0x4,
    // A native file's flush does not force its data to disk.
    BcfNoSyncFlush = 0x400000,
    BcfSuppressMessages = 0x800000,
    BcfSequentialScan = 0x1000000,
    // The file system's own stream, without the virtual file system's buffer.
    BcfUncached = 0x2000000,
    // Opening for writing keeps an existing file instead of truncating it.
    BcfDontOverwrite = 0x4000000,
    // Opening a read-only file for writing fails instead of making it writable.
    BcfDontOverwriteReadOnly = 0x8000000,
    BcfNativeUncached = 0x10000000,
    // Path filters of the mount tree are not applied.
    BcfOmitPathFilters = 0x20000000,
    BcfFileMightNotExist = 0x40000000,
    // Starts at the end of the file (with BcfDontOverwrite).
    BcfAppend = 0x80000000,
};

// The usual combinations: read and seek, write and seek.
constexpr uint32_t kBcfReadFile = BcfRead | BcfSeek;
constexpr uint32_t kBcfWriteFile = BcfWrite | BcfSeek;

enum FileSystemAttributes : uint32_t
{
    // Segments of a file-system path are joined with "\" instead of "/".
    FileSystemAttr_BackslashSeparator = 0x1,
    // Creating directories is refused, so writes through the virtual file system fail.
    FileSystemAttr_ReadOnly = 0x2,
    // A rename inside this file system is done by rename, else by copy and remove.
    FileSystemAttr_Rename = 0x4,
    // A copy inside this file system is done by copy, else through two streams.
    FileSystemAttr_Copy = 0x8,
    // A separator follows the name text before the first segment.
    FileSystemAttr_SeparatorAfterName = 0x40,
    FileSystemAttr_NativeFolder = 0x80,
    // getNativePath translates a sub-path into the path of the file that backs it...
    FileSystemAttr_NativePath = 0x100,
    // ...and with this bit the translation is final (not resolved again).
    FileSystemAttr_NativePathFinal = 0x1000,
    // Opened streams are handed out as they are, never buffered.
    FileSystemAttr_Unbuffered = 0x200,
    // "offset"/"length" query ranges are not applied (the file system receives the query).
    FileSystemAttr_KeepsQuery = 0x800,
    FileSystemAttr_Spill = 0x2000,
};

enum FileInfoFlags : uint8_t
{
    FileInfo_Directory = 0x1,
    FileInfo_ReadOnly = 0x2,
};

// The change mask of setInfo.
enum FileInfoChange : uint32_t
{
    FileInfoChange_Size = 1,
    FileInfoChange_Time = 2,
    FileInfoChange_ReadOnly = 4,
};

struct FileInfo
{
    uint64_t time = 0; // last write, 100 ns units since 1601-01-01 UTC
    uint64_t size = 0;
    uint8_t flags = 0; // FileInfoFlags; a file system leaves the other bits as they are
};

// The path handed to a file system: text of length bytes (NUL-terminated after them), and the
// query text after "?" in the virtual path, or null.
struct FileSystemPath
{
    const char* text = "";
    uint32_t length = 0;
    const char* query = nullptr;
};

class DirectoryIterator
{
public:
    virtual ~DirectoryIterator();
    // Writes the next entry's name (NUL-terminated, at most capacity bytes with the NUL) and
    // fills time, size and the directory bit; false when no entry is left.
    virtual bool next(char* name, uint32_t capacity, FileInfo& info) = 0;
};

class FileSystem
{
public:
    FileSystem(uint32_t attributes, const char* name, const char* description);
    virtual ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Deletes a file, or an empty directory.
    virtual bool remove(const FileSystemPath& path) = 0;
    // Called only with FileSystemAttr_Rename; fails by default.
    virtual bool rename(const FileSystemPath& from, const FileSystemPath& to);
    // False when nothing exists at the path.
    virtual bool getInfo(const FileSystemPath& path, FileInfo& info) = 0;
    // Changes what the FileInfoChange mask names.
    virtual bool setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask) = 0;
    // Null when the directory cannot be listed. The caller deletes the iterator.
    virtual DirectoryIterator* openDirectory(const FileSystemPath& path) = 0;
    // Appends the backing path of a sub-path; nothing without FileSystemAttr_NativePath.
    virtual void getNativePath(const FileSystemPath& path, String& out);
    // Creates one directory level; an existing one counts as success.
    virtual bool createDirectory(const FileSystemPath& path) = 0;
    // Once a frame, under the virtual file system's lock.
    virtual void update();
    // Called only with FileSystemAttr_Copy; fails by default.
    virtual bool copy(const FileSystemPath& from, const FileSystemPath& to, bool failIfExists);
    // The stored size of a file without opening it; false by default.
    virtual bool getSize(const FileSystemPath& path, uint64_t& size);
    // An owned stream, or null.
    virtual Stream* open(uint32_t flags, const FileSystemPath& path) = 0;

    // Counted references of the holders (the virtual file system takes one per mount). The
    // count tells who holds the file system; its creator keeps ownership and deletes it after
    // the last mount has gone.
    void addRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release() { m_references.fetch_sub(1, std::memory_order_acq_rel); }
    int32_t referenceCount() const { return m_references.load(std::memory_order_acquire); }

    uint32_t attributes() const { return m_attributes; }
    // The root text written in front of every sub-path (empty for most file systems).
    const char* name() const { return m_name.c_str(); }
    uint32_t nameLength() const { return uint32_t(m_name.size()); }
    const char* description() const { return m_description; }
    void setDescription(const char* description) { m_description = description; }
    char separator() const
    {
        return (m_attributes & FileSystemAttr_BackslashSeparator) ? '\\' : '/';
    }

protected:
    void setName(const char* name) { m_name.assignCString(name ? name : ""); }

private:
    std::atomic<int32_t> m_references{0};
    uint32_t m_attributes;
    String m_name;
    const char* m_description;
};

} // namespace km
