// The spill file system and its spill stream.
#include "Engine/Core/FileSystem/SpillFileSystem.h"

#include "Engine/Core/FileSystem/HttpFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/Stream.h"

#include "Engine/Core/Text/TextUtil.h"
#include <cstring>

namespace km
{
namespace
{

FileSystemPath pathOf(const String& name)
{
    FileSystemPath p;
    p.text = name.c_str();
    p.length = uint32_t(name.size());
    return p;
}

bool safePath(const FileSystemPath& path)
{
    return isSafeRelativeName(path.text, path.length);
}

// Writes go to the memory file until the written total passes the limit, then to disk.
class SpillStream final : public Stream
{
public:
    SpillStream(SpillFileSystem& owner, const FileSystemPath& path, Stream* memory)
        : Stream(memory->mode()), m_owner(owner), m_name(path.text, path.length), m_memory(memory)
    {
    }
    ~SpillStream() override
    {
        delete m_memory;
        delete m_disk;
    }

    int readBytes(void* buffer, uint64_t count) override { return current().read(buffer, count); }
    uint64_t remaining() override { return current().remaining(); }
    void skip(uint64_t count) override { current().skip(count); }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        if (!m_disk && m_written + count > m_owner.limit())
        {
            m_disk = m_owner.spill(m_name.c_str(), *m_memory, m_memory->tell());
            if (!m_disk)
                return -1;
            delete m_memory;
            m_memory = nullptr;
        }
        const int result = current().write(buffer, count);
        if (result == 0)
            m_written += count;
        return result;
    }
    void seek(uint64_t position) override { current().seek(position); }
    uint64_t tell() override { return current().tell(); }
    void flush() override { current().flush(); }

private:
    Stream& current() { return m_disk ? *m_disk : *m_memory; }

    SpillFileSystem& m_owner;
    String m_name;
    Stream* m_memory;
    Stream* m_disk = nullptr;
    uint64_t m_written = 0;
};

} // namespace

SpillFileSystem::SpillFileSystem(Allocator* allocator, VirtualFileSystem* fileSystem,
                                 const char* folder, uint64_t limit)
    : FileSystem(FileSystemAttr_Spill, "", "<unknown>"), m_memory(allocator),
      m_fileSystem(fileSystem), m_limit(limit)
{
    m_folder.assignCString(folder ? folder : "");
    if (m_folder.empty() || m_folder.c_str()[m_folder.size() - 1] != '/')
        m_folder.append("/");
}

SpillFileSystem::~SpillFileSystem()
{
    for (String* s : m_spilled)
        delete s;
}

void SpillFileSystem::diskPath(const char* name, String& out) const
{
    out = m_folder;
    out.append(name);
}

bool SpillFileSystem::findSpilledLocked(const char* name, uint32_t* index)
{
    for (uint32_t i = 0; i < m_spilled.size(); ++i)
        if (equalsNoCase(m_spilled[i]->c_str(), name))
        {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

bool SpillFileSystem::isSpilled(const char* name)
{
    m_lock.lock();
    const bool found = findSpilledLocked(name, nullptr);
    m_lock.unlock();
    return found;
}

Stream* SpillFileSystem::spill(const char* name, Stream& memory, uint64_t position)
{
    String disk;
    diskPath(name, disk);
    Stream* out = m_fileSystem->open(kBcfWriteFile | BcfUncached, disk.c_str());
    if (!out)
        return nullptr;
    uint8_t piece[kCopyPiece];
    memory.seek(0);
    uint64_t left = memory.remaining();
    while (left)
    {
        const uint64_t n = left < kCopyPiece ? left : kCopyPiece;
        if (memory.read(piece, n) != 0 || out->write(piece, n) != 0)
        {
            delete out;
            m_fileSystem->remove(disk.c_str());
            return nullptr;
        }
        left -= n;
    }
    out->seek(position);
    String own(name);
    m_lock.lock();
    // Empty the memory file: a fresh write open detaches the old content from the name.
    if (Stream* emptied = m_memory.open(BcfWrite, pathOf(own)))
        delete emptied;
    if (!findSpilledLocked(name, nullptr))
        m_spilled.pushBack(new String(name));
    m_lock.unlock();
    return out;
}

Stream* SpillFileSystem::open(uint32_t flags, const FileSystemPath& path)
{
    if (!safePath(path))
        return nullptr;
    const bool write = (flags & BcfWrite) != 0;
    if (write && (flags & BcfRead))
        return nullptr;
    String name(path.text, path.length);
    String disk;
    diskPath(name.c_str(), disk);
    m_lock.lock();
    uint32_t index = 0;
    const bool spilled = findSpilledLocked(name.c_str(), &index);
    if (write)
    {
        if (spilled)
        {
            delete m_spilled[index];
            m_spilled.eraseRange(m_spilled.begin() + index, m_spilled.begin() + index + 1);
        }
        Stream* memory = m_memory.open(flags, path);
        m_lock.unlock();
        if (spilled)
            m_fileSystem->remove(disk.c_str());
        return memory ? new SpillStream(*this, path, memory) : nullptr;
    }
    if (spilled)
    {
        m_lock.unlock();
        return m_fileSystem->open(flags | BcfUncached, disk.c_str());
    }
    Stream* memory = m_memory.open(flags, path);
    m_lock.unlock();
    return memory;
}

bool SpillFileSystem::remove(const FileSystemPath& path)
{
    if (!safePath(path))
        return false;
    String name(path.text, path.length);
    m_lock.lock();
    bool removed = m_memory.remove(path);
    uint32_t index = 0;
    const bool spilled = findSpilledLocked(name.c_str(), &index);
    if (spilled)
    {
        delete m_spilled[index];
        m_spilled.eraseRange(m_spilled.begin() + index, m_spilled.begin() + index + 1);
    }
    m_lock.unlock();
    if (spilled)
    {
        String disk;
        diskPath(name.c_str(), disk);
        removed = m_fileSystem->remove(disk.c_str()) || removed;
    }
    return removed;
}

bool SpillFileSystem::getInfo(const FileSystemPath& path, FileInfo& info)
{
    if (!safePath(path))
        return false;
    String name(path.text, path.length);
    if (isSpilled(name.c_str()))
    {
        String disk;
        diskPath(name.c_str(), disk);
        return m_fileSystem->getInfo(disk.c_str(), info);
    }
    m_lock.lock();
    const bool found = m_memory.getInfo(path, info);
    m_lock.unlock();
    return found;
}

bool SpillFileSystem::setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask)
{
    if (!safePath(path))
        return false;
    String name(path.text, path.length);
    if (isSpilled(name.c_str()))
    {
        String disk;
        diskPath(name.c_str(), disk);
        return m_fileSystem->setInfo(disk.c_str(), info, mask);
    }
    m_lock.lock();
    const bool done = m_memory.setInfo(path, info, mask);
    m_lock.unlock();
    return done;
}

DirectoryIterator* SpillFileSystem::openDirectory(const FileSystemPath& path)
{
    m_lock.lock();
    DirectoryIterator* it = m_memory.openDirectory(path);
    m_lock.unlock();
    return it;
}

bool SpillFileSystem::createDirectory(const FileSystemPath& path)
{
    if (!safePath(path))
        return false;
    m_lock.lock();
    const bool done = m_memory.createDirectory(path);
    m_lock.unlock();
    return done;
}

void SpillFileSystem::clear()
{
    m_lock.lock();
    Array<String*> spilled;
    for (String* s : m_spilled)
        spilled.pushBack(s);
    m_spilled.setCount(0);
    m_lock.unlock();
    for (String* s : spilled)
    {
        String disk;
        diskPath(s->c_str(), disk);
        m_fileSystem->remove(disk.c_str());
        m_lock.lock();
        m_memory.remove(pathOf(*s));
        m_lock.unlock();
        delete s;
    }
}

} // namespace km
