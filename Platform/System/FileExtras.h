// File operations beyond open/read/write for the file utilities: owner permission, an extended
// attribute holding small per-file flags, times, content copies, no-replace renames, volumes, the
// working directory and the temporary directory.
//
// Paths take "/" and "\", the "C:" root prefix and the case-insensitive component fallback of
// File.h. Failures set fileLastError().
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// Whether the owner may write the entry (links followed).
bool fileOwnerWritable(const char* path, bool& writable);
bool fileSetOwnerWritable(const char* path, bool writable);

// A 32-bit value kept in the entry's user extended attribute "user.qv.flags"; an entry without
// one reads as 0. False where the file system keeps no extended attributes.
bool fileGetFlagsAttribute(const char* path, uint32_t& flags);
bool fileSetFlagsAttribute(const char* path, uint32_t flags);

struct FileTimes
{
    int64_t creation; // seconds since 1970-01-01 UTC (the status change time where no birth time)
    int64_t modification;
    int64_t access;
};
bool fileGetTimes(const char* path, FileTimes& times);
// Sets modification and access times (seconds since 1970-01-01 UTC).
bool fileSetTimes(const char* path, int64_t modification, int64_t access);

// Copies a regular file's bytes and permission bits; with exclusive an existing destination
// makes the copy fail, otherwise it is replaced.
bool fileCopy(const char* from, const char* to, bool exclusive);
// Creates an empty file only the owner may read and write; fails when the name exists (also as
// a link, which is never followed).
bool fileCreateNewPrivate(const char* path);
// Renames; with noReplace an existing destination makes it fail. A rename across file systems
// copies and deletes a regular file.
bool fileMove(const char* from, const char* to, bool noReplace);

// Removes a directory and everything in it, walking by directory handles: a link inside is
// removed itself and never followed, also when it replaces a directory during the walk. Goes on
// past failures; true only when the directory itself is gone. A link given as the path fails.
bool removeDirectoryTree(const char* path);

struct VolumeInfo
{
    uint64_t freeBytes; // available to an unprivileged caller
    uint32_t id;        // the file system's id, folded to 32 bits
};
bool volumeInfo(const char* path, VolumeInfo& info);

// (The current directory is read with currentDirectory of Debug.h.)
bool setCurrentDirectory(const char* path);
// TMPDIR when set and non-empty, else "/tmp"; false when it does not fit.
bool systemTempDirectory(char* out, size_t size);

} // namespace Platform
