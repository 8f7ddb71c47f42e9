#include "External/Qv/QvIO/FileUtil.h"

#include "External/Qv/QvIO/Directory.h"
#include "External/Qv/QvIO/Text.h"
#include "Platform/System/Debug.h"
#include "Platform/System/File.h"
#include "Platform/System/FileExtras.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace Qv::IO
{

namespace
{

constexpr uint32_t kMaxTreeEntries = 1048576;
constexpr uint32_t kTempAttempts = 64;
constexpr size_t kTempOverrideCapacity = 257;
constexpr uint32_t kStoredAttributes = AttributeArchive | AttributeHidden | AttributeSystem;

// The host form of a 16-bit path.
struct Native
{
    explicit Native(const char16_t* path) : ok(path && AssignPath(text, path)) {}
    const char* c_str() const { return text.c_str(); }
    PathString8 text;
    bool ok;
};

bool linkStatus(const char16_t* path, Platform::FileStatus& status)
{
    Native native(path);
    return native.ok && *path && Platform::fileLinkStatus(native.c_str(), status);
}

bool status(const char16_t* path, Platform::FileStatus& status)
{
    Native native(path);
    return native.ok && *path && Platform::fileStatus(native.c_str(), status);
}

// A copy of the path without one final "/", "\" or ":".
PathString withoutFinalDelimiter(const char16_t* path)
{
    PathString copy(path);
    if (!copy.empty() && IsPathDelimiter(copy.back()))
        copy.truncate(copy.end() - 1);
    return copy;
}

// "C:" followed by a host path and a trailing backslash: how host directories read here.
uint32_t presentHostDirectory(const char* host, char16_t* buffer, size_t capacity)
{
    PathString text(u"C:");
    PathString wide;
    if (!AssignPath(wide, host))
        return kInvalidLength;
    text.append(wide.begin(), wide.end());
    EnsureTrailingSeparator(text);
    if (!buffer || text.size() + 1 > capacity)
        return kInvalidLength;
    StringCopyBounded(buffer, text.c_str(), capacity);
    return uint32_t(text.size());
}

// The temporary-directory override: an immutable copy published through an atomic pointer.
// Replaced copies are kept until exit, since a reader may still hold one; overrides are rare.
struct TempOverride
{
    char16_t text[kTempOverrideCapacity];
    TempOverride* previous; // the next older retired copy
};
std::atomic<TempOverride*> s_tempOverride{nullptr};
std::mutex s_tempOverrideWriters;
TempOverride* s_retiredOverrides = nullptr; // guarded by s_tempOverrideWriters

} // namespace

bool FileExists(const char16_t* path)
{
    Platform::FileStatus st;
    return status(path, st) && !st.isDirectory;
}

bool DirectoryExists(const char16_t* path)
{
    Platform::FileStatus st;
    return status(path, st) && st.isDirectory;
}

bool EntryExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    const char16_t* end = StringEnd(path);
    const char16_t* name = GetFileName(path, end);
    PathString directory(path, name);
    PathString pattern(name, end);
    EntryFindData state{};
    if (!DirectoryFindFirst(directory.c_str(), pattern.c_str(), &state))
        return false;
    DirectoryFindFinish(&state);
    return true;
}

bool IsWritable(const char16_t* path)
{
    return (GetAttributes(path) & AttributeWritable) != 0;
}

uint32_t GetAttributes(const char16_t* path)
{
    Platform::FileStatus st;
    if (!linkStatus(path, st))
        return 0;
    Native native(path);
    uint32_t flags = AttributeReadable | AttributeExecutable;
    bool writable = true;
    if (st.isLink || (Platform::fileOwnerWritable(native.c_str(), writable) && writable))
        flags |= AttributeWritable;
    if (st.isDirectory)
        flags |= AttributeDirectory;
    uint32_t stored = 0;
    if (!st.isLink && Platform::fileGetFlagsAttribute(native.c_str(), stored))
        flags |= stored & kStoredAttributes;
    const char16_t* name = GetFileName(path, nullptr);
    if (*name == u'.')
        flags |= AttributeHidden;
    return flags;
}

bool SetAttributes(const char16_t* path, uint32_t flags, bool set)
{
    if (flags & (AttributeDirectory | 16u))
        return false;
    if (!(flags & (AttributeWritable | kStoredAttributes)))
        return true;
    Native native(path);
    if (!native.ok)
        return false;
    if ((flags & AttributeWritable) && !Platform::fileSetOwnerWritable(native.c_str(), set))
        return false;
    if (flags & kStoredAttributes)
    {
        uint32_t stored = 0;
        if (!Platform::fileGetFlagsAttribute(native.c_str(), stored))
            return false;
        stored = set ? (stored | (flags & kStoredAttributes)) : (stored & ~flags);
        return Platform::fileSetFlagsAttribute(native.c_str(), stored & kStoredAttributes);
    }
    return true;
}

int64_t GetTime(const char16_t* path, uint32_t kind)
{
    Native native(path);
    Platform::FileTimes times;
    if (!native.ok || !Platform::fileGetTimes(native.c_str(), times))
        return 0;
    switch (kind)
    {
    case TimeCreation:
        return times.creation;
    case TimeModification:
        return times.modification;
    case TimeAccess:
        return times.access;
    default:
        return 0;
    }
}

bool SetTime(const char16_t* path, uint32_t kinds, int64_t time)
{
    Native native(path);
    if (!native.ok)
        return false;
    Platform::FileTimes times{};
    if (!Platform::fileGetTimes(native.c_str(), times))
        times = Platform::FileTimes{};
    if (kinds & TimeModification)
        times.modification = time;
    if (kinds & TimeAccess)
        times.access = time;
    return Platform::fileSetTimes(native.c_str(), times.modification, times.access);
}

uint32_t FileGetSize(const char16_t* path)
{
    Platform::FileStatus st;
    if (!status(path, st))
        return kInvalidLength;
    return st.isDirectory ? 0 : uint32_t(st.size);
}

bool MakeFile(const char16_t* path, bool empty)
{
    Native native(path);
    if (!native.ok || !*path)
        return false;
    uint32_t access = Platform::FileAccess_Read;
    if (empty)
        access |= Platform::FileAccess_Write | Platform::FileAccess_Create |
                  Platform::FileAccess_Truncate;
    else if (!FileExists(path))
        access |= Platform::FileAccess_Write | Platform::FileAccess_Create;
    const Platform::FileHandle file = Platform::fileOpen(native.c_str(), access);
    if (file == Platform::kInvalidFile)
        return false;
    Platform::fileClose(file);
    return true;
}

bool RemoveFile(const char16_t* path)
{
    Native native(path);
    return native.ok && Platform::fileDelete(native.c_str());
}

bool FileMove(const char16_t* from, const char16_t* to, bool replace)
{
    Native source(from), target(to);
    if (!source.ok || !target.ok)
        return false;
    // Without replace the rename itself refuses an existing destination, so no other writer can
    // slip a file in between a check and the move.
    return Platform::fileMove(source.c_str(), target.c_str(), !replace);
}

bool EntryMove(const char16_t* from, const char16_t* to)
{
    return FileMove(from, to, true);
}

bool FileCopy(const char16_t* from, const char16_t* to, bool replace)
{
    Native source(from), target(to);
    return source.ok && target.ok && Platform::fileCopy(source.c_str(), target.c_str(), !replace);
}

bool DirectoryCreate(const char16_t* path)
{
    if (!path || !*path)
        return false;
    PathString copy = withoutFinalDelimiter(path);
    Native native(copy.c_str());
    return native.ok && !copy.empty() && Platform::createDirectory(native.c_str());
}

bool DirectoryCreateTree(const char16_t* path)
{
    if (!path || !*path)
        return false;
    PathString work(path);
    EnsureTrailingSeparator(work);
    const char16_t* start = work.begin();
    const char16_t* end = work.end();
    PathString firstCreated;
    bool ok = true;
    // Component 0 of a rooted path (a drive or the root) exists; the first name of a relative
    // path may not, and is made like the others.
    const char16_t* p = IsRelativePath(start, end) ? start : FindComponentForward(start, end);
    while (p < end)
    {
        p = FindComponentForward(p, end);
        PathString prefix(start, p);
        if (prefix.size() > 254)
        {
            ok = false;
            break;
        }
        if (DirectoryExists(prefix.c_str()))
            continue;
        if (!DirectoryCreate(prefix.c_str()))
        {
            ok = false;
            break;
        }
        if (firstCreated.empty())
            firstCreated = prefix;
    }
    if (!ok && !firstCreated.empty())
    {
        char16_t buffer[kMaxPath];
        StringCopyBounded(buffer, firstCreated.c_str(), kMaxPath);
        DirectoryRemoveTree(buffer, StringLength16(buffer));
    }
    return ok;
}

bool EnsureDirectory(const char16_t* path)
{
    if (!path || !*path)
        return false;
    return DirectoryExists(path) || DirectoryCreateTree(path);
}

bool DirectoryRemove(const char16_t* path, bool recursive)
{
    if (!path)
        return false;
    if (recursive)
    {
        char16_t buffer[kMaxPath];
        if (StringCopyBounded(buffer, path, kMaxPath) >= kMaxPath)
            return false;
        return DirectoryRemoveTree(buffer, StringLength16(buffer));
    }
    PathString copy = withoutFinalDelimiter(path);
    Native native(copy.c_str());
    return native.ok && !copy.empty() && Platform::removeDirectory(native.c_str());
}

bool DirectoryRemoveTree(char16_t* buffer, size_t length)
{
    if (!buffer || length >= kMaxPath)
        return false;
    buffer[length] = 0;
    // The walk goes by directory handles below the given path, so a link in the tree (also one
    // swapped in for a directory while the walk runs) is removed itself, never followed.
    Native native(buffer);
    return native.ok && length > 0 && Platform::removeDirectoryTree(native.c_str());
}

bool DirectoryCopy(const char16_t* from, const char16_t* to, bool recursive, bool replace)
{
    if (!from || !to)
        return false;
    PathString source(from), target(to);
    Canonicalize(source, true);
    Canonicalize(target, true);
    if (!DirectoryExists(source.c_str()) ||
        (!DirectoryExists(target.c_str()) && !DirectoryCreateTree(target.c_str())))
        return false;
    DirectoryEntryList entries;
    ReadDirectory(source.c_str(), entries, nullptr,
                  EntryFiles | (recursive ? EntryDirectories : 0u), kMaxTreeEntries);
    bool ok = true;
    for (const DirectoryEntry& entry : entries)
    {
        PathString entrySource(source), entryTarget(target);
        JoinPathCanonical(entrySource, entry.name.c_str());
        JoinPathCanonical(entryTarget, entry.name.c_str());
        if (entry.type == EntryTypeDirectory)
        {
            // A link to a directory is not followed out of the tree.
            Platform::FileStatus st;
            if (linkStatus(entrySource.c_str(), st) && st.isLink)
                continue;
            ok = DirectoryCopy(entrySource.c_str(), entryTarget.c_str(), recursive, replace) && ok;
        }
        else
        {
            ok = FileCopy(entrySource.c_str(), entryTarget.c_str(), replace) && ok;
        }
    }
    return ok;
}

bool SetAttributesInDirectory(const char16_t* path, uint32_t flags, bool set,
                              bool includeSubdirectories, bool includeDirectory)
{
    if (!path)
        return false;
    PathString directory(path);
    Canonicalize(directory, true);
    if (includeDirectory && !SetAttributes(directory.c_str(), flags, set))
        return false;
    DirectoryEntryList entries;
    ReadDirectory(directory.c_str(), entries, nullptr,
                  EntryFiles | (includeSubdirectories ? EntryDirectories : 0u), kMaxTreeEntries);
    bool ok = true;
    for (const DirectoryEntry& entry : entries)
    {
        PathString full(directory);
        JoinPathCanonical(full, entry.name.c_str());
        ok = SetAttributes(full.c_str(), flags, set) && ok;
    }
    return ok;
}

bool IsDirectoryEmpty(const char16_t* path, uint32_t entryKinds, bool recursive)
{
    DirectoryEntryList entries;
    if (recursive)
    {
        RecursiveDirectoryReader reader;
        return reader.Read(path, entries, nullptr, entryKinds, true, false, 1) == 0;
    }
    return ReadDirectory(path, entries, nullptr, entryKinds & (EntryFiles | EntryDirectories), 1) ==
           0;
}

uint32_t GetTempDirectory(char16_t* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return kInvalidLength;
    if (const TempOverride* current = s_tempOverride.load(std::memory_order_acquire))
        return uint32_t(StringCopyBounded(buffer, current->text, capacity));
    char host[kMaxPath];
    if (!Platform::systemTempDirectory(host, sizeof(host)))
    {
        buffer[0] = 0;
        return kInvalidLength;
    }
    const uint32_t length = presentHostDirectory(host, buffer, capacity);
    if (length == kInvalidLength)
        buffer[0] = 0;
    return length;
}

bool SetTempDirectory(const char16_t* path)
{
    if (!path)
        return false;
    const size_t length = StringLength16(path);
    if (length + 2 > kTempOverrideCapacity)
        return false;
    std::lock_guard<std::mutex> lock(s_tempOverrideWriters);
    TempOverride* previous = s_tempOverride.load(std::memory_order_relaxed);
    if (length == 0)
    {
        if (previous)
        {
            previous->previous = s_retiredOverrides;
            s_retiredOverrides = previous;
        }
        s_tempOverride.store(nullptr, std::memory_order_release);
        return true;
    }
    TempOverride* next = static_cast<TempOverride*>(
        ZoneObject::Allocate(sizeof(TempOverride), GetAllocator(), "QvIO/TempDirectory", 0));
    if (!next)
        return false;
    StringCopyBounded(next->text, path, kTempOverrideCapacity);
    EnsureTrailingSeparator(next->text, kTempOverrideCapacity);
    next->previous = nullptr;
    if (previous)
    {
        previous->previous = s_retiredOverrides;
        s_retiredOverrides = previous;
    }
    s_tempOverride.store(next, std::memory_order_release);
    return DirectoryExists(next->text) || DirectoryCreateTree(next->text);
}

bool MakeTempFileFrom(uint64_t seed, char16_t* buffer, const char16_t* directory,
                      const char16_t* prefix, const char16_t* extension, size_t capacity)
{
    if (!buffer || capacity == 0)
        return false;
    char16_t temp[kMaxPath];
    if (!directory)
    {
        if (GetTempDirectory(temp, kMaxPath) == kInvalidLength)
            return false;
        directory = temp;
    }
    if (!prefix)
        prefix = u"temp";
    if (!extension)
        extension = u".tmp";
    for (uint32_t attempt = 0; attempt < kTempAttempts; ++attempt, --seed)
    {
        char16_t digits[16];
        PathString name(directory);
        JoinPath(name, prefix);
        if (!*prefix && !HasTrailingSeparator(name))
            name.push_back(u'\\');
        name.append(UnsignedToDecimal(uint32_t(seed), digits));
        name.append(extension);
        if (name.size() + 1 > capacity)
            return false;
        StringCopyBounded(buffer, name.c_str(), capacity);
        // Created exclusively and private to the owner: a name someone else made (or planted as
        // a link) is never opened, only skipped.
        Native native(buffer);
        if (native.ok && Platform::fileCreateNewPrivate(native.c_str()))
            return true;
    }
    return false;
}

bool MakeTempFile(char16_t* buffer, const char16_t* directory, const char16_t* prefix,
                  const char16_t* extension, size_t capacity)
{
    return MakeTempFileFrom(uint64_t(std::time(nullptr)), buffer, directory, prefix, extension,
                            capacity);
}

uint32_t GetWorkingDirectory(char16_t* buffer, size_t capacity)
{
    char host[kMaxPath];
    uint32_t length = kInvalidLength;
    if (Platform::currentDirectory(host, 254) > 0)
        length = presentHostDirectory(host, buffer, capacity < 256 ? capacity : 256);
    if (length == kInvalidLength)
    {
        if (buffer && capacity)
            buffer[0] = 0;
        return 0;
    }
    return length;
}

bool SetWorkingDirectory(const char16_t* path)
{
    Native native(path);
    return native.ok && Platform::setCurrentDirectory(native.c_str());
}

namespace
{

// The host folder standing for a shell folder: below the user's home ($HOME) or data directory
// ($XDG_DATA_HOME, else $HOME/.local/share). False for folders without a counterpart (the
// all-users folders, which fall back to the user's, and the Windows directory).
bool userFolder(int32_t number, PathString8& out)
{
    char home[kMaxPath];
    if (Platform::getEnvironmentVariable("HOME", home, sizeof(home)) == 0)
        return false;
    char data[kMaxPath];
    PathString8 dataHome;
    if (Platform::getEnvironmentVariable("XDG_DATA_HOME", data, sizeof(data)) > 0)
        dataHome.assign(data);
    else
    {
        dataHome.assign(home);
        dataHome.append("/.local/share");
    }
    const char* below = nullptr;
    bool inData = false;
    switch (number)
    {
    case 3:
        below = "/Trash", inData = true;
        break;
    case 4:
        below = "/fonts", inData = true;
        break;
    case 6:
        below = "/Desktop";
        break;
    case 8:
        below = "", inData = true;
        break;
    case 10:
        below = "/Documents";
        break;
    case 12:
        below = "/Music";
        break;
    case 14:
        below = "/applications", inData = true;
        break;
    default:
        return false;
    }
    out.assign(inData ? dataHome.c_str() : home);
    out.append(below);
    return true;
}

// The folder as "C:" + host path + "\", made when asked; kInvalidLength when it is missing.
uint32_t presentFolder(const PathString8& host, bool create, char16_t* buffer, size_t capacity)
{
    PathString wide;
    if (!AssignPathExact(wide, host.c_str()))
        return kInvalidLength;
    if (!DirectoryExists(wide.c_str()) && !(create && DirectoryCreateTree(wide.c_str())))
        return kInvalidLength;
    return presentHostDirectory(host.c_str(), buffer, capacity);
}

} // namespace

uint32_t GetSpecialDirectory(int32_t number, char16_t* buffer, bool mustExist, size_t capacity)
{
    if (!buffer || capacity == 0)
        return kInvalidLength;
    buffer[0] = 0;
    uint32_t length = kInvalidLength;
    if (number == 1)
    {
        char host[kMaxPath];
        if (Platform::systemTempDirectory(host, sizeof(host)))
            length = presentHostDirectory(host, buffer, capacity);
    }
    else if (number == 5)
    {
        PathString8 program;
        program.assign(Platform::executablePath());
        const char* name = GetFileName(program.begin(), program.end());
        program.truncate(name);
        if (!program.empty())
        {
            PathString8 host(program);
            StripTrailingSeparator(host);
            length = presentHostDirectory(host.empty() ? "/" : host.c_str(), buffer, capacity);
        }
    }
    else if (number >= 3 && number <= 15)
    {
        // Odd numbers from 7 are the all-users folders: the host has only the user's.
        const int32_t userNumber = (number >= 7 && number % 2 == 1) ? number - 1 : number;
        PathString8 host;
        if (userFolder(userNumber, host))
            length = presentFolder(host, mustExist, buffer, capacity);
        if (length != kInvalidLength && length > 258)
            length = kInvalidLength;
    }
    if (length == kInvalidLength)
    {
        buffer[0] = 0;
        return kInvalidLength;
    }
    if (mustExist && !DirectoryExists(buffer))
        return kInvalidLength;
    return length;
}

uint64_t GetFreeSpace(const char16_t* path)
{
    if (!path)
        return ~uint64_t(0);
    const char16_t* p = path;
    while (*p && !IsSeparator(*p))
        ++p;
    PathString root(path, p);
    root.push_back(u'\\');
    Native native(root.c_str());
    Platform::VolumeInfo info;
    if (!native.ok || !Platform::volumeInfo(native.c_str(), info))
        return ~uint64_t(0);
    return info.freeBytes;
}

uint32_t GetVolumeLabel(const char16_t* path, char16_t* buffer)
{
    (void)path;
    // Host volumes carry no label the library can read.
    if (buffer)
        buffer[0] = 0;
    return kInvalidLength;
}

uint32_t GetVolumeSerial(const char16_t* path, char16_t* buffer)
{
    if (buffer)
        buffer[0] = 0;
    Native native(path);
    Platform::VolumeInfo info;
    if (!buffer || !native.ok || !Platform::volumeInfo(native.c_str(), info))
        return 0;
    char text[16];
    std::snprintf(text, sizeof(text), "%04X-%04X", unsigned(info.id >> 16),
                  unsigned(info.id & 0xFFFF));
    for (size_t i = 0; i < 10; ++i)
        buffer[i] = char16_t(text[i]);
    return 10;
}

DriveKind GetDriveKind(const char16_t* root)
{
    if (!root)
        return DriveUnknown;
    // The host's one drive: "C:\" (any case) or the bare root.
    if ((root[0] == u'C' || root[0] == u'c') && root[1] == u':' && IsSeparator(root[2]))
        return DriveFixed;
    if (IsSeparator(root[0]) && !IsSeparator(root[1]))
        return DriveFixed;
    return DriveUnknown;
}

uint32_t GetDrives(DriveEntry* entries, uint32_t capacity)
{
    if (entries && capacity >= 1)
    {
        entries[0].kind = GetDriveKind(u"C:\\");
        StringCopyBounded(entries[0].name, u"C:", 4);
    }
    return 1;
}

uint32_t ResolveShellLink(const char16_t* path, char16_t* destination, size_t capacity)
{
    if (destination && destination != path && capacity > 0)
    {
        destination[0] = 0;
        if (path)
            StringCopyBounded(destination, path, capacity);
    }
    return 1;
}

bool CreateShellLink(const char16_t* target, const char16_t* linkPath, const char16_t* description,
                     const char16_t* arguments)
{
    (void)target;
    (void)linkPath;
    (void)description;
    (void)arguments;
    return false;
}

// ---- 8-bit forms

namespace
{

struct Wide
{
    explicit Wide(const char* path) : ok(!path || AssignPathExact(text, path)), null(!path) {}
    const char16_t* get() const { return null ? nullptr : text.c_str(); }
    PathString text;
    bool ok;
    bool null;
};

template <typename Result, typename Function>
Result withWide(const char* path, Result failure, Function function)
{
    Wide wide(path);
    return wide.ok && path ? function(wide.get()) : failure;
}

template <typename Function> bool withWide2(const char* a, const char* b, Function function)
{
    Wide wa(a), wb(b);
    return wa.ok && wb.ok && a && b && function(wa.get(), wb.get());
}

// Writes a 16-bit result back as 8-bit text; false when it does not fit.
bool narrowInto(char* buffer, size_t capacity, const char16_t* text)
{
    if (!buffer || capacity == 0)
        return false;
    const size_t needed = EncodeUnicode8(buffer, capacity, text);
    return needed + 1 <= capacity;
}

} // namespace

bool FileExists(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return FileExists(p); });
}
bool DirectoryExists(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return DirectoryExists(p); });
}
bool EntryExists(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return EntryExists(p); });
}
bool IsWritable(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return IsWritable(p); });
}
uint32_t GetAttributes(const char* path)
{
    return withWide(path, 0u, [](const char16_t* p) { return GetAttributes(p); });
}
bool SetAttributes(const char* path, uint32_t flags, bool set)
{
    return withWide(path, false, [&](const char16_t* p) { return SetAttributes(p, flags, set); });
}
uint32_t FileGetSize(const char* path)
{
    return withWide(path, kInvalidLength, [](const char16_t* p) { return FileGetSize(p); });
}
bool MakeFile(const char* path, bool empty)
{
    return withWide(path, false, [&](const char16_t* p) { return MakeFile(p, empty); });
}
bool RemoveFile(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return RemoveFile(p); });
}
bool FileMove(const char* from, const char* to, bool replace)
{
    return withWide2(from, to,
                     [&](const char16_t* a, const char16_t* b) { return FileMove(a, b, replace); });
}
bool EntryMove(const char* from, const char* to)
{
    return withWide2(from, to,
                     [](const char16_t* a, const char16_t* b) { return EntryMove(a, b); });
}
bool FileCopy(const char* from, const char* to, bool replace)
{
    return withWide2(from, to,
                     [&](const char16_t* a, const char16_t* b) { return FileCopy(a, b, replace); });
}
bool DirectoryCreate(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return DirectoryCreate(p); });
}
bool DirectoryCreateTree(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return DirectoryCreateTree(p); });
}
bool EnsureDirectory(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return EnsureDirectory(p); });
}
bool DirectoryRemove(const char* path, bool recursive)
{
    return withWide(path, false, [&](const char16_t* p) { return DirectoryRemove(p, recursive); });
}
uint32_t GetTempDirectory(char* buffer, size_t capacity)
{
    char16_t wide[kMaxPath];
    if (GetTempDirectory(wide, kMaxPath) == kInvalidLength || !narrowInto(buffer, capacity, wide))
    {
        if (buffer && capacity)
            buffer[0] = 0;
        return kInvalidLength;
    }
    return uint32_t(StringEnd(buffer) - buffer);
}
bool SetTempDirectory(const char* path)
{
    return withWide(path, false, [](const char16_t* p) { return SetTempDirectory(p); });
}
bool MakeTempFile(char* buffer, const char* directory, const char* prefix, const char* extension,
                  size_t capacity)
{
    Wide d(directory), p(prefix), e(extension);
    char16_t wide[1024];
    if (!buffer || !d.ok || !p.ok || !e.ok ||
        !MakeTempFile(wide, d.get(), p.get(), e.get(), sizeof(wide) / sizeof(wide[0])))
        return false;
    if (!narrowInto(buffer, capacity, wide))
    {
        // The file exists but its name cannot be handed back: do not leave it behind.
        RemoveFile(wide);
        return false;
    }
    return true;
}

} // namespace Qv::IO
