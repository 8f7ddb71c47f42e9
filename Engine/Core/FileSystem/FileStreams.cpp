// File streams through the virtual file system.
#include "Engine/Core/FileSystem/FileStreams.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"

namespace km
{

// ---- FileInStream ----------------------------------------------------------------------------

FileInStream::FileInStream() : InBuffer(nullptr) {}

FileInStream::FileInStream(const char* path) : InBuffer(path)
{
    open(path);
}

FileInStream::~FileInStream()
{
    close();
}

bool FileInStream::open(const char* path)
{
    close();
    setName(path);
    m_file = getVirtualFileSystem().openFile(path);
    return m_file != nullptr;
}

void FileInStream::close()
{
    delete m_file;
    m_file = nullptr;
}

int FileInStream::readBytes(void* buffer, uint64_t count)
{
    return m_file ? m_file->read(buffer, count) : -1;
}

void FileInStream::skip(uint64_t count)
{
    if (m_file)
        m_file->skip(count);
}

void FileInStream::seek(uint64_t position)
{
    if (m_file)
        m_file->seek(position);
}

// ---- FileOutBuffer ---------------------------------------------------------------------------

FileOutBuffer::FileOutBuffer() : OutBuffer("FileOutBuffer") {}

FileOutBuffer::FileOutBuffer(const char* path, bool plainCreate, bool keepContents)
    : OutBuffer("FileOutBuffer")
{
    open(path, plainCreate, keepContents);
}

FileOutBuffer::FileOutBuffer(const String& path) : OutBuffer("FileOutBuffer")
{
    openWithFlags(path.c_str(), kDefaultFlags);
}

FileOutBuffer::~FileOutBuffer()
{
    delete m_file;
}

bool FileOutBuffer::open(const char* path, bool plainCreate, bool keepContents)
{
    uint32_t flags = plainCreate ? kPlainFlags : kDefaultFlags;
    if (!keepContents)
        flags |= kAppendFlags;
    return openWithFlags(path, flags);
}

bool FileOutBuffer::openWithFlags(const char* path, uint32_t flags)
{
    setName(path);
    delete m_file;
    m_flags = flags;
    m_file = getVirtualFileSystem().open(flags, path);
    return m_file != nullptr;
}

int FileOutBuffer::writeBytes(const void* buffer, uint64_t count)
{
    return m_file ? m_file->write(buffer, count) : -1;
}

void FileOutBuffer::seek(uint64_t position)
{
    if (m_file)
        m_file->seek(position);
}

void FileOutBuffer::flush()
{
    if (m_file)
        m_file->flush();
}

// ---- Queries ---------------------------------------------------------------------------------

bool fileExists(const char* path)
{
    FileInfo info;
    return getFileInfo(path, info, 0) && !(info.flags & FileInfo_Directory);
}

bool isWritablePath(const char* path)
{
    FileInfo info;
    if (!getFileInfo(path, info, 0))
        return true;
    return !(info.flags & (FileInfo_Directory | FileInfo_ReadOnly));
}

Stream* openTraceFileStream(const char* path)
{
    if (!isWritablePath(path))
        return nullptr;
    FileOutBuffer* file = new FileOutBuffer();
    file->setName(path);
    if (!file->open(path, true, true))
    {
        delete file;
        return nullptr;
    }
    return file;
}

} // namespace km
