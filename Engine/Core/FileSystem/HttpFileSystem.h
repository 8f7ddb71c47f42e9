// Files served by an HTTP server that serves a folder tree: the parsing of "http://" base
// addresses, the process-wide socket pools shared per host and port, the resource client, and
// the HTTP file system whose operations are requests against its base (GET reads, PUT writes,
// HEAD informs, DELETE removes, "?query-dir=1" lists a folder).
//
// Names that come from a server listing are outside input: only relative names without ".."
// segments are handed out.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/Thread/Sync.h"

#include <atomic>
#include <cstdint>

namespace km
{

class HttpSocketPool;
class HttpSocketRequest;

// An "http://" address: host (not empty), port (decimal, non-zero; 80 when absent) and path
// (from the first '/' after host and port; may be empty).
struct HttpAddress
{
    String host;
    String path;
    uint16_t port = 80;
};
// False (out: empty host and path, port 80) for anything else.
bool parseHttpAddress(const char* text, HttpAddress& out);

// The shared pool of host:port with a counted reference for the caller (who releases it).
HttpSocketPool* acquireHttpSocketPool(const char* host, uint16_t port);
// The number of pools in the process-wide list (tests).
uint32_t httpSocketPoolCount();

// A name safe to place under a folder: not empty, not absolute, no drive, no "." or ".."
// segment (segments split at '/' and '\').
bool isSafeRelativeName(const char* name, uint32_t length);

// One line of a folder listing: "name,size" for a file, "name/,size" for a folder. The size is
// the decimal text after the last ','; the name the text before the first '/' (or ','); a line
// without ',' has size 0.
struct HttpListingEntry
{
    const char* name;
    uint32_t nameLength;
    uint64_t size;
    bool directory;
};
// False for a line whose name is not a safe relative name (empty lines included).
bool parseHttpListingLine(const char* line, uint32_t length, HttpListingEntry& out);

class HttpResourceClient
{
public:
    explicit HttpResourceClient(const char* address);
    ~HttpResourceClient();
    HttpResourceClient(const HttpResourceClient&) = delete;
    HttpResourceClient& operator=(const HttpResourceClient&) = delete;

    bool valid() const { return m_valid; }
    const char* address() const { return m_address.c_str(); }
    const char* host() const { return m_host.c_str(); }
    // Ends with '/' unless empty.
    const char* path() const { return m_path.c_str(); }
    uint16_t port() const { return m_port; }
    HttpSocketPool* pool() const { return m_pool; }

private:
    String m_address;
    String m_host;
    String m_path;
    uint16_t m_port;
    bool m_valid;
    HttpSocketPool* m_pool;
};

class HttpFileSystem final : public FileSystem
{
public:
    static constexpr uint32_t kRateSamples = 16;

    explicit HttpFileSystem(const char* address);
    ~HttpFileSystem() override;

    bool remove(const FileSystemPath& path) override;
    bool getInfo(const FileSystemPath& path, FileInfo& info) override;
    bool setInfo(const FileSystemPath&, const FileInfo&, uint32_t) override { return false; }
    DirectoryIterator* openDirectory(const FileSystemPath& path) override;
    bool createDirectory(const FileSystemPath&) override { return true; }
    // Samples the transfer rate when an eighth of a second has passed since the last sample.
    void update() override;
    Stream* open(uint32_t flags, const FileSystemPath& path) override;

    // Streams count the bytes they move here.
    void countBytes(uint64_t bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    uint64_t totalBytes() const { return m_total; }
    uint32_t sampleCount() const { return m_sampleCount; }
    double rateSample(uint32_t i) const { return m_rates[i % kRateSamples]; }
    uint32_t connectionId() const { return m_connectionId; }
    // The request text of a sub-path: base path + sub-path, percent-encoded, then "?" + query.
    void buildRequestAddress(const FileSystemPath& path, const char* suffix, String& out) const;
    // Runs one request; the performed request for the caller to read (and delete), or null.
    HttpSocketRequest* request(const char* method, const String& address, const void* body,
                               uint64_t length);

private:
    String m_address;
    String m_host;
    String m_path; // without its final '/'
    uint16_t m_port;
    HttpSocketPool* m_pool;
    uint32_t m_connectionId;
    std::atomic<uint64_t> m_bytes{0};
    uint64_t m_lastSample = 0;
    uint64_t m_total = 0;
    double m_rates[kRateSamples] = {};
    uint32_t m_sampleCount = 0;
    uint32_t m_nextRate = 0;
};

} // namespace km
