// The native file system over the Platform file layer.
#include "Engine/Core/FileSystem/NativeFileSystem.h"

#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/Debug.h"
#include "Platform/System/DirectoryList.h"
#include "Platform/System/File.h"
#include "Platform/System/System.h"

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

// The length of the valid UTF-8 sequence at text (at most left bytes), 0 when it is not one.
uint32_t utf8SequenceLength(const uint8_t* text, uint32_t left)
{
    const uint8_t c = text[0];
    if (c < 0x80)
        return 1;
    uint32_t length;
    uint32_t value;
    if ((c & 0xE0) == 0xC0)
        length = 2, value = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        length = 3, value = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        length = 4, value = c & 0x07;
    else
        return 0;
    if (length > left)
        return 0;
    for (uint32_t i = 1; i < length; ++i)
    {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

// The entries of one host directory, read when the iterator is opened; each entry's attributes
// come from the entry itself (a symbolic link is never reported as a directory).
class NativeDirectoryIterator : public DirectoryIterator
{
public:
    explicit NativeDirectoryIterator(const char* directory) : m_directory(directory) {}

    static bool collect(void* context, const char* name, bool)
    {
        auto* self = static_cast<NativeDirectoryIterator*>(context);
        self->m_names.appendRange(name, name + std::strlen(name) + 1);
        return true;
    }

    bool next(char* name, uint32_t capacity, FileInfo& info) override
    {
        while (m_next < m_names.size())
        {
            const char* entry = m_names.c_str() + m_next;
            const size_t length = std::strlen(entry);
            m_next += length + 1;
            if (length + 1 > capacity)
                continue;
            String full(m_directory);
            full.push_back('/');
            full.appendRange(entry, entry + length);
            Platform::FileStatus status;
            if (!Platform::fileLinkStatus(full.c_str(), status))
                continue;
            std::memcpy(name, entry, length + 1);
            info.time = status.lastWriteTime;
            info.size = status.size;
            info.flags = uint8_t((info.flags & ~FileInfo_Directory) |
                                 (status.isDirectory && !status.isLink ? FileInfo_Directory : 0));
            return true;
        }
        return false;
    }

    String m_directory;
    String m_names; // NUL-separated
    size_t m_next = 0;
};

} // namespace

bool isConfinedSubPath(const char* text, uint32_t length)
{
    if (length == 0)
        return true;
    if (isSeparator(text[0]) || (length >= 2 && text[1] == ':'))
        return false;
    uint32_t segmentStart = 0;
    for (uint32_t i = 0; i <= length; ++i)
    {
        if (i == length || isSeparator(text[i]))
        {
            if (i - segmentStart == 2 && text[segmentStart] == '.' && text[segmentStart + 1] == '.')
                return false;
            segmentStart = i + 1;
            continue;
        }
        if (text[i] == 0)
            return false;
        const uint32_t sequence =
            utf8SequenceLength(reinterpret_cast<const uint8_t*>(text + i), length - i);
        if (sequence == 0)
            return false;
        i += sequence - 1;
    }
    return true;
}

NativeFileSystem::NativeFileSystem(const char* root, bool rootApart)
    : FileSystem(rootApart ? kRootApart : kRootAsName, nullptr, "Win32")
{
    String normalised(root ? root : "");
    for (char& c : normalised)
        if (c == '/')
            c = '\\';
    if (normalised.empty() || normalised.back() != '\\')
        normalised.push_back('\\');
    m_root = normalised;
    if (!rootApart)
        setName(normalised.c_str());
}

bool NativeFileSystem::makeNativePath(const FileSystemPath& path, char* out, uint32_t size) const
{
    const char* text = path.text ? path.text : "";
    uint32_t length = path.length;
    // Paths built by the virtual file system start with the root; brace-form paths arrive
    // without it and are taken below the root too.
    const uint32_t rootLength = uint32_t(m_root.size());
    if (!(attributes() & FileSystemAttr_NativePath) && length >= rootLength)
    {
        bool same = true;
        for (uint32_t i = 0; i < rootLength && same; ++i)
            same = (isSeparator(text[i]) && isSeparator(m_root[i])) ||
                   toLower(text[i]) == toLower(m_root[i]);
        if (same)
            text += rootLength, length -= rootLength;
    }
    if (!isConfinedSubPath(text, length) || rootLength + length + 1 > size)
        return false;
    std::memcpy(out, m_root.c_str(), rootLength);
    std::memcpy(out + rootLength, text, length);
    out[rootLength + length] = 0;
    return true;
}

bool NativeFileSystem::remove(const FileSystemPath& path)
{
    char native[kMaxNativePath];
    Platform::FileStatus status;
    if (!makeNativePath(path, native, sizeof(native)) || !Platform::fileLinkStatus(native, status))
        return false;
    // A link is removed itself, never what it points to.
    if (status.isDirectory && !status.isLink)
        return Platform::removeDirectory(native);
    return Platform::fileDelete(native);
}

bool NativeFileSystem::rename(const FileSystemPath& from, const FileSystemPath& to)
{
    char source[kMaxNativePath];
    char target[kMaxNativePath];
    return makeNativePath(from, source, sizeof(source)) &&
           makeNativePath(to, target, sizeof(target)) &&
           Platform::fileRenameNoReplace(source, target);
}

bool NativeFileSystem::getInfo(const FileSystemPath& path, FileInfo& info)
{
    char native[kMaxNativePath];
    Platform::FileStatus status;
    if (!makeNativePath(path, native, sizeof(native)) || !Platform::fileStatus(native, status))
        return false;
    info.time = status.lastWriteTime;
    info.size = status.size;
    info.flags = uint8_t((info.flags & ~(FileInfo_Directory | FileInfo_ReadOnly)) |
                         (status.isDirectory ? FileInfo_Directory : 0) |
                         (status.isReadOnly ? FileInfo_ReadOnly : 0));
    return true;
}

bool NativeFileSystem::setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask)
{
    char native[kMaxNativePath];
    Platform::FileStatus status;
    if (!makeNativePath(path, native, sizeof(native)) || !Platform::fileStatus(native, status))
        return false;
    bool result = true;
    if (mask & FileInfoChange_Time)
        result = Platform::fileSetLastWriteTime(native, info.time);
    if (mask & FileInfoChange_ReadOnly)
        Platform::fileSetReadOnly(native, (info.flags & FileInfo_ReadOnly) != 0);
    return result;
}

DirectoryIterator* NativeFileSystem::openDirectory(const FileSystemPath& path)
{
    char native[kMaxNativePath];
    if (!makeNativePath(path, native, sizeof(native)))
        return nullptr;
    auto* iterator = new NativeDirectoryIterator(native);
    if (!Platform::listDirectory(native, &NativeDirectoryIterator::collect, iterator))
    {
        delete iterator;
        return nullptr;
    }
    return iterator;
}

void NativeFileSystem::getNativePath(const FileSystemPath& path, String& out)
{
    if (!(attributes() & FileSystemAttr_NativePath))
        return;
    out.appendCString(m_root.c_str());
    out.appendRange(path.text, path.text + path.length);
}

bool NativeFileSystem::createDirectory(const FileSystemPath& path)
{
    char native[kMaxNativePath];
    if (!makeNativePath(path, native, sizeof(native)))
        return false;
    Platform::FileStatus status;
    // Anything already at the path counts, as the host reports "exists" for files too.
    return Platform::createDirectory(native) || Platform::fileStatus(native, status);
}

bool NativeFileSystem::copy(const FileSystemPath& from, const FileSystemPath& to, bool failIfExists)
{
    char source[kMaxNativePath];
    char target[kMaxNativePath];
    if (!makeNativePath(from, source, sizeof(source)) ||
        !makeNativePath(to, target, sizeof(target)))
        return false;
    const Platform::FileHandle in = Platform::fileOpen(source, Platform::FileAccess_Read);
    if (in == Platform::kInvalidFile)
        return false;
    uint32_t access =
        Platform::FileAccess_Write | Platform::FileAccess_Create | Platform::FileAccess_Truncate;
    if (failIfExists)
        access |= Platform::FileAccess_Exclusive;
    Platform::FileStatus status;
    if (!failIfExists && Platform::fileStatus(target, status) && status.isReadOnly)
        Platform::fileSetReadOnly(target, false);
    const Platform::FileHandle out = Platform::fileOpen(target, access);
    if (out == Platform::kInvalidFile)
    {
        Platform::fileClose(in);
        return false;
    }
    bool ok = true;
    uint8_t block[16384];
    for (;;)
    {
        const int64_t n = Platform::fileRead(in, block, sizeof(block));
        if (n <= 0)
        {
            ok = n == 0;
            break;
        }
        if (Platform::fileWrite(out, block, uint64_t(n)) != n)
        {
            ok = false;
            break;
        }
    }
    Platform::fileClose(in);
    Platform::fileClose(out);
    // The copy is writable whatever the source was.
    return ok && Platform::fileSetReadOnly(target, false);
}

Stream* NativeFileSystem::open(uint32_t flags, const FileSystemPath& path)
{
    char native[kMaxNativePath];
    const bool read = (flags & BcfRead) != 0;
    const bool write = (flags & BcfWrite) != 0;
    if ((!read && !write) || !makeNativePath(path, native, sizeof(native)))
        return nullptr;
    uint32_t access = 0;
    if (read)
        access |= Platform::FileAccess_Read;
    if (write)
    {
        access |= Platform::FileAccess_Write | Platform::FileAccess_Create;
        if (!(flags & BcfDontOverwrite))
            access |= Platform::FileAccess_Truncate;
        // Read-only is the owner write bit, checked here because a privileged process could
        // write the file anyway.
        Platform::FileStatus status;
        if (Platform::fileStatus(native, status) && status.isReadOnly && !status.isDirectory)
        {
            if (flags & BcfDontOverwriteReadOnly)
                return nullptr;
            if (!Platform::fileSetReadOnly(native, false))
                return nullptr;
        }
    }
    if (flags & BcfSequentialScan)
        access |= Platform::FileAccess_SequentialScan;
    if (write && (flags & BcfNativeUncached))
        access |= Platform::FileAccess_WriteThrough;
    const Platform::FileHandle file = Platform::fileOpen(native, access);
    if (file == Platform::kInvalidFile)
        return nullptr;
    if (write && (flags & BcfAppend))
        Platform::fileSeek(file, 0, Platform::FileSeek_End);
    const uint32_t mode =
        uint32_t(BcfSeek) | (read ? uint32_t(BcfRead) : 0u) | (write ? uint32_t(BcfWrite) : 0u);
    return new NativeFileStream(file, mode, (flags & BcfNoSyncFlush) == 0, path.text);
}

bool getSpecialFolder(uint32_t kind, String& out)
{
    char text[kMaxNativePath];
    if (kind == SpecialFolder_Current)
    {
        if (Platform::currentDirectory(text, sizeof(text)) == 0)
            return false;
        out.appendCString("C:");
        out.appendCString(text);
        return true;
    }
    const char* variable = kind == SpecialFolder_AppData        ? "XDG_CONFIG_HOME"
                           : kind == SpecialFolder_LocalAppData ? "XDG_DATA_HOME"
                           : kind == SpecialFolder_Documents    ? "XDG_DOCUMENTS_DIR"
                                                                : "XDG_DESKTOP_DIR";
    const char* below = kind == SpecialFolder_AppData        ? "/.config"
                        : kind == SpecialFolder_LocalAppData ? "/.local/share"
                        : kind == SpecialFolder_Documents    ? "/Documents"
                                                             : "/Desktop";
    String folder;
    if (Platform::getEnvironmentVariable(variable, text, sizeof(text)) > 0 && text[0] == '/')
    {
        folder.appendCString(text);
    }
    else
    {
        if (Platform::getEnvironmentVariable("HOME", text, sizeof(text)) == 0 || text[0] != '/')
            return false;
        folder.appendCString(text);
        folder.appendCString(below);
    }
    // Created level by level below the home folder, as far as it is missing.
    for (size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
        {
            String level;
            level.appendRange(folder.c_str(), folder.c_str() + i);
            Platform::FileStatus status;
            if (!Platform::fileStatus(level.c_str(), status) &&
                !Platform::createDirectory(level.c_str()))
                return false;
        }
    out.appendCString(folder.c_str());
    return true;
}

} // namespace km
