// The host file system as drive "C:". Handles carry their own 64-bit position over positioned
// reads and writes, so one worker serves any number of open files without sharing a file pointer.
#include "External/Qv/QvIO/Text.h"
#include "External/Qv/zwcore/Manager.h"
#include "Platform/System/DirectoryList.h"
#include "Platform/System/File.h"
#include "Platform/System/FileReadAt.h"

#include <cstring>

namespace zw::core::filesystem
{
namespace
{

struct DriveHandle
{
    Platform::FileHandle file;
    uint64_t position;
};

DriveHandle* handleOf(DriverHandle handle)
{
    return reinterpret_cast<DriveHandle*>(handle);
}

// A directory search: the names that matched, taken at findFirst, handed out in order.
struct Search
{
    char directory[DriveDeviceDriver::kMaxPath];
    char pattern[DriveDeviceDriver::kMaxPath];
    char (*names)[256] = nullptr;
    bool* directories = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t next = 0;
};

bool collect(void* context, const char* name, bool isDirectory)
{
    Search* search = static_cast<Search*>(context);
    if (!Qv::IO::WildcardMatch(search->pattern, name, Qv::IO::MatchCaseFold))
        return true;
    if (std::strlen(name) >= 256)
        return true;
    if (search->count == search->capacity)
    {
        const uint32_t capacity = search->capacity ? search->capacity * 2 : 16;
        auto* names = static_cast<char(*)[256]>(Allocate(sizeof(*search->names) * capacity));
        auto* directories = static_cast<bool*>(Allocate(sizeof(bool) * capacity));
        if (!names || !directories)
        {
            Free(names);
            Free(directories);
            return false;
        }
        if (search->count)
        {
            std::memcpy(names, search->names, sizeof(*names) * search->count);
            std::memcpy(directories, search->directories, sizeof(bool) * search->count);
        }
        Free(search->names);
        Free(search->directories);
        search->names = names;
        search->directories = directories;
        search->capacity = capacity;
    }
    std::strcpy(search->names[search->count], name);
    search->directories[search->count] = isDirectory;
    ++search->count;
    return true;
}

bool fill(Search* search, DirEntry& entry)
{
    if (search->next >= search->count)
        return false;
    entry = DirEntry();
    const uint32_t index = search->next++;
    std::strcpy(entry.name, search->names[index]);
    char full[DriveDeviceDriver::kMaxPath * 2];
    std::strcpy(full, search->directory);
    std::strcat(full, "/");
    std::strcat(full, entry.name);
    Platform::FileStatus status{};
    if (Platform::fileLinkStatus(full, status))
    {
        entry.attributes = (status.isReadOnly ? uint32_t(DirEntry::ReadOnly) : 0u) |
                           (status.isDirectory ? uint32_t(DirEntry::Directory) : 0u);
        entry.lastWriteTime = entry.creationTime = entry.lastAccessTime = status.lastWriteTime;
        entry.sizeLow = uint32_t(status.size);
        entry.sizeHigh = uint32_t(status.size >> 32);
    }
    else if (search->directories[index])
        entry.attributes = DirEntry::Directory;
    return true;
}

} // namespace

bool DriveDeviceDriver::hostPath(const char* path, char* out) const
{
    // One leading separator (not two) means the root of this drive.
    const bool rooted = (path[0] == '/' || path[0] == '\\') && path[1] != '/' && path[1] != '\\';
    const size_t length = std::strlen(path) + (rooted ? 2 : 0);
    if (length >= kMaxPath)
        return false;
    if (rooted)
    {
        std::strcpy(out, firstPrefix());
        std::strcat(out, path);
    }
    else
        std::strcpy(out, path);
    return true;
}

uint32_t DriveDeviceDriver::platformAccess(uint32_t flags)
{
    uint32_t access = Platform::FileAccess_Read;
    if (flags & OpenReadWrite)
        access |= Platform::FileAccess_Write;
    switch (flags & OpenCreationMask)
    {
    case OpenCreateNew:
        access |= Platform::FileAccess_Create | Platform::FileAccess_Exclusive;
        break;
    case OpenTruncate:
        access |= Platform::FileAccess_Truncate;
        break;
    case OpenCreateAlways:
        access |= Platform::FileAccess_Create | Platform::FileAccess_Truncate;
        break;
    default:
        break;
    }
    return access;
}

DriverHandle DriveDeviceDriver::open(const char* path, uint32_t flags)
{
    char host[kMaxPath];
    if (!hostPath(path, host))
        return 0;
    const uint32_t access = platformAccess(flags);
    const Platform::FileHandle file = Platform::fileOpen(host, access);
    if (file == Platform::kInvalidFile)
        return 0;
    DriveHandle* handle = New<DriveHandle>(DriveHandle{file, 0});
    if (!handle)
    {
        Platform::fileClose(file);
        return 0;
    }
    return reinterpret_cast<DriverHandle>(handle);
}

void DriveDeviceDriver::close(DriverHandle handle)
{
    if (DriveHandle* h = handleOf(handle))
    {
        Platform::fileClose(h->file);
        Delete(h);
    }
}

uint32_t DriveDeviceDriver::read(DriverHandle handle, void* buffer, uint32_t size)
{
    DriveHandle* h = handleOf(handle);
    const int64_t got = Platform::fileReadAt(h->file, buffer, size, int64_t(h->position));
    if (got <= 0)
        return 0;
    h->position += uint64_t(got);
    return uint32_t(got);
}

uint32_t DriveDeviceDriver::write(DriverHandle handle, const void* data, uint32_t size)
{
    DriveHandle* h = handleOf(handle);
    const int64_t put = Platform::fileWriteAt(h->file, data, size, int64_t(h->position));
    if (put < 0)
    {
        if (Manager* manager = Manager::get())
            manager->reportError(Platform::fileLastError(), this, "write failed");
        return 0;
    }
    h->position += uint64_t(put);
    return uint32_t(put);
}

uint64_t DriveDeviceDriver::seek(DriverHandle handle, uint64_t position)
{
    DriveHandle* h = handleOf(handle);
    if (position <= uint64_t(INT64_MAX))
        h->position = position;
    return h->position;
}

uint64_t DriveDeviceDriver::getSize(DriverHandle handle)
{
    Platform::FileStatus status{};
    return Platform::fileStatusOf(handleOf(handle)->file, status) ? status.size : 0;
}

bool DriveDeviceDriver::setSize(DriverHandle handle, uint64_t size)
{
    return Platform::fileSetSize(handleOf(handle)->file, size);
}

bool DriveDeviceDriver::remove(const char* path)
{
    char host[kMaxPath];
    return hostPath(path, host) && Platform::fileDelete(host);
}

bool DriveDeviceDriver::rename(const char* from, const char* to)
{
    char source[kMaxPath];
    char target[kMaxPath];
    return hostPath(from, source) && hostPath(to, target) && Platform::fileRename(source, target);
}

uintptr_t DriveDeviceDriver::findFirst(const char* pattern, DirEntry& entry)
{
    char host[kMaxPath];
    if (!hostPath(pattern, host))
        return 0;
    Search* search = New<Search>();
    if (!search)
        return 0;
    char* slash = std::strrchr(host, '/');
    char* backslash = std::strrchr(host, '\\');
    char* split = slash > backslash ? slash : backslash;
    if (split)
    {
        *split = 0;
        std::strcpy(search->directory, split == host ? "/" : host);
        std::strcpy(search->pattern, split + 1);
    }
    else
    {
        std::strcpy(search->directory, ".");
        std::strcpy(search->pattern, host);
    }
    if (!Platform::listDirectory(search->directory, &collect, search) || !fill(search, entry))
    {
        findClose(reinterpret_cast<uintptr_t>(search));
        return 0;
    }
    return reinterpret_cast<uintptr_t>(search);
}

bool DriveDeviceDriver::findNext(uintptr_t find, DirEntry& entry)
{
    return find && fill(reinterpret_cast<Search*>(find), entry);
}

bool DriveDeviceDriver::findClose(uintptr_t find)
{
    Search* search = reinterpret_cast<Search*>(find);
    if (!search)
        return false;
    Free(search->names);
    Free(search->directories);
    Delete(search);
    return true;
}

bool DriveDeviceDriver::createDirectory(const char* path)
{
    char host[kMaxPath];
    return hostPath(path, host) && Platform::createDirectory(host);
}

bool DriveDeviceDriver::removeDirectory(const char* path)
{
    char host[kMaxPath];
    return hostPath(path, host) && Platform::removeDirectory(host);
}

} // namespace zw::core::filesystem
