// The memory file system.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/System.h"

#include <atomic>
#include <cstring>

namespace km
{

// A file's bytes with the count of their holders (the node and every open stream).
struct MemoryFileSystem::Content
{
    explicit Content(Allocator* allocator) : buffer(allocator, "MemoryFs") {}
    void addRef() { references.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int32_t> references{1};
    std::atomic<int32_t> writers{0};
    AllocatingBuffer buffer;
};

struct MemoryFileSystem::Node
{
    Node* parent = nullptr;
    bool isFile = false;
    FileInfo info;
    String name;
    Array<Node*> children; // ordered by name, ASCII case folded
    Content* content = nullptr;

    ~Node()
    {
        for (Node* child : children)
            delete child;
        if (content)
            content->release();
    }
};

namespace
{

int compareSegment(const String& name, const char* segment, uint32_t length)
{
    const int order = compareNoCaseUpTo(name.c_str(), segment, length);
    if (order != 0)
        return order;
    return name.size() == length ? 0 : (name.size() < length ? -1 : 1);
}

// A reader over content it holds.
class MemoryFileReader : public MemoryInBuffer
{
public:
    explicit MemoryFileReader(MemoryFileSystem::Content* content)
        : MemoryInBuffer(content->buffer.data(), content->buffer.size(), "MemoryInBuffer"),
          m_content(content)
    {
    }
    ~MemoryFileReader() override { m_content->release(); }

private:
    MemoryFileSystem::Content* m_content;
};

// A writer into content it holds.
class MemoryFileWriter : public ForwardingStream
{
public:
    explicit MemoryFileWriter(MemoryFileSystem::Content* content)
        : ForwardingStream(&content->buffer), m_content(content)
    {
        m_content->writers.fetch_add(1, std::memory_order_acq_rel);
    }
    ~MemoryFileWriter() override
    {
        m_content->writers.fetch_sub(1, std::memory_order_acq_rel);
        m_content->release();
    }

private:
    MemoryFileSystem::Content* m_content;
};

struct Entry
{
    String name;
    FileInfo info;
};

class MemoryDirectoryIterator : public DirectoryIterator
{
public:
    bool next(char* name, uint32_t capacity, FileInfo& info) override
    {
        if (m_next >= m_entries.size())
            return false;
        const Entry& entry = m_entries[m_next++];
        if (capacity > 0)
        {
            // A long name is cut to the buffer.
            const size_t length =
                entry.name.size() < capacity - 1 ? entry.name.size() : capacity - 1;
            std::memcpy(name, entry.name.c_str(), length);
            name[length] = 0;
        }
        info = entry.info;
        return true;
    }

    Array<Entry> m_entries;
    uint32_t m_next = 0;
};

} // namespace

MemoryFileSystem::MemoryFileSystem(Allocator* allocator)
    : FileSystem(0, nullptr, nullptr), m_allocator(allocator), m_root(new Node)
{
    m_root->info.flags = FileInfo_Directory;
}

MemoryFileSystem::~MemoryFileSystem()
{
    delete m_root;
}

MemoryFileSystem::Node* MemoryFileSystem::lookup(const FileSystemPath& path, Create create)
{
    Node* node = m_root;
    const char* text = path.text ? path.text : "";
    const uint32_t length = path.length;
    uint32_t segments = 0;
    uint32_t i = 0;
    while (i < length && segments < kMaxSegments)
    {
        while (i < length && (text[i] == '/' || text[i] == '\\'))
            ++i;
        const uint32_t start = i;
        while (i < length && text[i] != '/' && text[i] != '\\')
            ++i;
        const uint32_t segmentLength = i - start;
        if (segmentLength == 0)
            break;
        ++segments;
        const char* segment = text + start;
        if (segmentLength == 1 && segment[0] == '.')
            continue;
        if (segmentLength == 2 && segment[0] == '.' && segment[1] == '.')
            return nullptr;
        // Binary search of the ordered children.
        uint32_t low = 0;
        uint32_t high = node->children.size();
        while (low < high)
        {
            const uint32_t mid = (low + high) / 2;
            if (compareSegment(node->children[mid]->name, segment, segmentLength) < 0)
                low = mid + 1;
            else
                high = mid;
        }
        if (low < node->children.size() &&
            compareSegment(node->children[low]->name, segment, segmentLength) == 0)
        {
            node = node->children[low];
            continue;
        }
        if (create == Create::None || node->isFile)
            return nullptr;
        Node* child = new Node;
        child->parent = node;
        child->name.assign(segment, segmentLength);
        // Only the last segment of an open for writing is a file.
        bool last = true;
        for (uint32_t j = i; j < length; ++j)
            if (text[j] != '/' && text[j] != '\\')
            {
                last = segments >= kMaxSegments;
                break;
            }
        child->isFile = create == Create::File && last;
        child->info.flags = child->isFile ? 0 : FileInfo_Directory;
        node->children.insertOne(node->children.begin() + low, child);
        node = child;
    }
    return node;
}

void MemoryFileSystem::refreshSize(Node* node)
{
    node->info.size = node->content ? node->content->buffer.size() : 0;
}

bool MemoryFileSystem::remove(const FileSystemPath& path)
{
    m_lock.lock();
    Node* node = lookup(path, Create::None);
    // The root stays, and so does a directory with children.
    const bool removable = node && node != m_root && node->children.empty();
    if (removable)
    {
        Array<Node*>& siblings = node->parent->children;
        for (Node** it = siblings.begin(); it != siblings.end(); ++it)
            if (*it == node)
            {
                siblings.eraseRange(it, it + 1);
                break;
            }
        delete node;
    }
    m_lock.unlock();
    return removable;
}

bool MemoryFileSystem::getInfo(const FileSystemPath& path, FileInfo& info)
{
    m_lock.lock();
    Node* node = lookup(path, Create::None);
    if (node)
    {
        refreshSize(node);
        info = node->info;
    }
    m_lock.unlock();
    return node != nullptr;
}

bool MemoryFileSystem::setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask)
{
    if (mask & FileInfoChange_Size)
        return false;
    m_lock.lock();
    Node* node = lookup(path, Create::None);
    if (node)
    {
        if (mask & FileInfoChange_Time)
            node->info.time = info.time;
        if (mask & FileInfoChange_ReadOnly)
            node->info.flags =
                uint8_t((node->info.flags & ~FileInfo_ReadOnly) | (info.flags & FileInfo_ReadOnly));
    }
    m_lock.unlock();
    return node != nullptr;
}

DirectoryIterator* MemoryFileSystem::openDirectory(const FileSystemPath& path)
{
    m_lock.lock();
    Node* node = lookup(path, Create::None);
    MemoryDirectoryIterator* iterator = nullptr;
    if (node)
    {
        iterator = new MemoryDirectoryIterator;
        iterator->m_entries.resize(node->children.size());
        for (uint32_t i = 0; i < node->children.size(); ++i)
        {
            Node* child = node->children[i];
            refreshSize(child);
            iterator->m_entries[i].name = child->name;
            iterator->m_entries[i].info = child->info;
        }
    }
    m_lock.unlock();
    return iterator;
}

bool MemoryFileSystem::createDirectory(const FileSystemPath& path)
{
    m_lock.lock();
    const bool exists = lookup(path, Create::Directory) != nullptr;
    m_lock.unlock();
    return exists;
}

Stream* MemoryFileSystem::open(uint32_t flags, const FileSystemPath& path)
{
    const bool write = (flags & BcfWrite) != 0;
    Stream* stream = nullptr;
    m_lock.lock();
    Node* node = lookup(path, write ? Create::File : Create::None);
    if (node && node->isFile)
    {
        if (write)
        {
            if (!(node->info.flags & FileInfo_ReadOnly))
            {
                // Writing always starts from an empty file; content still held by a stream
                // stays with that stream.
                if (node->content && node->content->references.load() > 1)
                {
                    node->content->release();
                    node->content = nullptr;
                }
                if (!node->content)
                    node->content = new Content(m_allocator);
                node->content->buffer.clear();
                node->info.time = Platform::systemTimeAsFileTime() / 10000000 * 10000000;
                node->content->addRef();
                stream = new MemoryFileWriter(node->content);
            }
        }
        else
        {
            if (!node->content)
                node->content = new Content(m_allocator);
            Content* content = node->content;
            if (content->writers.load() > 0)
            {
                // A snapshot of what is written so far; the writer may move its block.
                Content* copy = new Content(m_allocator);
                copy->buffer.write(content->buffer.data(), content->buffer.size());
                content = copy;
            }
            else
            {
                content->addRef();
            }
            stream = new MemoryFileReader(content);
        }
    }
    m_lock.unlock();
    return stream;
}

} // namespace km
