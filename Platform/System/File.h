// Native file access of the system layer: open, read, write, seek, flush, close and attribute
// queries on the host file system, plus the process's standard output.
//
// Paths accept "/" and "\" as separators, and a leading drive prefix "C:" (any case) that stands
// for this system's root, so "C:" followed by the current directory names it. When a path component
// does not exist with the exact spelling, the component is looked up again without regard to ASCII
// case (the first match in byte order wins), so content written for a case-insensitive file system
// opens here. Handles are small non-negative integers; kInvalidFile marks a failed open.
//
// Entry points: native files (open, read, write, seek, flush, status) with "/" and "\" accepted and
// a case-insensitive match per path component as a fallback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

using FileHandle = int32_t;
constexpr FileHandle kInvalidFile = -1;

enum FileAccess : uint32_t
{
    FileAccess_Read = 1u << 0,
    FileAccess_Write = 1u << 1,
    // Creates the file when it is missing (needs write access).
    FileAccess_Create = 1u << 2,
    // Cuts an existing file to length 0 (needs write access).
    FileAccess_Truncate = 1u << 3,
    // With FileAccess_Create: fails when the file already exists.
    FileAccess_Exclusive = 1u << 4,
    // Hints that the file is read from start to end.
    FileAccess_SequentialScan = 1u << 5,
    // Writes reach the device before they return.
    FileAccess_WriteThrough = 1u << 6,
};

enum FileSeekOrigin : uint32_t
{
    FileSeek_Begin = 0,
    FileSeek_Current = 1,
    FileSeek_End = 2,
};

struct FileStatus
{
    uint64_t size;
    uint64_t lastWriteTime; // 100 ns units since 1601-01-01 UTC
    bool isDirectory;
    bool isReadOnly; // the owner write permission bit is clear
    bool isLink;     // only from fileLinkStatus: the path is a symbolic link
};

// Opens a file with FileAccess bits; kInvalidFile on failure.
FileHandle fileOpen(const char* path, uint32_t access);
// Reads up to count bytes, retrying until count is reached or the end of the file; answers the
// bytes read or -1 on an error.
int64_t fileRead(FileHandle file, void* buffer, uint64_t count);
// Writes all count bytes; answers the bytes written (count) or -1 on an error.
int64_t fileWrite(FileHandle file, const void* buffer, uint64_t count);
// Moves the file position; answers the new position or -1.
int64_t fileSeek(FileHandle file, int64_t offset, FileSeekOrigin origin);
int64_t fileTell(FileHandle file);
// Forces written data to the storage device.
bool fileFlushToDisk(FileHandle file);
// Sets the file's length (cutting or zero-extending it); the position does not move.
bool fileSetSize(FileHandle file, uint64_t size);
bool fileClose(FileHandle file);
bool fileStatusOf(FileHandle file, FileStatus& out);
// Attributes of a path (with the case-insensitive fallback); false when it does not exist.
bool fileStatus(const char* path, FileStatus& out);
// The same without following a symbolic link at the end of the path: a link reports isLink and
// is neither a directory nor read-only, so tree walks never leave their tree through one.
bool fileLinkStatus(const char* path, FileStatus& out);
// The host path a text path names: separators made "/", each existing component spelled as on
// disk (case-insensitive fallback), missing components kept as given. False when out (size
// bytes) is too small.
bool resolveFilePath(const char* path, char* out, size_t size);
// Removes a file (not a directory).
bool fileDelete(const char* path);
// Creates one directory level; true when it exists afterwards.
bool createDirectory(const char* path);
// Removes an empty directory.
bool removeDirectory(const char* path);
// Renames a file or directory; an existing file at the destination is replaced.
bool fileRename(const char* from, const char* to);

// Renames a file or directory; fails when anything exists at the target.
bool fileRenameNoReplace(const char* from, const char* to);
// Sets the last-write time (100 ns units since 1601-01-01 UTC).
bool fileSetLastWriteTime(const char* path, uint64_t lastWriteTime);
// Sets or clears read-only: clears or sets the owner write permission bit.
bool fileSetReadOnly(const char* path, bool readOnly);
// The calling thread's last file error, in the system error numbering callers report: 2 file not
// found, 3 path not found, 4 too many open files, 5 access denied, 6 invalid handle, 80 file
// exists, 87 invalid parameter, 112 disk full, 206 name too long, 31 any other failure. Set by
// every failing call above; 0 before the first failure.
uint32_t fileLastError();
// Records errno as the calling thread's last file error (for the layer's other files).
void recordFileError();

// The process's standard output.
FileHandle standardOutput();

} // namespace Platform
