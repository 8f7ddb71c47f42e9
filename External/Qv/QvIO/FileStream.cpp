#include "External/Qv/QvIO/FileStream.h"

#include "External/Qv/QvIO/Text.h"
#include "Platform/System/File.h"

namespace Qv::IO
{
namespace
{
constexpr int32_t kErrorNameTooLong = 206;
}

FileStream::FileStream(const char* path)
{
    SetPath(path);
}

FileStream::FileStream(const char16_t* path)
{
    SetPath(path);
}

FileStream::FileStream(const FileStream& other)
    : RefCounted<IStream>(), m_pathTooLong(other.m_pathTooLong), m_usage(other.m_usage)
{
    StringCopyBounded(m_path, other.m_path, kMaxPath);
}

FileStream& FileStream::operator=(const FileStream& other)
{
    if (this == &other)
        return *this;
    Close();
    SetPath(other.m_path);
    m_pathTooLong = other.m_pathTooLong;
    m_access = 0;
    m_creation = 0;
    m_sharing = 0;
    m_handle = -1;
    m_error = 0;
    m_usage = other.m_usage;
    m_cachedSize = other.m_cachedSize;
    return *this;
}

FileStream::~FileStream()
{
    Close();
}

void FileStream::SetPath(const char16_t* path)
{
    if (isOpen() || !path)
        return;
    m_pathTooLong = StringCopyBounded(m_path, path, kMaxPath) >= kMaxPath;
}

void FileStream::SetPath(const char* path)
{
    if (isOpen() || !path)
        return;
    m_pathTooLong = DecodeUnicode8(m_path, kMaxPath, path) >= kMaxPath;
}

uint32_t FileStream::GetPath(char16_t* buffer, uint32_t capacity) const
{
    if (buffer && capacity)
        StringCopyBounded(buffer, m_path, capacity);
    return uint32_t(StringLength16(m_path));
}

uint32_t FileStream::GetPath(char* buffer, uint32_t capacity) const
{
    if (buffer && capacity)
    {
        EncodeUnicode8(buffer, capacity, m_path);
        return uint32_t(StringEnd(buffer) - buffer);
    }
    return uint32_t(EncodeUnicode8(nullptr, 0, m_path));
}

bool FileStream::fail()
{
    m_error = int32_t(Platform::fileLastError());
    return false;
}

bool FileStream::Open(uint32_t access, CreationDisposition creation, uint32_t sharing,
                      uint32_t usage)
{
    if (isOpen())
        return true;
    if (access == 0)
        return false;
    if (m_pathTooLong)
    {
        m_error = kErrorNameTooLong;
        return false;
    }
    uint32_t flags = 0;
    if (access & AccessRead)
        flags |= Platform::FileAccess_Read;
    if (access & AccessWrite)
        flags |= Platform::FileAccess_Write;
    int32_t disposition = creation;
    if (disposition == CreationDefault)
        disposition = (access & AccessWrite) ? OpenAlways : OpenExisting;
    switch (disposition)
    {
    case CreateNew:
        flags |= Platform::FileAccess_Create | Platform::FileAccess_Exclusive;
        break;
    case CreateAlways:
        flags |= Platform::FileAccess_Create | Platform::FileAccess_Truncate;
        break;
    case OpenAlways:
        flags |= Platform::FileAccess_Create;
        break;
    case TruncateExisting:
        flags |= Platform::FileAccess_Truncate;
        break;
    default:
        break;
    }
    char path[kMaxPath * 3 + 1];
    EncodeUnicode8(path, sizeof(path), m_path);
    // Sharing and usage hints have no effect on this system; they are recorded as given.
    const Platform::FileHandle handle = Platform::fileOpen(path, flags);
    if (handle == Platform::kInvalidFile)
        return fail();
    m_handle = handle;
    m_access = access;
    m_creation = creation;
    m_sharing = sharing;
    m_usage = usage;
    m_error = 0;
    return true;
}

int32_t FileStream::GetState() const
{
    if (isOpen())
        return m_error;
    return m_error != 0 ? m_error : kStateClosed;
}

bool FileStream::Close()
{
    if (isOpen())
        Platform::fileClose(m_handle);
    m_handle = -1;
    m_access = 0;
    m_creation = 0;
    m_sharing = 0;
    m_usage = 0;
    m_cachedSize = kSizeTypeError;
    return true;
}

uint32_t FileStream::querySize() const
{
    Platform::FileStatus status;
    if (!Platform::fileStatusOf(m_handle, status))
    {
        m_error = int32_t(Platform::fileLastError() ? Platform::fileLastError() : 6);
        return kSizeTypeError;
    }
    return uint32_t(status.size);
}

uint32_t FileStream::GetSize() const
{
    if (!isOpen())
        return kSizeTypeError;
    if (m_cachedSize != kSizeTypeError)
        return m_cachedSize;
    const uint32_t size = querySize();
    // Without writers (ours or others') the size cannot change.
    if (size != kSizeTypeError && !(m_access & AccessWrite) && !(m_sharing & (2 | 4)))
        m_cachedSize = size;
    return size;
}

bool FileStream::SetSize(uint32_t size)
{
    if (!isOpen())
        return false;
    const int64_t position = Platform::fileTell(m_handle);
    bool ok = Platform::fileSetSize(m_handle, size);
    if (!ok)
        fail();
    if (position >= 0)
        Platform::fileSeek(m_handle, position, Platform::FileSeek_Begin);
    return ok;
}

int32_t FileStream::GetPosition(PositionType type) const
{
    if (!isOpen())
        return int32_t(kSizeTypeError);
    const int64_t position = Platform::fileTell(m_handle);
    if (position < 0)
    {
        m_error = int32_t(Platform::fileLastError());
        return int32_t(kSizeTypeError);
    }
    switch (type)
    {
    case PositionBegin:
        return int32_t(uint32_t(position));
    case PositionEnd:
    {
        const uint32_t size = GetSize();
        if (size == kSizeTypeError)
            return int32_t(kSizeTypeError);
        return int32_t(uint32_t(position) - size);
    }
    default:
        return 0;
    }
}

bool FileStream::SetPosition(int32_t offset, PositionType type)
{
    if (!isOpen())
        return false;
    const Platform::FileSeekOrigin origin = type == PositionCurrent ? Platform::FileSeek_Current
                                            : type == PositionEnd   ? Platform::FileSeek_End
                                                                    : Platform::FileSeek_Begin;
    if (Platform::fileSeek(m_handle, offset, origin) < 0)
        return fail();
    return true;
}

uint32_t FileStream::GetAvailable() const
{
    const int32_t fromEnd = GetPosition(PositionEnd);
    if (fromEnd == int32_t(kSizeTypeError))
        return kSizeTypeError;
    return uint32_t(-fromEnd);
}

uint32_t FileStream::Read(void* buffer, uint32_t count)
{
    if (!isOpen())
        return kSizeTypeError;
    const int64_t got = Platform::fileRead(m_handle, buffer, count);
    if (got < 0)
    {
        fail();
        return kSizeTypeError;
    }
    return uint32_t(got);
}

bool FileStream::Flush()
{
    if (!isOpen())
        return false;
    return Platform::fileFlushToDisk(m_handle) || fail();
}

bool FileStream::Write(const void* data, uint32_t count)
{
    if (!isOpen())
        return false;
    if (Platform::fileWrite(m_handle, data, count) != int64_t(count))
        return fail();
    return true;
}

} // namespace Qv::IO
