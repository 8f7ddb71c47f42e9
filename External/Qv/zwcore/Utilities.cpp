#include "External/Qv/zwcore/Utilities.h"

#include "Platform/System/File.h"

#include <cstdio>
#include <cstring>

namespace zw::core::filesystem
{
namespace
{

inline bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "%s/%s" into a kMaxPathText buffer; false when it does not fit.
bool join(char* out, const char* a, const char* b)
{
    return std::snprintf(out, kMaxPathText, "%s/%s", a, b) < int(kMaxPathText);
}

DeviceDriver* driverOf(const char* path)
{
    Manager* manager = Manager::get();
    Device* device = manager ? manager->resolvePath(path) : nullptr;
    return device ? device->getDriver() : nullptr;
}

// Runs a request to completion: submitted by start, then waited for.
template <typename Start> int32_t runRequest(Request& request, Start&& start)
{
    request.init();
    start(request);
    return request.wait();
}

} // namespace

bool fileExists(const char* path)
{
    File file;
    const bool found = file.open(path, kOpenRead);
    file.close();
    return found;
}

uint64_t getFileSize(const char* path)
{
    File file;
    if (!file.open(path, kOpenRead))
        return 0;
    const uint64_t size = file.getSize();
    file.close();
    return size;
}

bool getFileInfo(const char* path, uint64_t* mediaPosition, uint64_t* size)
{
    File file;
    if (!file.open(path, kOpenRead))
        return false;
    if (mediaPosition)
        *mediaPosition = file.getMediaPosition();
    if (size)
        *size = file.getSize();
    file.close();
    return true;
}

bool removeFile(const char* path)
{
    DeviceDriver* driver = driverOf(path);
    return driver && driver->remove(path);
}

bool renameFile(const char* from, const char* to)
{
    DeviceDriver* driver = driverOf(from);
    return driver && driverOf(to) && driver->rename(from, to);
}

bool directoryExists(const char* path)
{
    Finder finder(path, "*");
    return finder.found();
}

bool ensureDirectory(const char* path, uint32_t flags)
{
    if (flags & EnsureParents)
    {
        const size_t length = std::strlen(path);
        if (length >= kMaxPathText)
            return false;
        const char* colon = std::strchr(path, ':');
        size_t i = colon ? size_t(colon - path) + 1 : 0;
        const size_t skip = (colon && isSeparator(path[i])) ? i : size_t(-1);
        bool isFileName = false;
        char part[kMaxPathText];
        for (; i < length; ++i)
        {
            if (path[i] == '.')
                isFileName = true;
            else if (isSeparator(path[i]))
            {
                isFileName = false;
                if (i == skip || i == 0)
                    continue;
                std::memcpy(part, path, i);
                part[i] = 0;
                if (!ensureDirectory(part, 0))
                    return false;
            }
        }
        return isFileName ? true : ensureDirectory(path, 0);
    }
    if (directoryExists(path))
        return true;
    DeviceDriver* driver = driverOf(path);
    if (!driver)
        return false;
    if (driver->createDirectory(path))
        return true;
    driver->removeDirectory(path);
    return driver->createDirectory(path);
}

bool removeDirectoryPath(const char* path, uint32_t flags)
{
    DeviceDriver* driver = driverOf(path);
    if (!driver)
        return false;
    if (flags & RemoveRecursive)
    {
        Finder finder(path, "*");
        for (bool more = finder.found(); more; more = finder.next())
        {
            char full[kMaxPathText];
            const char* name = finder.getName();
            if (!join(full, path, name))
                return false;
            if (finder.getAttributes() == DirEntry::Directory)
            {
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (!removeDirectoryPath(full, flags))
                    return false;
            }
            else if (!(flags & RemoveFiles) || !driver->remove(full))
                return false;
        }
    }
    return driver->removeDirectory(path);
}

bool versionFileExists(const char* directory, int32_t number)
{
    char path[kMaxPathText];
    if (std::snprintf(path, sizeof(path), "%s/%d.ver", directory, number) >= int(sizeof(path)))
        return false;
    return fileExists(path);
}

bool writeVersionFile(const char* directory, int32_t number)
{
    char path[kMaxPathText];
    if (std::snprintf(path, sizeof(path), "%s/%d.ver", directory, number) >= int(sizeof(path)))
        return false;
    Request open;
    open.init();
    open.start(path, kOpenWrite);
    File* file = open.waitForFile();
    if (!file)
        return false;
    const uint64_t length = std::strlen(path);
    Request write;
    runRequest(write, [&](Request& r) { r.write(file, path, 0, length); });
    const bool ok = write.getTransferred() == length;
    Request close;
    runRequest(close, [&](Request& r) { r.close(file); });
    return ok;
}

bool validateFiles(const char* directory, const char* const* names)
{
    if (!names)
        return true;
    for (; *names; ++names)
    {
        char path[kMaxPathText];
        if (!join(path, directory, *names))
            return false;
        File probe;
        if (!probe.open(path, kOpenRead))
        {
            removeFile(path);
            continue;
        }
        const uint64_t size = probe.getSize();
        probe.close();
        Request open;
        open.init();
        open.start(path, kOpenRead);
        File* file = open.waitForFile();
        bool ok = file != nullptr && size != 0;
        if (file)
        {
            if (ok)
            {
                uint8_t buffer[64];
                const uint64_t want = size < 64 ? size : 64;
                Request read;
                runRequest(read, [&](Request& r) { r.read(file, buffer, 0, want); });
                ok = read.getTransferred() == want;
            }
            Request close;
            runRequest(close, [&](Request& r) { r.close(file); });
        }
        if (!ok)
        {
            removeFile(path);
            return false;
        }
    }
    return true;
}

int32_t writeFile(const char* path, const void* data, uint64_t size)
{
    Request open;
    open.init();
    open.start(path, kOpenWrite);
    File* file = open.waitForFile();
    if (!file)
        return open.getStatus();
    Request write;
    runRequest(write, [&](Request& r) { r.write(file, data, 0, size); });
    const bool whole = write.getTransferred() == size;
    Request close;
    const int32_t status = runRequest(close, [&](Request& r) { r.close(file); });
    // A short write is a failure, never a success.
    return whole ? status : Request::kStatusCancelled;
}

const char* lastSeparator(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    return slash > backslash ? slash : backslash;
}

const char* fileNamePart(const char* path)
{
    const char* separator = lastSeparator(path);
    return separator ? separator + 1 : path;
}

char* directoryPart(const char* path, char* out)
{
    const char* separator = lastSeparator(path);
    size_t length = separator ? size_t(separator - path) + 1 : 0;
    if (length >= kMaxPathText)
        length = 0;
    std::memcpy(out, path, length);
    out[length] = 0;
    return out;
}

// ---- Finder -------------------------------------------------------------------------------

bool Finder::open(const char* directory, const char* pattern)
{
    close();
    Manager* manager = Manager::get();
    if (!manager)
        return false;
    if (!directory || std::strcmp(directory, ".") == 0)
        directory = "";
    if (directory[0] == '.' && isSeparator(directory[1]))
        directory += 2;
    if (!pattern)
        pattern = "*";
    char text[kMaxPathText];
    Device* device = directory[0] ? manager->resolvePath(directory) : manager->getNullDevice();
    if (!device)
        return false;
    if (device != manager->getNullDevice())
    {
        const size_t length = std::strlen(directory);
        const bool ends = length && isSeparator(directory[length - 1]);
        if (std::snprintf(text, sizeof(text), "%s%s%s", directory, ends ? "" : "/", pattern) >=
            int(sizeof(text)))
            return false;
        m_driver = device->getDriver();
        m_handle = m_driver->findFirst(text, m_entry);
    }
    else
    {
        manager->forEachSearchPath(
            [&](const char* entry, Device* entryDevice)
            {
                if (!entryDevice || entryDevice == manager->getNullDevice())
                    entryDevice = manager->deviceAfterNull();
                if (!entryDevice)
                    return false;
                int written;
                if (!directory[0])
                    written = std::snprintf(text, sizeof(text), "%s/%s", entry, pattern);
                else if (isSeparator(directory[0]))
                {
                    const char* colon = std::strchr(entry, ':');
                    const int prefix = colon ? int(colon - entry) + 1 : 0;
                    written = directory[1] == '\\'
                                  ? std::snprintf(text, sizeof(text), "%s/%s", directory, pattern)
                                  : std::snprintf(text, sizeof(text), "%.*s%s/%s", prefix, entry,
                                                  directory, pattern);
                }
                else
                    written =
                        std::snprintf(text, sizeof(text), "%s/%s/%s", entry, directory, pattern);
                if (written >= int(sizeof(text)))
                    return false;
                m_handle = entryDevice->getDriver()->findFirst(text, m_entry);
                if (m_handle)
                    m_driver = entryDevice->getDriver();
                return m_handle != 0;
            });
    }
    if (!m_handle)
    {
        m_driver = nullptr;
        return false;
    }
    m_found = true;
    const char* separator = lastSeparator(text);
    const size_t length = separator ? size_t(separator - text) + 1 : 0;
    std::memcpy(m_directory, text, length);
    m_directory[length] = 0;
    return true;
}

bool Finder::next()
{
    if (!m_driver || !m_handle)
        return false;
    m_found = m_driver->findNext(m_handle, m_entry);
    return m_found;
}

void Finder::close()
{
    if (m_driver && m_handle)
        m_driver->findClose(m_handle);
    m_found = false;
    m_driver = nullptr;
    m_handle = 0;
}

char* Finder::getFullPath(char* buffer) const
{
    if (!m_found)
        return nullptr;
    if (std::snprintf(buffer, kMaxPathText, "%s%s", m_directory, m_entry.name) >= int(kMaxPathText))
        buffer[0] = 0;
    return buffer;
}

// ---- Win32FileStream ----------------------------------------------------------------------

int32_t Win32FileStream::open(const char* path, uint32_t flags)
{
    close();
    const uint32_t access = DriveDeviceDriver::platformAccess(flags);
    m_file = Platform::fileOpen(path, access);
    return m_file == Platform::kInvalidFile ? -1 : 0;
}

void Win32FileStream::close()
{
    if (m_file != Platform::kInvalidFile)
        Platform::fileClose(m_file);
    m_file = Platform::kInvalidFile;
    m_moved = 0;
}

uint64_t Win32FileStream::read(void* buffer, uint64_t count)
{
    const int64_t got = Platform::fileRead(m_file, buffer, count);
    if (got <= 0)
        return 0;
    m_moved += uint64_t(got);
    return uint64_t(got);
}

uint64_t Win32FileStream::write(const void* data, uint64_t count)
{
    const int64_t put = Platform::fileWrite(m_file, data, count);
    if (put <= 0)
        return 0;
    m_moved += uint64_t(put);
    return uint64_t(put);
}

uint64_t Win32FileStream::tell()
{
    const int64_t position = Platform::fileTell(m_file);
    return position < 0 ? 0 : uint64_t(position);
}

int32_t Win32FileStream::seek(int64_t distance, int32_t mode)
{
    Platform::FileSeekOrigin origin;
    switch (mode)
    {
    case 0:
        origin = Platform::FileSeek_Current;
        break;
    case 1:
        origin = Platform::FileSeek_Begin;
        break;
    case 2:
        origin = Platform::FileSeek_End;
        break;
    default:
        return -1;
    }
    return Platform::fileSeek(m_file, distance, origin) < 0 ? -1 : 0;
}

uint64_t Win32FileStream::getSize()
{
    Platform::FileStatus status{};
    return Platform::fileStatusOf(m_file, status) ? status.size : 0;
}

} // namespace zw::core::filesystem
