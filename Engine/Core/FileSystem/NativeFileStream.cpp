// The host file stream.
#include "Engine/Core/FileSystem/NativeFileStream.h"

namespace km
{

NativeFileStream::NativeFileStream(Platform::FileHandle file, uint32_t mode, bool forceFlush,
                                   const char* name)
    : NamedStream(mode, name), m_file(file), m_forceFlush(forceFlush)
{
    m_handle = uint32_t(file);
}

NativeFileStream::~NativeFileStream()
{
    Platform::fileClose(m_file);
}

int NativeFileStream::readBytes(void* buffer, uint64_t count)
{
    if (m_mode == StreamMode_PositionableOut)
        return -1;
    if (count == 0)
        return 0;
    const int64_t n = Platform::fileRead(m_file, buffer, count);
    return n >= 0 && uint64_t(n) == count ? 0 : -1;
}

uint64_t NativeFileStream::remaining()
{
    Platform::FileStatus status;
    const int64_t position = Platform::fileTell(m_file);
    if (position < 0 || !Platform::fileStatusOf(m_file, status))
        return 0;
    return status.size > uint64_t(position) ? status.size - uint64_t(position) : 0;
}

void NativeFileStream::skip(uint64_t count)
{
    if (count <= uint64_t(INT64_MAX))
        Platform::fileSeek(m_file, int64_t(count), Platform::FileSeek_Current);
}

int NativeFileStream::writeBytes(const void* buffer, uint64_t count)
{
    if (m_mode == StreamMode_PositionableIn)
        return -1;
    if (count == 0)
        return 0;
    const int64_t n = Platform::fileWrite(m_file, buffer, count);
    return n >= 0 && uint64_t(n) == count ? 0 : -1;
}

void NativeFileStream::seek(uint64_t position)
{
    if (position <= uint64_t(INT64_MAX))
        Platform::fileSeek(m_file, int64_t(position), Platform::FileSeek_Begin);
}

uint64_t NativeFileStream::tell()
{
    const int64_t position = Platform::fileTell(m_file);
    return position < 0 ? 0 : uint64_t(position);
}

void NativeFileStream::flush()
{
    if (m_forceFlush && m_mode != StreamMode_PositionableIn)
        Platform::fileFlushToDisk(m_file);
}

} // namespace km
