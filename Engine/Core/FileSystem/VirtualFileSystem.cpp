// The virtual file system: mount lookup, the native file system and the wrapping of opened
// files.
#include "Engine/Core/FileSystem/VirtualFileSystem.h"

#include "Engine/Core/FileSystem/FileStreams.h"
#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Platform/System/DirectoryList.h"
#include "Platform/System/File.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kMaxNativePath = 4096;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

char foldCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Compares the first length characters of a path with a prefix: separators are equal to each
// other and letters compare without regard to case.
bool samePathText(const char* a, const char* b, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
    {
        if (isSeparator(a[i]) && isSeparator(b[i]))
            continue;
        if (foldCase(a[i]) != foldCase(b[i]))
            return false;
    }
    return true;
}

// Bit streams open their trace files through the file system in every program that has one.
[[maybe_unused]] const bool s_traceOpenerInstalled =
    (setBitTraceFileOpener(&openTraceFileStream), true);

} // namespace

FileSystem::~FileSystem() = default;

bool FileSystem::listDirectory(const char*, DirectoryEntryVisitor, void*)
{
    return false;
}

// ---- NativeFileSystem ------------------------------------------------------------------------

NativeFileSystem::NativeFileSystem(const char* root)
{
    m_root[0] = 0;
    if (root)
    {
        const size_t length = std::strlen(root);
        if (length < sizeof(m_root))
            std::memcpy(m_root, root, length + 1);
    }
}

bool NativeFileSystem::makePath(const char* path, char* out, uint32_t size) const
{
    if (!path)
        return false;
    const size_t rootLength = std::strlen(m_root);
    const size_t pathLength = std::strlen(path);
    const bool joint = rootLength && !isSeparator(m_root[rootLength - 1]) && !isSeparator(path[0]);
    if (rootLength + (joint ? 1 : 0) + pathLength + 1 > size)
        return false;
    std::memcpy(out, m_root, rootLength);
    size_t used = rootLength;
    if (joint)
        out[used++] = '/';
    std::memcpy(out + used, path, pathLength + 1);
    return true;
}

bool NativeFileSystem::openFile(uint32_t flags, const char* path, MountedFile& out)
{
    char native[kMaxNativePath];
    if (!makePath(path, native, sizeof(native)))
        return false;
    const bool read = (flags & FileOpen_Read) != 0;
    const bool write = (flags & FileOpen_Write) != 0;
    if (!read && !write)
        return false;
    uint32_t access = 0;
    if (read)
        access |= Platform::FileAccess_Read;
    if (write)
    {
        access |= Platform::FileAccess_Write | Platform::FileAccess_Create;
        if (!(flags & FileOpen_OpenExisting))
            access |= Platform::FileAccess_Truncate;
    }
    const Platform::FileHandle file = Platform::fileOpen(native, access);
    if (file == Platform::kInvalidFile)
        return false;
    if (flags & FileOpen_AtEnd)
        Platform::fileSeek(file, 0, Platform::FileSeek_End);
    const uint32_t mode = read && write ? StreamMode_Window
                          : write       ? StreamMode_PositionableOut
                                        : StreamMode_PositionableIn;
    out.stream = new NativeFileStream(file, mode, (flags & FileOpen_NoForcedFlush) == 0, path);
    out.hasRange = false;
    return true;
}

bool NativeFileSystem::getFileInfo(const char* path, FileInfo& info, uint32_t)
{
    char native[kMaxNativePath];
    Platform::FileStatus status;
    if (!makePath(path, native, sizeof(native)) || !Platform::fileStatus(native, status))
        return false;
    info.size = status.size;
    info.lastWriteTime = status.lastWriteTime;
    info.attributes = uint8_t((status.isDirectory ? FileAttribute_Directory : 0) |
                              (status.isReadOnly ? FileAttribute_ReadOnly : 0));
    return true;
}

bool NativeFileSystem::listDirectory(const char* path, DirectoryEntryVisitor visitor, void* context)
{
    char native[kMaxNativePath];
    return makePath(path, native, sizeof(native)) &&
           Platform::listDirectory(native, visitor, context);
}

// ---- VirtualFileSystem -----------------------------------------------------------------------

VirtualFileSystem::VirtualFileSystem(Allocator* allocator)
    : m_allocator(allocator), m_native(nullptr)
{
}

VirtualFileSystem::~VirtualFileSystem() = default;

const VirtualFileSystem::Mount* VirtualFileSystem::findMount(const char* path,
                                                             const char** rest) const
{
    const Mount* best = nullptr;
    const size_t pathLength = std::strlen(path);
    // Later mounts win over earlier ones of the same length.
    for (uint32_t i = 0; i < m_mountCount; ++i)
    {
        const Mount& m = m_mounts[i];
        if (m.length > pathLength || !samePathText(path, m.prefix, m.length))
            continue;
        // The prefix must end at a component boundary.
        if (m.length < pathLength && !isSeparator(path[m.length]) &&
            !isSeparator(m.prefix[m.length - 1]))
            continue;
        if (!best || m.length >= best->length)
            best = &m;
    }
    if (best)
    {
        const char* r = path + best->length;
        while (isSeparator(*r))
            ++r;
        *rest = r;
    }
    else
    {
        *rest = path;
    }
    return best;
}

Stream* VirtualFileSystem::open(uint32_t flags, const char* path)
{
    if (!path)
        return nullptr;
    MountedFile file;
    bool raw = false;
    {
        Platform::acquireSrwShared(m_lock);
        const char* rest = path;
        const Mount* mount = findMount(path, &rest);
        FileSystem* fileSystem = mount ? mount->fileSystem : &m_native;
        raw = mount && mount->raw;
        const bool opened = fileSystem->openFile(flags, rest, file);
        Platform::releaseSrwShared(m_lock);
        if (!opened || !file.stream)
            return nullptr;
    }

    const bool read = (flags & FileOpen_Read) != 0;
    const bool write = (flags & FileOpen_Write) != 0;
    Stream* stream = file.stream;
    if (file.hasRange && !write)
        stream = new StreamWindow(stream, file.offset, file.length, true);
    if ((read && write) || (flags & FileOpen_NoBuffering) || raw)
        return stream;
    if (read)
        return new BufferedInStream(stream, true, kWrapperBlockSize);
    return new BufferedOutStream(m_allocator, stream, true, kWrapperBlockSize, false);
}

bool VirtualFileSystem::getFileInfo(const char* path, FileInfo& info, uint32_t flags)
{
    if (!path)
        return false;
    Platform::acquireSrwShared(m_lock);
    const char* rest = path;
    const Mount* mount = findMount(path, &rest);
    FileSystem* fileSystem = mount ? mount->fileSystem : &m_native;
    const bool found = fileSystem->getFileInfo(rest, info, flags);
    Platform::releaseSrwShared(m_lock);
    return found;
}

bool VirtualFileSystem::listDirectory(const char* path, DirectoryEntryVisitor visitor,
                                      void* context)
{
    if (!path || !visitor)
        return false;
    Platform::acquireSrwShared(m_lock);
    const char* rest = path;
    const Mount* mount = findMount(path, &rest);
    FileSystem* fileSystem = mount ? mount->fileSystem : &m_native;
    const bool listed = fileSystem->listDirectory(rest, visitor, context);
    Platform::releaseSrwShared(m_lock);
    return listed;
}

bool VirtualFileSystem::mount(const char* prefix, FileSystem* fileSystem, bool raw)
{
    if (!prefix || !fileSystem)
        return false;
    const size_t length = std::strlen(prefix);
    if (length == 0 || length >= kMaxPrefix)
        return false;
    Platform::acquireSrwExclusive(m_lock);
    const bool room = m_mountCount < kMaxMounts;
    if (room)
    {
        Mount& m = m_mounts[m_mountCount++];
        std::memcpy(m.prefix, prefix, length + 1);
        m.length = uint32_t(length);
        m.fileSystem = fileSystem;
        m.raw = raw;
    }
    Platform::releaseSrwExclusive(m_lock);
    return room;
}

bool VirtualFileSystem::unmount(const char* prefix)
{
    if (!prefix)
        return false;
    const size_t length = std::strlen(prefix);
    bool found = false;
    Platform::acquireSrwExclusive(m_lock);
    // The latest mount of the prefix goes first.
    for (uint32_t i = m_mountCount; i-- > 0;)
    {
        Mount& m = m_mounts[i];
        if (m.length == length && samePathText(m.prefix, prefix, m.length))
        {
            for (uint32_t j = i + 1; j < m_mountCount; ++j)
                m_mounts[j - 1] = m_mounts[j];
            --m_mountCount;
            found = true;
            break;
        }
    }
    Platform::releaseSrwExclusive(m_lock);
    return found;
}

VirtualFileSystem& getVirtualFileSystem()
{
    static VirtualFileSystem s_fileSystem(&g_defaultAllocator);
    return s_fileSystem;
}

bool getFileInfo(const char* path, FileInfo& info, uint32_t flags)
{
    return getVirtualFileSystem().getFileInfo(path, info, flags);
}

} // namespace km
