// File, directory and volume utilities over the host file system: existence, attributes, times,
// sizes, copies, moves and deletions, directory trees, the temporary and working directories,
// unique temporary files, volumes and drives. 16-bit paths are the primary form; the 8-bit forms
// convert from RFC 3629 text and call them.
//
// The host presents one drive, "C:", standing for the root: the working directory reads as "C:"
// followed by the host's path. Writable is the owner write bit; the directory flag never follows
// a link; archive, hidden and system live in one user extended attribute (a name with a leading
// "." also reads as hidden).
#pragma once

#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>

namespace Qv::IO
{

constexpr size_t kMaxPath = 260;
constexpr uint32_t kInvalidLength = 0xFFFFFFFFu;

enum Attributes : uint32_t
{
    AttributeReadable = 1,
    AttributeWritable = 2,
    AttributeExecutable = 4,
    AttributeDirectory = 8,
    AttributeArchive = 32,
    AttributeHidden = 64,
    AttributeSystem = 128,
};

enum TimeKind : uint32_t
{
    TimeCreation = 1,
    TimeModification = 2,
    TimeAccess = 4,
};

enum DriveKind : int32_t
{
    DriveUnknown = 0,
    DriveFixed = 1,
    DriveOptical = 2,
    DriveRamDisk = 5,
    DriveRemovable = 6,
    DriveRemote = 7,
};

struct DriveEntry
{
    DriveKind kind;
    char16_t name[4];
};

bool FileExists(const char16_t* path);
bool DirectoryExists(const char16_t* path);
bool EntryExists(const char16_t* path);
bool IsWritable(const char16_t* path);
uint32_t GetAttributes(const char16_t* path);
bool SetAttributes(const char16_t* path, uint32_t flags, bool set);
// Seconds since 1970-01-01 UTC; 0 when the status cannot be read or the kind is not 1, 2 or 4.
int64_t GetTime(const char16_t* path, uint32_t kind);
bool SetTime(const char16_t* path, uint32_t kinds, int64_t time);
// The low 32 bits of the size; kInvalidLength when the entry is missing.
uint32_t FileGetSize(const char16_t* path);

bool MakeFile(const char16_t* path, bool empty);
bool RemoveFile(const char16_t* path);
bool FileMove(const char16_t* from, const char16_t* to, bool replace);
bool EntryMove(const char16_t* from, const char16_t* to);
bool FileCopy(const char16_t* from, const char16_t* to, bool replace);
bool DirectoryCreate(const char16_t* path);
// Creates every missing level; on failure removes what it created.
bool DirectoryCreateTree(const char16_t* path);
bool EnsureDirectory(const char16_t* path);
bool DirectoryRemove(const char16_t* path, bool recursive);
// buffer holds kMaxPath units; length is the path's length in it. Links in the tree are removed
// themselves, never what they point to.
bool DirectoryRemoveTree(char16_t* buffer, size_t length);
bool DirectoryCopy(const char16_t* from, const char16_t* to, bool recursive, bool replace);
bool SetAttributesInDirectory(const char16_t* path, uint32_t flags, bool set,
                              bool includeSubdirectories, bool includeDirectory);
bool IsDirectoryEmpty(const char16_t* path, uint32_t entryKinds, bool recursive);

// The override when set, else the system's temporary directory with a trailing backslash; the
// length, or kInvalidLength. The override may be set from any thread.
uint32_t GetTempDirectory(char16_t* buffer, size_t capacity);
bool SetTempDirectory(const char16_t* path);
// Creates an empty file named directory + prefix + decimal number + extension, only the owner
// may use it, trying up to 64 numbers from the current time in seconds downwards.
bool MakeTempFile(char16_t* buffer, const char16_t* directory, const char16_t* prefix,
                  const char16_t* extension, size_t capacity);
// The same from a given first number (the clock's part taken out for tests).
bool MakeTempFileFrom(uint64_t seed, char16_t* buffer, const char16_t* directory,
                      const char16_t* prefix, const char16_t* extension, size_t capacity);
uint32_t GetWorkingDirectory(char16_t* buffer, size_t capacity);
bool SetWorkingDirectory(const char16_t* path);
// 1 the temporary directory, 5 the executing program's directory; the shell folders map to the
// user's folders below $HOME and the data directory (the all-users ones to the user's); 2 (the
// Windows directory) and numbers beyond 15 fail. With mustExist a missing folder is made.
uint32_t GetSpecialDirectory(int32_t number, char16_t* buffer, bool mustExist, size_t capacity);
uint64_t GetFreeSpace(const char16_t* path);
uint32_t GetVolumeLabel(const char16_t* path, char16_t* buffer);
// "XXXX-XXXX" from the file system's 32-bit id; 10, or 0 with an empty text.
uint32_t GetVolumeSerial(const char16_t* path, char16_t* buffer);
DriveKind GetDriveKind(const char16_t* root);
uint32_t GetDrives(DriveEntry* entries, uint32_t capacity);
// Stand-ins: links are not read (the path itself is the destination, answer 1) nor written.
uint32_t ResolveShellLink(const char16_t* path, char16_t* destination, size_t capacity);
bool CreateShellLink(const char16_t* target, const char16_t* linkPath, const char16_t* description,
                     const char16_t* arguments);

// 8-bit forms.
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
bool EntryExists(const char* path);
bool IsWritable(const char* path);
uint32_t GetAttributes(const char* path);
bool SetAttributes(const char* path, uint32_t flags, bool set);
uint32_t FileGetSize(const char* path);
bool MakeFile(const char* path, bool empty);
bool RemoveFile(const char* path);
bool FileMove(const char* from, const char* to, bool replace);
bool EntryMove(const char* from, const char* to);
bool FileCopy(const char* from, const char* to, bool replace);
bool DirectoryCreate(const char* path);
bool DirectoryCreateTree(const char* path);
bool EnsureDirectory(const char* path);
bool DirectoryRemove(const char* path, bool recursive);
uint32_t GetTempDirectory(char* buffer, size_t capacity);
bool SetTempDirectory(const char* path);
bool MakeTempFile(char* buffer, const char* directory, const char* prefix, const char* extension,
                  size_t capacity);

} // namespace Qv::IO
