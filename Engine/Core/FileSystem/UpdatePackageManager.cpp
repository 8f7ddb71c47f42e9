// Content packages: manifest parsing, folder scans and the mount list.
#include "Engine/Core/FileSystem/UpdatePackageManager.h"

#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/DirectoryList.h"
#include "Platform/System/File.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kManifestBuffer = 4096;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Copies a text value of at most capacity characters; false when longer.
bool copyText(char* out, const char* value, size_t length, size_t capacity)
{
    if (length > capacity)
        return false;
    std::memcpy(out, value, length);
    out[length] = '\0';
    return true;
}

// An unsigned decimal number (base 10, digits only after optional blanks); a value that does
// not start with digits reads as 0, as the C library's conversion does.
bool readNumber(const char* value, size_t length, uint32_t& out)
{
    if (length > PackageManifest::kMaxNumber)
        return false;
    size_t i = 0;
    while (i < length && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    uint64_t number = 0;
    for (; i < length && value[i] >= '0' && value[i] <= '9'; ++i)
    {
        number = number * 10 + uint64_t(value[i] - '0');
        if (number > 0xFFFFFFFFu)
            number = 0xFFFFFFFFu;
    }
    out = uint32_t(number);
    return true;
}

// Whether a value of length characters is the word, letter case ignored.
bool valueIs(const char* value, size_t length, const char* word)
{
    return std::strlen(word) == length && equalsNoCaseN(value, word, length);
}

enum ManifestKey
{
    Key_Signature,
    Key_Authoritative,
    Key_Name,
    Key_Version,
    Key_RequireVersion,
    Key_Executable,
    Key_MountOrder,
    Key_Location,
    Key_Flag,
};

const char* const kKeyNames[] = {"Signature",  "Authoritative",  "Name",
                                 "Version",    "RequireVersion", "Executable",
                                 "MountOrder", "Location",       "Flag"};

const char* const kReservedNames[] = {"native_data", "native_root", "fs",    "data",
                                      "local",       "bundles",     "chunks"};

} // namespace

bool parsePackageManifestLine(const char* line, size_t length, PackageManifest& record)
{
    if (length == 0 || line[0] == '#')
        return true;
    size_t keyLength = 0;
    while (keyLength < length && line[keyLength] != ' ')
        ++keyLength;
    if (keyLength == 0)
        return true;
    const char* value = keyLength < length ? line + keyLength + 1 : line + length;
    const size_t valueLength = keyLength < length ? length - keyLength - 1 : 0;
    int32_t key = -1;
    for (size_t i = 0; i < std::size(kKeyNames); ++i)
    {
        if (std::strlen(kKeyNames[i]) >= keyLength && equalsNoCaseN(line, kKeyNames[i], keyLength))
        {
            key = int32_t(i);
            break;
        }
    }
    switch (key)
    {
    case Key_Signature:
        return true;
    case Key_Authoritative:
        record.flags |= PackageFlag_Authoritative;
        return true;
    case Key_Name:
        return copyText(record.name, value, valueLength, PackageManifest::kMaxText);
    case Key_Version:
        return readNumber(value, valueLength, record.version);
    case Key_RequireVersion:
        return readNumber(value, valueLength, record.requireVersion);
    case Key_Executable:
        record.flags |= PackageFlag_Executable;
        return copyText(record.executable, value, valueLength, PackageManifest::kMaxText);
    case Key_MountOrder:
        record.flags |= PackageFlag_MountOrder;
        return readNumber(value, valueLength, record.mountOrder);
    case Key_Location:
        if (valueLength > PackageManifest::kMaxWord)
            return false;
        if (valueIs(value, valueLength, "hdd"))
            record.location = PackageLocation_Hdd;
        else if (valueIs(value, valueLength, "mu"))
            record.location = PackageLocation_Mu;
        else
            return false;
        return true;
    case Key_Flag:
        if (valueLength > PackageManifest::kMaxWord || valueLength != 9 ||
            std::memcmp(value, "hdcontent", 9) != 0)
            return false;
        record.flags |= PackageFlag_HdContent;
        return true;
    default:
        return true;
    }
}

namespace
{

void clearRecord(PackageManifest& record)
{
    const uint8_t keep = uint8_t(record.flags & 0xF0);
    record = PackageManifest{};
    record.flags = keep;
}

// Splits buffered text into lines the way the 4,096-byte reader does: a line ends at CR or LF
// or at the end of the buffered data. Answers the bytes consumed.
size_t parseBuffered(const char* text, size_t length, bool atEnd, PackageManifest& record,
                     bool& valid)
{
    size_t at = 0;
    while (at < length)
    {
        size_t end = at;
        while (end < length && !isLineEnd(text[end]))
            ++end;
        if (end == length && !atEnd && at > 0)
            break; // the rest of this line comes with the next refill
        if (!parsePackageManifestLine(text + at, end - at, record))
            valid = false;
        at = end;
        while (at < length && isLineEnd(text[at]))
            ++at;
    }
    return at;
}

} // namespace

bool parsePackageManifest(const char* text, size_t length, PackageManifest& out)
{
    clearRecord(out);
    bool valid = true;
    size_t at = 0;
    while (at < length)
    {
        const size_t window = length - at < kManifestBuffer ? length - at : kManifestBuffer;
        const bool atEnd = at + window == length;
        at += parseBuffered(text + at, window, atEnd, out, valid);
    }
    return valid;
}

bool readPackageManifest(const char* path, PackageManifest& out)
{
    clearRecord(out);
    const Platform::FileHandle file = Platform::fileOpen(path, Platform::FileAccess_Read);
    if (file == Platform::kInvalidFile)
        return false;
    char buffer[kManifestBuffer];
    size_t filled = 0;
    bool valid = true;
    bool atEnd = false;
    while (!atEnd || filled > 0)
    {
        if (!atEnd)
        {
            const int64_t got = Platform::fileRead(file, buffer + filled, kManifestBuffer - filled);
            if (got < 0)
            {
                valid = false;
                break;
            }
            filled += size_t(got);
            atEnd = filled < kManifestBuffer;
        }
        const size_t used = parseBuffered(buffer, filled, atEnd, out, valid);
        std::memmove(buffer, buffer + used, filled - used);
        filled -= used;
        if (atEnd && used == 0)
            break;
    }
    Platform::fileClose(file);
    return valid;
}

bool isSafePackageName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == ':' || *p == '?' || *p == '{' || *p == '}' ||
            uint8_t(*p) < 0x20)
            return false;
    }
    for (const char* reserved : kReservedNames)
    {
        if (equalsNoCase(name, reserved))
            return false;
    }
    return true;
}

// ---- Manager ----------------------------------------------------------------------------------

UpdatePackageManager::UpdatePackageManager(const char* dataDirectory, const char* folder)
{
    m_base.assignCString(dataDirectory ? dataDirectory : "");
    m_base.append(folder ? folder : "Update");
    m_base.append("/");
}

UpdatePackageManager::~UpdatePackageManager() = default;

bool UpdatePackageManager::setListener(UpdatePackageListener* listener)
{
    m_listener = listener;
    return true;
}

void UpdatePackageManager::clearListener()
{
    m_listener = nullptr;
}

uint32_t UpdatePackageManager::authoritativeVersion()
{
    m_lock.lock();
    const uint32_t version =
        m_authoritative >= 0 ? m_packages[size_t(m_authoritative)].manifest.version : 0;
    m_lock.unlock();
    return version;
}

uint32_t UpdatePackageManager::regionCode(char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    const uint32_t length = size - 1 < 2 ? size - 1 : 2;
    std::memcpy(buffer, "us", length);
    buffer[length] = '\0';
    return length;
}

void UpdatePackageManager::addPackage(const char* directory, const PackageManifest& manifest)
{
    m_lock.lock();
    for (Package& package : m_packages)
    {
        if (equalsNoCase(package.directory.c_str(), directory))
        {
            package.generation = m_generation;
            m_lock.unlock();
            return;
        }
    }
    if (!(manifest.flags & (PackageFlag_Authoritative | PackageFlag_MountOrder)) ||
        !isSafePackageName(manifest.name))
    {
        m_lock.unlock();
        return;
    }
    Package package;
    package.manifest = manifest;
    package.directory.assignCString(directory);
    package.generation = m_generation;
    m_packages.push_back(package);
    const int32_t index = int32_t(m_packages.size() - 1);
    if (m_firstScan && (manifest.flags & PackageFlag_Authoritative))
    {
        if (m_authoritative < 0)
        {
            m_authoritative = index;
        }
        else if (m_packages[size_t(m_authoritative)].manifest.version < manifest.version)
        {
            m_packages[size_t(m_authoritative)].state |= kSuperseded;
            m_authoritative = index;
        }
    }
    m_lock.unlock();
}

bool UpdatePackageManager::qualifies(uint32_t index) const
{
    const Package& package = m_packages[index];
    const bool authoritative = package.manifest.flags & PackageFlag_Authoritative;
    if (authoritative && int32_t(index) != m_authoritative)
        return false;
    if (package.state & kSuperseded)
        return false;
    const uint32_t required = package.manifest.requireVersion;
    if (required == 0)
        return true;
    return m_authoritative >= 0 && required <= m_packages[size_t(m_authoritative)].manifest.version;
}

void UpdatePackageManager::resolveMountList()
{
    m_lock.lock();
    for (uint32_t i = 0; i < m_packages.size(); ++i)
    {
        if (!qualifies(i))
            continue;
        bool listed = false;
        for (uint32_t entry : m_mountList)
            listed = listed || entry == i;
        if (!listed)
            m_mountList.push_back(i);
    }
    // Insertion sort, higher mount orders first; a package goes before earlier entries of
    // equal mount order.
    for (size_t i = 1; i < m_mountList.size(); ++i)
    {
        const uint32_t entry = m_mountList[i];
        const uint32_t order = m_packages[entry].manifest.mountOrder;
        size_t j = i;
        while (j > 0 && m_packages[m_mountList[j - 1]].manifest.mountOrder <= order)
        {
            m_mountList[j] = m_mountList[j - 1];
            --j;
        }
        m_mountList[j] = entry;
    }
    m_lock.unlock();
}

namespace
{

struct ScanContext
{
    UpdatePackageManager* manager;
    qvstl::vector<String> folders;
};

bool collectFolder(void* context, const char* name, bool isDirectory)
{
    if (isDirectory)
        static_cast<ScanContext*>(context)->folders.push_back(String(name));
    return true;
}

} // namespace

bool UpdatePackageManager::scan(uint32_t, uint32_t)
{
    ++m_generation;
    m_firstScan = m_generation == 1;
    ScanContext context{this, {}};
    Platform::listDirectory(m_base.c_str(), &collectFolder, &context);
    for (const String& folder : context.folders)
    {
        String directory(m_base.c_str());
        directory.append(folder.c_str());
        // Only real folders of the install: a symbolic link could lead anywhere.
        Platform::FileStatus status{};
        if (!Platform::fileLinkStatus(directory.c_str(), status) || status.isLink ||
            !status.isDirectory)
            continue;
        String manifestPath(directory.c_str());
        manifestPath.append("/package.mft");
        PackageManifest manifest;
        if (!readPackageManifest(manifestPath.c_str(), manifest))
            continue;
        directory.append("/");
        addPackage(directory.c_str(), manifest);
    }
    resolveMountList();
    if (m_listener)
        m_listener->notice(false, false);
    return true;
}

uint32_t UpdatePackageManager::mountCount()
{
    m_lock.lock();
    const uint32_t count = uint32_t(m_mountList.size());
    m_lock.unlock();
    return count;
}

bool UpdatePackageManager::getMountedPackage(uint32_t position, MountedPackage& out)
{
    m_lock.lock();
    if (position >= m_mountList.size())
    {
        m_lock.unlock();
        return false;
    }
    const uint32_t index = m_mountList[position];
    const Package& package = m_packages[index];
    out.directory.assignCString(package.directory.c_str());
    out.name.assignCString(package.manifest.name);
    out.index = index;
    out.authoritative = (package.manifest.flags & PackageFlag_Authoritative) ? 1 : 0;
    out.hdContent = (package.manifest.flags & PackageFlag_HdContent) ? 1 : 0;
    m_lock.unlock();
    return true;
}

ContentPackageManager* createUpdatePackageManager(const char* installFolder, const char* folderName)
{
    UpdatePackageManager* manager = new UpdatePackageManager(installFolder, folderName);
    while (!manager->scan(0, 0))
        Platform::sleep(10, false);
    return manager;
}

} // namespace km
