// HTTP base addresses, shared socket pools, the resource client and the HTTP file system.
#include "Engine/Core/FileSystem/HttpFileSystem.h"

#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Network/Http/HttpClient.h"
#include "Platform/System/System.h"

#include <cstring>

namespace km
{

bool parseHttpAddress(const char* text, HttpAddress& out)
{
    out.host.assignCString("");
    out.path.assignCString("");
    out.port = 80;
    if (!text || std::strncmp(text, "http://", 7) != 0 || !text[7])
        return false;
    const char* host = text + 7;
    const char* hostEnd = host;
    while (*hostEnd && *hostEnd != '/' && *hostEnd != ':')
        ++hostEnd;
    if (hostEnd == host)
        return false;
    const char* rest = hostEnd;
    uint32_t port = 80;
    if (*rest == ':')
    {
        ++rest;
        port = 0;
        const char* digits = rest;
        while (*rest >= '0' && *rest <= '9')
        {
            port = port * 10 + uint32_t(*rest++ - '0');
            if (port > 65535)
                return false;
        }
        // Letters after ':' or no digits at all, or port 0: refused.
        if (rest == digits || port == 0 || (*rest && *rest != '/'))
            return false;
    }
    out.host.assignRange(host, hostEnd);
    out.port = uint16_t(port);
    out.path.assignCString(*rest == '/' ? rest : "");
    return true;
}

namespace
{

CriticalSection& poolLock()
{
    static CriticalSection s_lock("HttpSocketPools");
    return s_lock;
}

// The list keeps one reference of each pool for the life of the process.
Array<HttpSocketPool*>& pools()
{
    static Array<HttpSocketPool*>* s_pools = new Array<HttpSocketPool*>();
    return *s_pools;
}

} // namespace

HttpSocketPool* acquireHttpSocketPool(const char* host, uint16_t port)
{
    poolLock().lock();
    HttpSocketPool* found = nullptr;
    for (HttpSocketPool* pool : pools())
        if (pool->port() == port && std::strcmp(pool->host(), host ? host : "") == 0)
            found = pool;
    if (!found)
    {
        found = new HttpSocketPool(host, port);
        pools().pushBack(found);
    }
    found->addRef();
    poolLock().unlock();
    return found;
}

uint32_t httpSocketPoolCount()
{
    poolLock().lock();
    const uint32_t n = pools().size();
    poolLock().unlock();
    return n;
}

bool isSafeRelativeName(const char* name, uint32_t length)
{
    if (!name || length == 0 || name[0] == '/' || name[0] == '\\')
        return false;
    uint32_t segmentStart = 0;
    for (uint32_t i = 0; i <= length; ++i)
    {
        if (i < length && name[i] == 0)
            return false;
        if (i < length && name[i] == ':')
            return false; // drive prefixes and stream names
        if (i == length || name[i] == '/' || name[i] == '\\')
        {
            const uint32_t n = i - segmentStart;
            const char* s = name + segmentStart;
            if (n == 0 || (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.'))
                return false;
            segmentStart = i + 1;
        }
    }
    return true;
}

bool parseHttpListingLine(const char* line, uint32_t length, HttpListingEntry& out)
{
    while (length && (line[length - 1] == '\r' || line[length - 1] == '\n'))
        --length;
    uint32_t lastComma = length;
    for (uint32_t i = 0; i < length; ++i)
        if (line[i] == ',')
            lastComma = i;
    uint32_t nameEnd = lastComma;
    for (uint32_t i = 0; i < lastComma; ++i)
        if (line[i] == '/')
        {
            nameEnd = i;
            break;
        }
    out.name = line;
    out.nameLength = nameEnd;
    out.directory = nameEnd < lastComma && line[nameEnd] == '/';
    out.size = 0;
    for (uint32_t i = lastComma + 1; i < length && line[i] >= '0' && line[i] <= '9'; ++i)
        out.size = out.size * 10 + uint64_t(line[i] - '0');
    return isSafeRelativeName(line, nameEnd);
}

HttpResourceClient::HttpResourceClient(const char* address)
{
    m_address.assignCString(address ? address : "");
    HttpAddress parsed;
    m_valid = parseHttpAddress(address, parsed);
    m_host = parsed.host;
    m_path = parsed.path;
    m_port = parsed.port;
    if (!m_path.empty() && m_path.c_str()[m_path.size() - 1] != '/')
        m_path.append("/");
    m_pool = acquireHttpSocketPool(m_host.c_str(), m_port);
}

HttpResourceClient::~HttpResourceClient()
{
    m_pool->release();
}

namespace
{

std::atomic<uint32_t> s_connectionCounter{0};

// Collects what is written and sends it with PUT when closed.
class HttpWriteStream final : public AllocatingBuffer
{
public:
    HttpWriteStream(HttpFileSystem& fileSystem, const String& address)
        : AllocatingBuffer(&g_defaultAllocator, "AllocatingBuffer"), m_fileSystem(fileSystem),
          m_address(address)
    {
    }
    ~HttpWriteStream() override
    {
        if (HttpSocketRequest* r = m_fileSystem.request("PUT", m_address, data(), size()))
        {
            m_fileSystem.countBytes(size());
            delete r;
        }
    }

private:
    HttpFileSystem& m_fileSystem;
    String m_address;
};

// A response body that counts what is read from it towards the file system's statistics.
class CountingResponseStream final : public ForwardingStream
{
public:
    CountingResponseStream(HttpFileSystem& fileSystem, Stream* body)
        : ForwardingStream(body), m_fileSystem(fileSystem)
    {
    }
    ~CountingResponseStream() override { delete m_inner; }
    int readBytes(void* buffer, uint64_t count) override
    {
        const int result = m_inner->read(buffer, count);
        if (result == 0)
            m_fileSystem.countBytes(count);
        return result;
    }

private:
    HttpFileSystem& m_fileSystem;
};

struct ListedEntry
{
    String name;
    uint64_t size;
    bool directory;
};

class HttpDirectoryIterator final : public DirectoryIterator
{
public:
    Array<ListedEntry*> entries;
    uint32_t next_ = 0;

    ~HttpDirectoryIterator() override
    {
        for (ListedEntry* e : entries)
            delete e;
    }

    // Keeps name order; a repeated name keeps its first entry.
    void add(const HttpListingEntry& line)
    {
        uint32_t lo = 0, hi = entries.size();
        while (lo < hi)
        {
            const uint32_t mid = (lo + hi) / 2;
            const String& n = entries[mid]->name;
            const int c = std::strncmp(n.c_str(), line.name, line.nameLength);
            const bool less = c < 0 || (c == 0 && n.size() < line.nameLength);
            if (less)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < entries.size() && entries[lo]->name.size() == line.nameLength &&
            std::strncmp(entries[lo]->name.c_str(), line.name, line.nameLength) == 0)
            return;
        auto* e = new ListedEntry{String(line.name, line.nameLength), line.size, line.directory};
        entries.insertOne(entries.begin() + lo, e);
    }

    bool next(char* name, uint32_t capacity, FileInfo& info) override
    {
        if (next_ >= entries.size())
            return false;
        const ListedEntry& e = *entries[next_++];
        if (capacity)
        {
            const uint32_t n =
                uint32_t(e.name.size()) < capacity - 1 ? uint32_t(e.name.size()) : capacity - 1;
            std::memcpy(name, e.name.c_str(), n);
            name[n] = 0;
        }
        info.time = 0;
        info.size = e.size;
        if (e.directory)
            info.flags |= FileInfo_Directory;
        else
            info.flags &= uint8_t(~FileInfo_Directory);
        return true;
    }
};

} // namespace

HttpFileSystem::HttpFileSystem(const char* address)
    : FileSystem(FileSystemAttr_SeparatorAfterName | FileSystemAttr_KeepsQuery, "", "")
{
    m_address.assignCString(address ? address : "");
    setDescription(m_address.c_str());
    HttpAddress parsed;
    parseHttpAddress(address, parsed);
    m_host = parsed.host;
    m_path = parsed.path;
    if (!m_path.empty() && m_path.c_str()[m_path.size() - 1] == '/')
        m_path = m_path.substr(0, m_path.size() - 1);
    m_port = parsed.port;
    m_pool = acquireHttpSocketPool(m_host.c_str(), m_port);
    m_connectionId = s_connectionCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    m_lastSample = uint64_t(Platform::performanceCounter());
}

HttpFileSystem::~HttpFileSystem()
{
    m_pool->release();
}

void HttpFileSystem::buildRequestAddress(const FileSystemPath& path, const char* suffix,
                                         String& out) const
{
    String raw(m_path.c_str());
    if (path.length && path.text[0] != '/')
        raw.append("/");
    raw.append(path.text, path.length);
    if (suffix)
    {
        if (raw.empty() || raw.c_str()[raw.size() - 1] != '/')
            raw.append("/");
        raw.append(suffix);
    }
    out.assignCString("");
    encodeHttpPath(raw.c_str(), out);
    if (path.query && *path.query)
    {
        out.append("?");
        out.append(path.query);
    }
}

HttpSocketRequest* HttpFileSystem::request(const char* method, const String& address,
                                           const void* body, uint64_t length)
{
    HttpSocketRequest* r = httpRequestFactory().createRequest(*m_pool);
    if (!r)
        return nullptr;
    if (!r->send(method, address.c_str(), body, length) || !r->perform())
    {
        delete r;
        return nullptr;
    }
    return r;
}

Stream* HttpFileSystem::open(uint32_t flags, const FileSystemPath& path)
{
    String address;
    buildRequestAddress(path, nullptr, address);
    if (flags & BcfWrite)
        return new HttpWriteStream(*this, address);
    HttpSocketRequest* r = request("GET", address, nullptr, 0);
    if (!r)
        return nullptr;
    Stream* body = r->openResponse();
    delete r;
    return body ? new CountingResponseStream(*this, body) : nullptr;
}

bool HttpFileSystem::remove(const FileSystemPath& path)
{
    String address;
    buildRequestAddress(path, nullptr, address);
    HttpSocketRequest* r = request("DELETE", address, nullptr, 0);
    delete r;
    return r != nullptr;
}

bool HttpFileSystem::getInfo(const FileSystemPath& path, FileInfo& info)
{
    String address;
    buildRequestAddress(path, nullptr, address);
    HttpSocketRequest* r = request("HEAD", address, nullptr, 0);
    if (!r)
        return false;
    info.time = 0;
    info.size = r->contentLength();
    if (r->isDirectory())
        info.flags |= FileInfo_Directory;
    else
        info.flags &= uint8_t(~FileInfo_Directory);
    delete r;
    return true;
}

DirectoryIterator* HttpFileSystem::openDirectory(const FileSystemPath& path)
{
    FileSystemPath listing = path;
    listing.query = "query-dir=1";
    String address;
    buildRequestAddress(listing, "", address);
    HttpSocketRequest* r = request("GET", address, nullptr, 0);
    if (!r)
        return nullptr;
    Stream* body = r->openResponse();
    delete r;
    if (!body)
        return nullptr;
    auto* iterator = new HttpDirectoryIterator();
    // Lines of at most 512 characters; a longer line is cut into pieces.
    char line[513];
    uint32_t length = 0;
    auto flushLine = [&]
    {
        HttpListingEntry entry;
        if (length && parseHttpListingLine(line, length, entry))
            iterator->add(entry);
        length = 0;
    };
    char block[512];
    uint64_t left = body->remaining();
    while (left)
    {
        const uint32_t n = left < sizeof(block) ? uint32_t(left) : uint32_t(sizeof(block));
        if (body->read(block, n) != 0)
            break;
        countBytes(n);
        left -= n;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (block[i] == '\n')
                flushLine();
            else
            {
                line[length++] = block[i];
                if (length == 512)
                    flushLine();
            }
        }
    }
    flushLine();
    delete body;
    return iterator;
}

void HttpFileSystem::update()
{
    const uint64_t now = uint64_t(Platform::performanceCounter());
    const uint64_t frequency = uint64_t(Platform::performanceFrequency());
    if (now - m_lastSample < frequency / 8)
        return;
    const uint64_t bytes = m_bytes.exchange(0, std::memory_order_acq_rel);
    const double seconds = double(now - m_lastSample) / double(frequency);
    m_total += bytes;
    m_rates[m_nextRate] = double(bytes) / seconds;
    m_nextRate = (m_nextRate + 1) % kRateSamples;
    if (m_sampleCount < kRateSamples)
        ++m_sampleCount;
    m_lastSample = now;
}

} // namespace km
