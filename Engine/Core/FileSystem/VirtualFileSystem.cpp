// The virtual file system: path splitting and resolution over the mount tree, the wrapping of
// opened streams, the created-directory cache, cross-file-system copies and listings.
#include "Engine/Core/FileSystem/VirtualFileSystem.h"

#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/FileStreams.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstring>

namespace km
{

struct VirtualFileSystem::Node
{
    String name;
    FileSystem* fileSystem = nullptr;
    Array<Node*> children;
    Array<PathFilter*> filters;
    FileSystemHook* hook = nullptr;
    uint32_t flags = 0; // bit 0: read-only

    ~Node()
    {
        for (Node* child : children)
            delete child;
        for (PathFilter* filter : filters)
            filter->release();
        if (hook)
            hook->release();
    }
};

FileSystemHook::~FileSystemHook() = default;

int FileSystemHook::open(const ResolvedPath&, uint32_t, Stream*&)
{
    return 0;
}

int FileSystemHook::remove(const ResolvedPath&, bool&)
{
    return 0;
}

int FileSystemHook::createDirectory(const ResolvedPath&, bool&)
{
    return 0;
}

int FileSystemHook::getInfo(const ResolvedPath&, FileInfo&, bool&)
{
    return 0;
}

int FileSystemHook::setInfo(const ResolvedPath&, const FileInfo&, uint32_t, bool&)
{
    return 0;
}

int FileSystemHook::copy(const ResolvedPath&, const ResolvedPath&, bool&)
{
    return 0;
}

int FileSystemHook::rename(const ResolvedPath&, const ResolvedPath&, bool&)
{
    return 0;
}

PathFilter::~PathFilter() = default;

// A file system with its mount count and the directories known to exist on it.
struct VirtualFileSystem::Mounted
{
    FileSystem* fileSystem;
    uint32_t mounts;
    Array<String> directories;
};

namespace
{

constexpr uint32_t kInlineSegments = 16;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

struct Segment
{
    const char* text;
    uint32_t length;
};

// A path split into segments with "." dropped and ".." folded, pointing into the split text.
class PathSegments
{
public:
    void split(const char* text)
    {
        m_count = 0;
        m_query = nullptr;
        const char* p = text;
        for (;;)
        {
            const char* start = p;
            while (*p && !isSeparator(*p) && *p != '?')
                ++p;
            const uint32_t length = uint32_t(p - start);
            if (length == 2 && start[0] == '.' && start[1] == '.')
            {
                if (m_count)
                    --m_count;
            }
            else if (length && !(length == 1 && start[0] == '.'))
            {
                push(Segment{start, length});
            }
            if (*p == '?')
            {
                m_query = p + 1;
                return;
            }
            if (!*p)
                return;
            ++p;
        }
    }
    uint32_t count() const { return m_count; }
    const Segment& operator[](uint32_t i) const
    {
        return i < kInlineSegments ? m_inline[i] : m_more[i - kInlineSegments];
    }
    const char* query() const { return m_query; }

private:
    void push(const Segment& segment)
    {
        if (m_count < kInlineSegments)
            m_inline[m_count] = segment;
        else if (m_count - kInlineSegments < m_more.size())
            m_more[m_count - kInlineSegments] = segment;
        else
            m_more.pushBack(segment);
        ++m_count;
    }

    Segment m_inline[kInlineSegments];
    Array<Segment> m_more;
    uint32_t m_count = 0;
    const char* m_query = nullptr;
};

bool sameName(const String& name, const Segment& segment)
{
    return name.size() == segment.length &&
           equalsNoCaseN(name.c_str(), segment.text, segment.length);
}

VirtualFileSystem::Node* findChild(VirtualFileSystem::Node* node, const Segment& segment)
{
    for (VirtualFileSystem::Node* child : node->children)
        if (sameName(child->name, segment))
            return child;
    return nullptr;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes the byte XX and "+" a space; a "%" without two hex digits stays as it is.
void percentDecode(const char* text, uint32_t length, String& out)
{
    out.clear();
    for (uint32_t i = 0; i < length; ++i)
    {
        if (text[i] == '%' && i + 2 < length + 0 && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0)
        {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
        else
        {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
}

int64_t parseDecimal(const String& value)
{
    const char* p = value.c_str();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint64_t result = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        result = result * 10 + uint64_t(*p - '0');
        if (result > uint64_t(INT64_MAX))
            result = uint64_t(INT64_MAX);
    }
    return negative ? (result ? -1 : 0) : int64_t(result);
}

} // namespace

void parseRangeQuery(const char* query, int64_t& offset, int64_t& length)
{
    offset = -1;
    length = -1;
    if (!query)
        return;
    if (*query == '?')
        ++query;
    String key;
    String value;
    while (*query)
    {
        const char* end = query;
        while (*end && *end != '&')
            ++end;
        const char* equals = query;
        while (equals < end && *equals != '=')
            ++equals;
        percentDecode(query, uint32_t(equals - query), key);
        if (equals < end)
            percentDecode(equals + 1, uint32_t(end - equals - 1), value);
        else
            value.clear();
        if (std::strcmp(key.c_str(), "offset") == 0)
            offset = parseDecimal(value);
        else if (std::strcmp(key.c_str(), "length") == 0)
            length = parseDecimal(value);
        query = *end ? end + 1 : end;
    }
}

// Everything an operation needs about one path.
struct VirtualFileSystem::Resolved
{
    FileSystem* fileSystem = nullptr;
    bool found = false;
    uint32_t mountFlags = 0;
    // Ordinary paths fit the inline storage, so resolution allocates nothing.
    GrowableTextBuffer<512> virtualPath;
    GrowableTextBuffer<512> fileSystemPath;
    PathSegments segments;
    FileSystemPath view;
    // The brace form gave the file-system path (no root text in front).
    bool verbatim = false;
    // The deepest hook on the way (a reference held while the operation runs).
    FileSystemHook* hook = nullptr;

    ~Resolved()
    {
        if (hook)
            hook->release();
    }
    ResolvedPath info() const
    {
        ResolvedPath r;
        r.fileSystem = fileSystem;
        r.virtualPath = virtualPath.c_str();
        r.path = view;
        r.mountFlags = mountFlags;
        return r;
    }
};

VirtualFileSystem::VirtualFileSystem(Allocator* allocator, const char* currentDirectory)
    : m_allocator(allocator), m_root(new Node)
{
    setCurrentDirectory(currentDirectory ? currentDirectory : "/");
}

VirtualFileSystem::~VirtualFileSystem()
{
    // The file systems are not touched: their creators may have destroyed them already.
    for (Mounted* mounted : m_mounted)
        delete mounted;
    delete m_root;
}

void VirtualFileSystem::setCurrentDirectory(const char* path)
{
    PathSegments segments;
    segments.split(path ? path : "");
    String normalised("/");
    for (uint32_t i = 0; i < segments.count(); ++i)
    {
        normalised.appendRange(segments[i].text, segments[i].text + segments[i].length);
        normalised.push_back('/');
    }
    m_lock.lock();
    m_currentDirectory = normalised;
    m_lock.unlock();
}

String VirtualFileSystem::currentDirectory()
{
    m_lock.lock();
    String copy(m_currentDirectory);
    m_lock.unlock();
    return copy;
}

bool VirtualFileSystem::resolve(const char* path, uint32_t flags, bool keepTrailing, Resolved& out)
{
    if (!path)
        return false;
    const char* verbatim = nullptr;
    const char* text = path;
    uint32_t textLength = uint32_t(std::strlen(path));
    if (path[0] == '{')
    {
        const char* close = std::strchr(path, '}');
        if (close)
        {
            text = path + 1;
            textLength = uint32_t(close - text);
            verbatim = close + 1;
        }
    }
    m_lock.lock();
    if (!isSeparator(text[0]) || textLength == 0)
        out.virtualPath.appendCString(m_currentDirectory.c_str());
    out.virtualPath.appendRange(text, text + textLength);
    out.segments.split(out.virtualPath.c_str());

    // Filters with the number of segments walked when their node was reached.
    struct MetFilter
    {
        PathFilter* filter;
        uint32_t reachedAfter;
    } filters[kMaxFilters];
    uint32_t filterCount = 0;
    FileSystemHook* hook = nullptr;
    auto meet = [&](Node* at, uint32_t reachedAfter)
    {
        out.mountFlags |= at->flags;
        if (at->hook)
            hook = at->hook;
        for (PathFilter* filter : at->filters)
            if (filterCount < kMaxFilters)
                filters[filterCount++] = MetFilter{filter, reachedAfter};
    };
    Node* node = m_root;
    Node* served = m_root->fileSystem ? m_root : nullptr;
    uint32_t after = 0;
    out.mountFlags = 0;
    meet(m_root, 0);
    uint32_t matched = 0;
    for (; matched < out.segments.count(); ++matched)
    {
        Node* child = findChild(node, out.segments[matched]);
        if (!child)
            break;
        node = child;
        meet(node, matched + 1);
        if (node->fileSystem)
        {
            served = node;
            after = matched + 1;
        }
    }
    if (hook)
    {
        hook->addRef();
        out.hook = hook;
    }
    if (!served)
    {
        m_lock.unlock();
        return false;
    }
    FileSystem* fileSystem = served->fileSystem;
    out.fileSystem = fileSystem;
    out.found = true;
    out.fileSystemPath.clear();
    if (verbatim)
    {
        out.verbatim = true;
        out.fileSystemPath.appendCString(verbatim);
        out.view.query = nullptr;
    }
    else
    {
        const char separator = fileSystem->separator();
        out.fileSystemPath.appendCString(fileSystem->name());
        if (fileSystem->attributes() & FileSystemAttr_SeparatorAfterName)
            out.fileSystemPath.appendChar(separator);
        const bool filtered = filterCount && !(flags & BcfOmitPathFilters);
        for (uint32_t i = after; i < out.segments.count(); ++i)
        {
            if (i > after)
                out.fileSystemPath.appendChar(separator);
            const Segment& segment = out.segments[i];
            bool applies = false;
            for (uint32_t f = 0; f < filterCount && filtered && !applies; ++f)
                applies = filters[f].reachedAfter <= i;
            if (!applies)
            {
                out.fileSystemPath.appendRange(segment.text, segment.text + segment.length);
                continue;
            }
            char buffer[PathFilter::kSegmentCapacity];
            const uint32_t length =
                segment.length < sizeof(buffer) - 1 ? segment.length : uint32_t(sizeof(buffer) - 1);
            std::memcpy(buffer, segment.text, length);
            buffer[length] = 0;
            for (uint32_t f = 0; f < filterCount; ++f)
                if (filters[f].reachedAfter <= i)
                {
                    filters[f].filter->filter(buffer);
                    buffer[sizeof(buffer) - 1] = 0;
                }
            out.fileSystemPath.appendCString(buffer);
        }
        const char* end = out.segments.query() ? out.segments.query() - 1
                                               : out.virtualPath.c_str() + out.virtualPath.length();
        if (keepTrailing && end > out.virtualPath.c_str() && isSeparator(end[-1]) &&
            out.segments.count() > after)
            out.fileSystemPath.appendChar(separator);
        out.view.query = out.segments.query();
    }
    out.view.text = out.fileSystemPath.c_str();
    out.view.length = uint32_t(out.fileSystemPath.length());
    m_lock.unlock();
    return true;
}

VirtualFileSystem::Mounted* VirtualFileSystem::findMounted(FileSystem* fileSystem)
{
    for (Mounted* mounted : m_mounted)
        if (mounted->fileSystem == fileSystem)
            return mounted;
    return nullptr;
}

bool VirtualFileSystem::ensureDirectories(FileSystem* fileSystem, const TextBuffer& pathText,
                                          bool verbatim)
{
    const char* path = pathText.c_str();
    if (fileSystem->attributes() & FileSystemAttr_ReadOnly)
        return false;
    size_t last = pathText.length();
    while (last > 0 && !isSeparator(path[last - 1]))
        --last;
    if (last == 0)
        return true;
    m_lock.lock();
    Mounted* mounted = findMounted(fileSystem);
    const char separator = fileSystem->separator();
    auto known = [&](const char* text, size_t length)
    {
        if (!mounted)
            return false;
        for (const String& directory : mounted->directories)
            if (directory.size() == length + 1 && std::memcmp(directory.c_str(), text, length) == 0)
                return true;
        return false;
    };
    bool ok = true;
    if (!known(path, last - 1))
    {
        for (size_t i = verbatim ? 0 : fileSystem->nameLength(); i < last && ok; ++i)
        {
            if (!isSeparator(path[i]) || i == 0)
                continue;
            if (known(path, i))
                continue;
            String directory;
            directory.appendRange(path, path + i);
            FileSystemPath view;
            view.text = directory.c_str();
            view.length = uint32_t(directory.size());
            if (!fileSystem->createDirectory(view))
            {
                ok = false;
                break;
            }
            if (mounted)
            {
                directory.push_back(separator);
                mounted->directories.pushBack(directory);
            }
        }
    }
    m_lock.unlock();
    return ok;
}

void VirtualFileSystem::forgetDirectories(FileSystem* fileSystem)
{
    m_lock.lock();
    if (Mounted* mounted = findMounted(fileSystem))
        mounted->directories.resize(0);
    m_lock.unlock();
}

void VirtualFileSystem::clearDirectoryCache()
{
    m_lock.lock();
    for (Mounted* mounted : m_mounted)
        mounted->directories.resize(0);
    m_lock.unlock();
}

Stream* VirtualFileSystem::open(uint32_t flags, const char* path)
{
    Resolved r;
    const bool found = resolve(path, flags, false, r);
    Stream* hooked = nullptr;
    if (r.hook && r.hook->open(r.info(), flags, hooked) == 1)
        return hooked;
    if (!found)
        return nullptr;
    FileSystem* fileSystem = r.fileSystem;
    const bool read = (flags & BcfRead) != 0;
    const bool write = (flags & BcfWrite) != 0;
    if (write &&
        ((r.mountFlags & 1) || !ensureDirectories(fileSystem, r.fileSystemPath, r.verbatim)))
        return nullptr;
    Stream* stream = fileSystem->open(flags, r.view);
    if (!stream)
        return nullptr;
    const uint32_t attributes = fileSystem->attributes();
    if (!write && !(attributes & FileSystemAttr_KeepsQuery) && r.view.query)
    {
        int64_t offset;
        int64_t length;
        parseRangeQuery(r.view.query, offset, length);
        stream = RangeStream::create(stream, offset, length, true);
    }
    if ((read && write) || (flags & BcfUncached) || (attributes & FileSystemAttr_Unbuffered))
        return stream;
    if (read)
        return new BufferedInStream(stream, true, kWrapperBlockSize);
    return new BufferedOutStream(&g_defaultAllocator, stream, true, kWrapperBlockSize, false);
}

bool VirtualFileSystem::exists(const char* path)
{
    FileInfo info;
    return getInfo(path, info, 0);
}

bool VirtualFileSystem::getInfo(const char* path, FileInfo& info, uint32_t flags)
{
    Resolved r;
    const bool found = resolve(path, flags | BcfRead, false, r);
    bool result = false;
    if (r.hook && r.hook->getInfo(r.info(), info, result) == 1)
        return result;
    return found && r.fileSystem->getInfo(r.view, info);
}

bool VirtualFileSystem::setInfo(const char* path, const FileInfo& info, uint32_t mask)
{
    Resolved r;
    const bool found = resolve(path, BcfRead, false, r);
    bool result = false;
    if (r.hook && r.hook->setInfo(r.info(), info, mask, result) == 1)
        return result;
    return found && r.fileSystem->setInfo(r.view, info, mask);
}

bool VirtualFileSystem::getSize(const char* path, uint64_t& size)
{
    Resolved r;
    return resolve(path, BcfRead | BcfUncached, false, r) && !r.hook &&
           r.fileSystem->getSize(r.view, size);
}

bool VirtualFileSystem::remove(const char* path)
{
    Resolved r;
    const bool found = resolve(path, BcfWrite, false, r);
    bool result = false;
    if (r.hook && r.hook->remove(r.info(), result) == 1)
        return result;
    if (!found || (r.mountFlags & 1))
        return false;
    const bool removed = r.fileSystem->remove(r.view);
    if (removed)
        forgetDirectories(r.fileSystem);
    return removed;
}

bool VirtualFileSystem::removeDirectory(const char* path, bool continueOnError)
{
    Resolved r;
    if (!resolve(path, BcfWrite, false, r) || (r.mountFlags & 1))
        return false;
    FileSystem* fileSystem = r.fileSystem;
    const char separator = fileSystem->separator();
    // Depth first, each entry's children before the entry itself. Iterators report links as
    // plain entries, so the walk never leaves the tree.
    bool ok = true;
    struct Walker
    {
        FileSystem* fileSystem;
        char separator;
        bool continueOnError;
        bool& ok;
        bool run(const String& directory)
        {
            FileSystemPath view;
            view.text = directory.c_str();
            view.length = uint32_t(directory.size());
            DirectoryIterator* iterator = fileSystem->openDirectory(view);
            if (!iterator)
                return true;
            char name[kMaxEntryName];
            FileInfo info;
            bool go = true;
            while (go && iterator->next(name, sizeof(name), info))
            {
                String child(directory);
                if (!child.empty() && !isSeparator(child.back()))
                    child.push_back(separator);
                child.appendCString(name);
                if ((info.flags & FileInfo_Directory) && !run(child))
                    go = false;
                if (!go)
                    break;
                view.text = child.c_str();
                view.length = uint32_t(child.size());
                if (!fileSystem->remove(view))
                {
                    ok = false;
                    go = continueOnError;
                }
            }
            delete iterator;
            return go;
        }
    } walker{fileSystem, separator, continueOnError, ok};
    if (!walker.run(String(r.fileSystemPath.c_str())) && !continueOnError)
    {
        forgetDirectories(fileSystem);
        return false;
    }
    const bool removed = fileSystem->remove(r.view);
    forgetDirectories(fileSystem);
    return removed;
}

bool VirtualFileSystem::copyStreams(Resolved& from, Resolved& to, bool failIfExists,
                                    uint32_t bufferSize, CopyProgress progress, void* context)
{
    Stream* source = from.fileSystem->open(BcfRead, from.view);
    if (!source)
        return false;
    FileInfo existing;
    if (failIfExists && to.fileSystem->getInfo(to.view, existing))
    {
        delete source;
        return false;
    }
    Stream* target = to.fileSystem->open(BcfWrite, to.view);
    if (!target)
    {
        delete source;
        return false;
    }
    if (bufferSize == 0)
        bufferSize = kCopyBufferSize;
    Array<uint8_t> buffer;
    buffer.resize(bufferSize);
    const uint64_t total = source->remaining();
    bool ok = !progress || progress(0, total, context);
    uint64_t done = 0;
    while (ok && done < total)
    {
        const uint64_t left = total - done;
        const uint64_t chunk = left < bufferSize ? left : bufferSize;
        if (source->read(buffer.data(), chunk) != 0 || target->write(buffer.data(), chunk) != 0)
        {
            ok = false;
            break;
        }
        done += chunk;
        if (progress && !progress(done, total, context))
            ok = false;
    }
    if (ok && progress)
        ok = progress(total, total, context);
    target->flush();
    delete source;
    delete target;
    return ok;
}

bool VirtualFileSystem::rename(const char* from, const char* to)
{
    Resolved source;
    Resolved target;
    // Both names are resolved even when the first fails.
    const bool fromFound = resolve(from, BcfRead | BcfWrite, false, source);
    const bool toFound = resolve(to, BcfWrite, false, target);
    const bool found = fromFound && toFound;
    bool result = false;
    if (source.hook && source.hook->rename(source.info(), target.info(), result) == 1)
        return result;
    if (target.hook && target.hook->rename(source.info(), target.info(), result) == 1)
        return result;
    if (!found || ((source.mountFlags | target.mountFlags) & 1))
        return false;
    if (!ensureDirectories(target.fileSystem, target.fileSystemPath, target.verbatim))
        return false;
    if (source.fileSystem == target.fileSystem &&
        (source.fileSystem->attributes() & FileSystemAttr_Rename))
        return source.fileSystem->rename(source.view, target.view);
    if (!copyStreams(source, target, false, kCopyBufferSize, nullptr, nullptr))
        return false;
    const bool removed = source.fileSystem->remove(source.view);
    if (removed)
        forgetDirectories(source.fileSystem);
    return removed;
}

bool VirtualFileSystem::copy(const char* from, const char* to, bool failIfExists,
                             uint32_t bufferSize, CopyProgress progress, void* context)
{
    Resolved source;
    Resolved target;
    const bool fromFound = resolve(from, BcfRead, false, source);
    const bool toFound = resolve(to, BcfWrite, false, target);
    const bool found = fromFound && toFound;
    bool result = false;
    if (source.hook && source.hook->copy(source.info(), target.info(), result) == 1)
        return result;
    if (target.hook && target.hook->copy(source.info(), target.info(), result) == 1)
        return result;
    if (!found || (target.mountFlags & 1))
        return false;
    if (!ensureDirectories(target.fileSystem, target.fileSystemPath, target.verbatim))
        return false;
    if (source.fileSystem == target.fileSystem && !progress &&
        (source.fileSystem->attributes() & FileSystemAttr_Copy))
        return source.fileSystem->copy(source.view, target.view, failIfExists);
    return copyStreams(source, target, failIfExists, bufferSize, progress, context);
}

bool VirtualFileSystem::createDirectory(const char* path)
{
    Resolved r;
    const bool found = resolve(path, BcfWrite, true, r);
    bool result = false;
    if (r.hook && r.hook->createDirectory(r.info(), result) == 1)
        return result;
    if (!found || (r.mountFlags & 1))
        return false;
    if (r.fileSystemPath.empty() ||
        !isSeparator(r.fileSystemPath.c_str()[r.fileSystemPath.length() - 1]))
        r.fileSystemPath.appendChar('/');
    return ensureDirectories(r.fileSystem, r.fileSystemPath, r.verbatim);
}

void VirtualFileSystem::listInto(const char* path, bool recursive, Array<DirectoryEntry*>& out,
                                 const String& keyPrefix)
{
    Resolved r;
    const bool served = resolve(path, 0, false, r);
    Array<DirectoryEntry*> found;
    auto has = [](Array<DirectoryEntry*>& list, const String& key)
    {
        for (DirectoryEntry* entry : list)
            if (entry->path.size() == key.size() &&
                equalsNoCaseN(entry->path.c_str(), key.c_str(), key.size()))
                return true;
        return false;
    };
    m_lock.lock();
    // Walked again under the lock: the tree may have changed since the path was resolved.
    Node* listed = m_root;
    for (uint32_t i = 0; listed && i < r.segments.count(); ++i)
        listed = findChild(listed, r.segments[i]);
    if (listed)
        for (Node* child : listed->children)
        {
            auto* entry = new DirectoryEntry;
            entry->path = keyPrefix;
            entry->path.appendCString(child->name.c_str());
            entry->info.flags = child->fileSystem ? 5 : 1;
            if (has(out, entry->path))
                delete entry;
            else
                out.pushBack(entry);
        }
    m_lock.unlock();
    if (!served)
        return;
    DirectoryIterator* iterator = r.fileSystem->openDirectory(r.view);
    if (!iterator)
        return;
    char name[kMaxEntryName];
    FileInfo info;
    while (iterator->next(name, sizeof(name), info))
    {
        String key(keyPrefix);
        key.appendCString(name);
        if (has(out, key))
            continue;
        auto* entry = new DirectoryEntry;
        entry->path = key;
        entry->info = info;
        out.pushBack(entry);
        found.pushBack(entry);
        info = FileInfo();
    }
    delete iterator;
    if (!recursive)
        return;
    String base(r.virtualPath.c_str());
    if (r.segments.query())
        base.assign(r.virtualPath.c_str(), size_t(r.segments.query() - 1 - r.virtualPath.c_str()));
    if (base.empty() || !isSeparator(base.back()))
        base.push_back('/');
    for (DirectoryEntry* entry : found)
    {
        if (!(entry->info.flags & FileInfo_Directory))
            continue;
        const char* name = entry->path.c_str() + keyPrefix.size();
        String childPath(base);
        childPath.appendCString(name);
        String childPrefix(entry->path);
        childPrefix.push_back('/');
        listInto(childPath.c_str(), true, out, childPrefix);
    }
}

bool VirtualFileSystem::listDirectory(const char* path, bool recursive, Array<DirectoryEntry*>& out)
{
    if (!path)
        return false;
    Array<DirectoryEntry*> list;
    listInto(path, recursive, list, String());
    // Ordered by key without regard to case (insertion sort keeps the first of equal keys).
    for (uint32_t i = 1; i < list.size(); ++i)
    {
        DirectoryEntry* entry = list[i];
        uint32_t j = i;
        while (j > 0 && compareNoCase(list[j - 1]->path.c_str(), entry->path.c_str()) > 0)
        {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = entry;
    }
    for (DirectoryEntry* entry : list)
        out.pushBack(entry);
    return !list.empty() || exists(path);
}

bool VirtualFileSystem::listDirectory(const char* path, DirectoryEntryVisitor visitor,
                                      void* context)
{
    Resolved r;
    if (!visitor || !resolve(path, 0, false, r))
        return false;
    DirectoryIterator* iterator = r.fileSystem->openDirectory(r.view);
    if (!iterator)
        return false;
    char name[kMaxEntryName];
    FileInfo info;
    while (iterator->next(name, sizeof(name), info))
        if (!visitor(context, name, (info.flags & FileInfo_Directory) != 0))
            break;
    delete iterator;
    return true;
}

void VirtualFileSystem::freeListing(Array<DirectoryEntry*>& entries)
{
    for (DirectoryEntry* entry : entries)
        delete entry;
    entries.resize(0);
}

void VirtualFileSystem::getNativePath(const char* path, String& out)
{
    Resolved r;
    if (!resolve(path, 0, true, r))
        return;
    const uint32_t attributes = r.fileSystem->attributes();
    if (!(attributes & FileSystemAttr_NativePath))
    {
        out.appendCString(r.fileSystemPath.c_str());
        return;
    }
    if (attributes & FileSystemAttr_NativePathFinal)
    {
        r.fileSystem->getNativePath(r.view, out);
        return;
    }
    String translated;
    r.fileSystem->getNativePath(r.view, translated);
    if (translated.empty() || std::strcmp(translated.c_str(), path) == 0)
        return;
    getNativePath(translated.c_str(), out);
}

FileSystem* VirtualFileSystem::getFileSystem(const char* path)
{
    Resolved r;
    return resolve(path, BcfRead, false, r) ? r.fileSystem : nullptr;
}

bool VirtualFileSystem::isNativeFolder(const char* path)
{
    FileSystem* fileSystem = getFileSystem(path);
    return fileSystem && (fileSystem->attributes() & FileSystemAttr_NativeFolder);
}

VirtualFileSystem::Node* VirtualFileSystem::walk(const char* path, bool create)
{
    PathSegments segments;
    segments.split(path);
    Node* node = m_root;
    for (uint32_t i = 0; i < segments.count(); ++i)
    {
        Node* child = findChild(node, segments[i]);
        if (!child)
        {
            if (!create)
                return nullptr;
            child = new Node;
            child->name.assign(segments[i].text, segments[i].length);
            node->children.pushBack(child);
        }
        node = child;
    }
    return node;
}

void VirtualFileSystem::dropMount(FileSystem* fileSystem)
{
    fileSystem->release();
    for (Mounted** it = m_mounted.begin(); it != m_mounted.end(); ++it)
        if ((*it)->fileSystem == fileSystem)
        {
            if (--(*it)->mounts == 0)
            {
                delete *it;
                m_mounted.eraseRange(it, it + 1);
            }
            return;
        }
}

bool VirtualFileSystem::mount(FileSystem* fileSystem, const char* path)
{
    if (!fileSystem || !path || !*path)
        return false;
    m_lock.lock();
    Node* node = walk(path, true);
    fileSystem->addRef();
    if (node->fileSystem)
        dropMount(node->fileSystem);
    node->fileSystem = fileSystem;
    if (Mounted* mounted = findMounted(fileSystem))
        ++mounted->mounts;
    else
        m_mounted.pushBack(new Mounted{fileSystem, 1, Array<String>()});
    m_lock.unlock();
    return true;
}

namespace
{

void prune(VirtualFileSystem::Node* node)
{
    for (uint32_t i = node->children.size(); i-- > 0;)
    {
        VirtualFileSystem::Node* child = node->children[i];
        prune(child);
        if (!child->fileSystem && !child->hook && child->children.empty() &&
            child->filters.empty() && child->flags == 0)
        {
            delete child;
            node->children.eraseRange(node->children.begin() + i, node->children.begin() + i + 1);
        }
    }
}

uint32_t clearMounts(VirtualFileSystem::Node* node, FileSystem* fileSystem)
{
    uint32_t cleared = 0;
    if (node->fileSystem == fileSystem)
    {
        node->fileSystem = nullptr;
        ++cleared;
    }
    for (VirtualFileSystem::Node* child : node->children)
        cleared += clearMounts(child, fileSystem);
    return cleared;
}

} // namespace

bool VirtualFileSystem::unmount(const char* path)
{
    if (!path)
        return false;
    m_lock.lock();
    Node* node = walk(path, false);
    const bool found = node && node->fileSystem;
    if (found)
    {
        dropMount(node->fileSystem);
        node->fileSystem = nullptr;
        prune(m_root);
    }
    m_lock.unlock();
    return found;
}

bool VirtualFileSystem::unmountFileSystem(FileSystem* fileSystem)
{
    if (!fileSystem)
        return false;
    m_lock.lock();
    const uint32_t cleared = clearMounts(m_root, fileSystem);
    for (uint32_t i = 0; i < cleared; ++i)
        dropMount(fileSystem);
    m_lock.unlock();
    return cleared > 0;
}

void VirtualFileSystem::update()
{
    m_lock.lock();
    m_updating = true;
    for (Mounted* mounted : m_mounted)
        mounted->fileSystem->update();
    m_updating = false;
    m_lock.unlock();
}

void VirtualFileSystem::addPathFilter(const char* path, PathFilter* filter)
{
    if (!path || !filter)
        return;
    m_lock.lock();
    filter->addRef();
    walk(path, true)->filters.pushBack(filter);
    m_lock.unlock();
}

bool VirtualFileSystem::removePathFilter(const char* path, PathFilter* filter)
{
    if (!path)
        return false;
    bool removed = false;
    m_lock.lock();
    if (Node* node = walk(path, false))
        for (PathFilter** it = node->filters.begin(); it != node->filters.end(); ++it)
            if (*it == filter)
            {
                node->filters.eraseRange(it, it + 1);
                filter->release();
                removed = true;
                break;
            }
    m_lock.unlock();
    return removed;
}

void VirtualFileSystem::setHook(const char* path, FileSystemHook* hook)
{
    if (!path)
        return;
    m_lock.lock();
    Node* node = walk(path, true);
    if (hook)
        hook->addRef();
    if (node->hook)
        node->hook->release();
    node->hook = hook;
    m_lock.unlock();
}

bool VirtualFileSystem::removeHook(const char* path, FileSystemHook* hook)
{
    if (!path || !hook)
        return false;
    m_lock.lock();
    Node* node = walk(path, false);
    const bool removed = node && node->hook == hook;
    if (removed)
    {
        node->hook = nullptr;
        hook->release();
    }
    m_lock.unlock();
    return removed;
}

namespace
{

VirtualFileSystem::Node* copyTree(const VirtualFileSystem::Node* from)
{
    auto* node = new VirtualFileSystem::Node;
    node->name = from->name;
    node->fileSystem = from->fileSystem;
    if (node->fileSystem)
        node->fileSystem->addRef();
    for (PathFilter* filter : from->filters)
    {
        filter->addRef();
        node->filters.pushBack(filter);
    }
    node->hook = from->hook;
    if (node->hook)
        node->hook->addRef();
    node->flags = from->flags;
    for (const VirtualFileSystem::Node* child : from->children)
        node->children.pushBack(copyTree(child));
    return node;
}

} // namespace

VirtualFileSystem* VirtualFileSystem::clone()
{
    auto* copy = new VirtualFileSystem(m_allocator, "/");
    m_lock.lock();
    copy->m_currentDirectory = m_currentDirectory;
    delete copy->m_root;
    copy->m_root = copyTree(m_root);
    for (const Mounted* mounted : m_mounted)
        copy->m_mounted.pushBack(
            new Mounted{mounted->fileSystem, mounted->mounts, Array<String>()});
    m_lock.unlock();
    return copy;
}

void VirtualFileSystem::setReadOnly(const char* path, bool readOnly)
{
    if (!path)
        return;
    m_lock.lock();
    Node* node = walk(path, true);
    node->flags = readOnly ? (node->flags | 1u) : (node->flags & ~1u);
    m_lock.unlock();
}

// ---- ForwardingFileSystem ----------------------------------------------------------------------

namespace
{

// The forwarded path: the received text with its query put back behind "?".
String forwardedPath(const FileSystemPath& path)
{
    String text;
    text.appendRange(path.text, path.text + path.length);
    if (path.query)
    {
        text.push_back('?');
        text.appendCString(path.query);
    }
    return text;
}

String plainPath(const FileSystemPath& path)
{
    String text;
    text.appendRange(path.text, path.text + path.length);
    return text;
}

} // namespace

ForwardingFileSystem::ForwardingFileSystem(VirtualFileSystem* target, const char* prefix)
    : FileSystem(FileSystemAttr_Unbuffered | FileSystemAttr_KeepsQuery, prefix, nullptr),
      m_target(target)
{
}

bool ForwardingFileSystem::remove(const FileSystemPath& path)
{
    return m_target->remove(plainPath(path).c_str());
}

bool ForwardingFileSystem::rename(const FileSystemPath& from, const FileSystemPath& to)
{
    return m_target->rename(plainPath(from).c_str(), plainPath(to).c_str());
}

bool ForwardingFileSystem::getInfo(const FileSystemPath& path, FileInfo& info)
{
    return m_target->getInfo(plainPath(path).c_str(), info, 0);
}

bool ForwardingFileSystem::setInfo(const FileSystemPath& path, const FileInfo& info, uint32_t mask)
{
    return m_target->setInfo(plainPath(path).c_str(), info, mask);
}

DirectoryIterator* ForwardingFileSystem::openDirectory(const FileSystemPath&)
{
    return nullptr;
}

bool ForwardingFileSystem::createDirectory(const FileSystemPath& path)
{
    return m_target->createDirectory(plainPath(path).c_str());
}

Stream* ForwardingFileSystem::open(uint32_t flags, const FileSystemPath& path)
{
    return m_target->open(flags, forwardedPath(path).c_str());
}

// ---- The global instance -----------------------------------------------------------------------

namespace
{

// Bit streams open their trace files through the file system in every program that has one.
[[maybe_unused]] const bool s_traceOpenerInstalled =
    (setBitTraceFileOpener(&openTraceFileStream), true);

} // namespace

VirtualFileSystem& getVirtualFileSystem()
{
    static VirtualFileSystem s_fileSystem(&g_defaultAllocator, "/data");
    // Host paths not below another mount reach the host file system.
    static NativeFileSystem s_host("/");
    static const bool s_hostMounted = s_fileSystem.mount(&s_host, "/");
    (void)s_hostMounted;
    return s_fileSystem;
}

bool getFileInfo(const char* path, FileInfo& info, uint32_t flags)
{
    return getVirtualFileSystem().getInfo(path, info, flags);
}

} // namespace km
