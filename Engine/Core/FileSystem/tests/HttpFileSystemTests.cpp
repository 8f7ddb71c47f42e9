// HTTP addresses, shared pools, listings, the HTTP file system over a fake server that serves a
// small in-memory folder tree, and the spill file system.
#include "Engine/Core/FileSystem/HttpFileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/SpillFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Network/Http/HttpClient.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

struct AddressCase
{
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
    const char* path;
};

} // namespace

TEST(HttpAddress, Parsing)
{
    const AddressCase cases[] = {
        {"http://host", true, "host", 80, ""},
        {"http://host/", true, "host", 80, "/"},
        {"http://10.0.0.1:8080/a/b", true, "10.0.0.1", 8080, "/a/b"},
        {"http://h:1338", true, "h", 1338, ""},
        {"http://h:0/", false, "", 80, ""},
        {"http://h:80x/", false, "", 80, ""},
        {"http://h:/", false, "", 80, ""},
        {"http://h:70000/", false, "", 80, ""},
        {"http://", false, "", 80, ""},
        {"http:///path", false, "", 80, ""},
        {"https://h/", false, "", 80, ""},
        {"ftp://h/", false, "", 80, ""},
        {"", false, "", 80, ""},
    };
    for (const AddressCase& c : cases)
    {
        HttpAddress a;
        EXPECT_EQ(parseHttpAddress(c.text, a), c.ok) << c.text;
        EXPECT_STREQ(a.host.c_str(), c.host) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_STREQ(a.path.c_str(), c.path) << c.text;
    }
    HttpAddress a;
    EXPECT_FALSE(parseHttpAddress(nullptr, a));
}

TEST(HttpAddress, PoolsSharedPerHostAndPort)
{
    HttpResourceClient a("http://pool-host:5000/data");
    HttpResourceClient b("http://pool-host:5000/other/");
    HttpResourceClient c("http://pool-host:5001/data");
    HttpResourceClient bad("http://pool-host:0/x");
    EXPECT_EQ(a.pool(), b.pool());
    EXPECT_NE(a.pool(), c.pool());
    EXPECT_STREQ(a.path(), "/data/");
    EXPECT_STREQ(b.path(), "/other/");
    EXPECT_FALSE(bad.valid());
    EXPECT_STREQ(bad.host(), "");
    EXPECT_EQ(bad.port(), 80);
    // The list's reference, a's and b's.
    EXPECT_EQ(a.pool()->referenceCount(), 3);
}

TEST(HttpListing, Lines)
{
    struct Case
    {
        const char* line;
        bool ok;
        const char* name;
        uint64_t size;
        bool directory;
    };
    const Case cases[] = {
        {"file.txt,120", true, "file.txt", 120, false},
        {"folder/,0", true, "folder", 0, true},
        {"a,b,77\r", true, "a,b", 77, false},
        {"nosize", true, "nosize", 0, false},
        {"dir/x/y,5", true, "dir", 5, true},
        {"..,3", false, "..", 3, false},
        {"../,3", false, "..", 3, true},
        {".,1", false, ".", 1, false},
        {"..\\evil,4", false, "..\\evil", 4, false},
        {"ok\\..\\up,4", false, "ok\\..\\up", 4, false},
        {"C:x,4", false, "C:x", 4, false},
        {"/abs,4", false, "", 4, true},
        {",4", false, "", 4, false},
    };
    for (const Case& c : cases)
    {
        HttpListingEntry e;
        EXPECT_EQ(parseHttpListingLine(c.line, uint32_t(strlen(c.line)), e), c.ok) << c.line;
        EXPECT_EQ(std::string(e.name, e.nameLength), c.name) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
        EXPECT_EQ(e.directory, c.directory) << c.line;
    }
}

namespace
{

// A fake server: files by path; folders answer listings built from the files below them.
struct FakeServer
{
    std::map<std::string, std::string> files;
    std::vector<std::string> log;
};

class BodyStream final : public HttpResponseStream
{
public:
    explicit BodyStream(std::string body) : m_body(std::move(body)) {}
    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > m_body.size() - m_pos)
            return -1;
        memcpy(buffer, m_body.data() + m_pos, count);
        m_pos += count;
        return 0;
    }
    uint64_t remaining() override { return m_body.size() - m_pos; }
    void skip(uint64_t count) override { m_pos += count; }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t p) override { m_pos = p; }
    uint64_t tell() override { return m_pos; }
    void flush() override {}

private:
    std::string m_body;
    size_t m_pos = 0;
};

class FakeRequest final : public HttpSocketRequest
{
public:
    explicit FakeRequest(FakeServer& server) : m_server(server) {}
    bool send(const char* method, const char* address, const void* body, uint64_t length) override
    {
        m_method = method;
        m_address = address;
        m_server.log.push_back(m_method + " " + m_address);
        if (m_method == "PUT")
            m_body.assign(static_cast<const char*>(body), length);
        return true;
    }
    bool perform() override
    {
        const size_t q = m_address.find('?');
        const std::string path = m_address.substr(0, q);
        const std::string query = q == std::string::npos ? "" : m_address.substr(q + 1);
        if (m_method == "PUT")
        {
            m_server.files[path] = m_body;
            return true;
        }
        if (query == "query-dir=1")
        {
            std::map<std::string, std::string> lines;
            for (auto& [name, content] : m_server.files)
                if (name.compare(0, path.size(), path) == 0 && name.size() > path.size())
                {
                    std::string rest = name.substr(path.size());
                    const size_t slash = rest.find('/');
                    if (slash == std::string::npos)
                        lines[rest] = rest + "," + std::to_string(content.size());
                    else
                        lines[rest.substr(0, slash)] = rest.substr(0, slash + 1) + ",0";
                }
            m_response.clear();
            for (auto& [k, line] : lines)
                m_response += line + "\n";
            m_response += "../escape,1\n";
            m_directory = true;
            return true;
        }
        auto it = m_server.files.find(path);
        if (it == m_server.files.end())
            return false;
        if (m_method == "DELETE")
        {
            m_server.files.erase(it);
            return true;
        }
        m_response = it->second;
        return true;
    }
    uint64_t contentLength() const override { return m_response.size(); }
    bool isDirectory() const override { return m_directory; }
    HttpResponseStream* openResponse() override { return new BodyStream(m_response); }

private:
    FakeServer& m_server;
    std::string m_method, m_address, m_body, m_response;
    bool m_directory = false;
};

class FakeFactory final : public HttpRequestFactory
{
public:
    explicit FakeFactory(FakeServer& server) : m_server(server) {}
    HttpSocketRequest* createRequest(HttpSocketPool&) override { return new FakeRequest(m_server); }

private:
    FakeServer& m_server;
};

FileSystemPath fsPath(const char* text, const char* query = nullptr)
{
    FileSystemPath p;
    p.text = text;
    p.length = uint32_t(strlen(text));
    p.query = query;
    return p;
}

std::string readAll(Stream* s)
{
    std::string out(s->remaining(), '\0');
    EXPECT_EQ(s->read(out.data(), out.size()), 0);
    delete s;
    return out;
}

class HttpFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.files["/root/readme.txt"] = "hello";
        server.files["/root/sub/a b.bin"] = "12345678";
        server.files["/root/sub/deeper/x"] = "x";
        setHttpRequestFactory(&factory);
    }
    void TearDown() override { setHttpRequestFactory(nullptr); }
    FakeServer server;
    FakeFactory factory{server};
};

} // namespace

TEST_F(HttpFiles, ReadWriteInfoRemove)
{
    HttpFileSystem fs("http://content:1338/root/");
    EXPECT_EQ(fs.attributes(), 0x840u);
    EXPECT_STREQ(fs.description(), "http://content:1338/root/");
    Stream* s = fs.open(kBcfReadFile, fsPath("/readme.txt"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readAll(s), "hello");
    EXPECT_EQ(server.log.back(), "GET /root/readme.txt");
    EXPECT_EQ(fs.open(kBcfReadFile, fsPath("/missing")), nullptr);

    Stream* w = fs.open(kBcfWriteFile, fsPath("/sub/new file.txt"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->write("data!", 5), 0);
    delete w; // closing sends it
    EXPECT_EQ(server.log.back(), "PUT /root/sub/new%20file.txt");
    EXPECT_EQ(server.files["/root/sub/new%20file.txt"], "data!");

    FileInfo info;
    info.flags = FileInfo_Directory;
    ASSERT_TRUE(fs.getInfo(fsPath("/sub/a b.bin"), info) == false); // encoded name differs
    ASSERT_TRUE(fs.getInfo(fsPath("/readme.txt"), info));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.flags & FileInfo_Directory, 0);
    EXPECT_EQ(server.log.back(), "HEAD /root/readme.txt");

    EXPECT_TRUE(fs.remove(fsPath("/readme.txt")));
    EXPECT_FALSE(fs.remove(fsPath("/readme.txt")));
    EXPECT_TRUE(fs.createDirectory(fsPath("/any")));
    EXPECT_FALSE(fs.setInfo(fsPath("/x"), info, 1));
    // The query travels after the encoded path.
    Stream* q = fs.open(kBcfReadFile, fsPath("/sub/deeper/x", "v=1"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(readAll(q), "x");
    EXPECT_EQ(server.log.back(), "GET /root/sub/deeper/x?v=1");
}

TEST_F(HttpFiles, ListingInNameOrderWithoutUnsafeNames)
{
    HttpFileSystem fs("http://content:1338/root");
    DirectoryIterator* it = fs.openDirectory(fsPath("/sub"));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(server.log.back(), "GET /root/sub/?query-dir=1");
    std::vector<std::string> names;
    char name[4];
    FileInfo info;
    std::vector<uint64_t> sizes;
    std::vector<bool> dirs;
    while (it->next(name, sizeof(name), info))
    {
        names.push_back(name);
        sizes.push_back(info.size);
        dirs.push_back(info.flags & FileInfo_Directory);
    }
    delete it;
    // Truncated to the capacity; "../escape" is not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"a b", "dee"}));
    EXPECT_EQ(sizes, (std::vector<uint64_t>{8, 0}));
    EXPECT_EQ(dirs, (std::vector<bool>{false, true}));
}

TEST(HttpFilesNull, EveryRequestFailsWithoutAClient)
{
    HttpFileSystem fs("http://content:1338/root");
    EXPECT_EQ(fs.open(kBcfReadFile, fsPath("/readme.txt")), nullptr);
    EXPECT_EQ(fs.openDirectory(fsPath("/")), nullptr);
    FileInfo info;
    EXPECT_FALSE(fs.getInfo(fsPath("/readme.txt"), info));
    fs.update();
    EXPECT_EQ(fs.totalBytes(), 0u);
}

namespace
{

class SpillFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(vfs.mount(&disk, "/disk")); }
    void TearDown() override
    {
        spill.reset();
        vfs.unmount("/disk");
    }
    static std::string pattern(size_t n)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = char('a' + i % 26);
        return s;
    }
    std::string diskFile(const char* path)
    {
        Stream* s = vfs.open(kBcfReadFile, path);
        if (!s)
            return "<none>";
        return readAll(s);
    }

    MemoryFileSystem disk{&g_defaultAllocator};
    VirtualFileSystem vfs{&g_defaultAllocator};
    std::unique_ptr<SpillFileSystem> spill =
        std::make_unique<SpillFileSystem>(&g_defaultAllocator, &vfs, "/disk/spill", 100);
};

} // namespace

TEST_F(SpillFiles, MovesToDiskExactlyPastTheLimit)
{
    EXPECT_EQ(spill->attributes(), 0x2000u);
    EXPECT_STREQ(spill->description(), "<unknown>");
    const std::string exact = pattern(100);
    Stream* w = spill->open(kBcfWriteFile, fsPath("exact.bin"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->write(exact.data(), 60), 0);
    ASSERT_EQ(w->write(exact.data() + 60, 40), 0);
    delete w;
    EXPECT_FALSE(spill->isSpilled("exact.bin"));
    EXPECT_EQ(diskFile("/disk/spill/exact.bin"), "<none>");
    EXPECT_EQ(readAll(spill->open(kBcfReadFile, fsPath("exact.bin"))), exact);

    const std::string more = pattern(101);
    w = spill->open(kBcfWriteFile, fsPath("more.bin"));
    ASSERT_EQ(w->write(more.data(), 100), 0);
    EXPECT_FALSE(spill->isSpilled("more.bin"));
    ASSERT_EQ(w->write(more.data() + 100, 1), 0);
    EXPECT_TRUE(spill->isSpilled("MORE.BIN")); // names compare without case
    delete w;
    EXPECT_EQ(diskFile("/disk/spill/more.bin"), more);
    EXPECT_EQ(readAll(spill->open(kBcfReadFile, fsPath("more.bin"))), more);
    FileInfo info;
    ASSERT_TRUE(spill->getInfo(fsPath("more.bin"), info));
    EXPECT_EQ(info.size, 101u);

    // Writing again starts in memory and removes the spilled copy.
    w = spill->open(kBcfWriteFile, fsPath("more.bin"));
    ASSERT_EQ(w->write("x", 1), 0);
    delete w;
    EXPECT_FALSE(spill->isSpilled("more.bin"));
    EXPECT_EQ(diskFile("/disk/spill/more.bin"), "<none>");

    // Read and write at once is refused.
    EXPECT_EQ(spill->open(BcfRead | BcfWrite, fsPath("exact.bin")), nullptr);
}

TEST_F(SpillFiles, RemoveClearAndUnsafeNames)
{
    const std::string big = pattern(300);
    for (const char* name : {"a.bin", "b.bin"})
    {
        Stream* w = spill->open(kBcfWriteFile, fsPath(name));
        ASSERT_EQ(w->write(big.data(), big.size()), 0);
        delete w;
    }
    EXPECT_TRUE(spill->remove(fsPath("a.bin")));
    EXPECT_EQ(diskFile("/disk/spill/a.bin"), "<none>");
    EXPECT_EQ(diskFile("/disk/spill/b.bin"), big);
    spill->clear();
    EXPECT_FALSE(spill->isSpilled("b.bin"));
    EXPECT_EQ(diskFile("/disk/spill/b.bin"), "<none>");

    for (const char* name : {"../x", "..", "a/../../x", "/abs", "a\\..\\x", ""})
    {
        EXPECT_EQ(spill->open(kBcfWriteFile, fsPath(name)), nullptr) << name;
        EXPECT_FALSE(spill->remove(fsPath(name))) << name;
    }
}

TEST_F(HttpFiles, TransferRateSamplesEveryEighthSecond)
{
    Platform::ManualClock clock(1000000000ull);
    Platform::setClock(&clock);
    {
        HttpFileSystem fs("http://content:1338/root");
        fs.countBytes(1000);
        clock.advanceMilliseconds(100); // less than an eighth of a second
        fs.update();
        EXPECT_EQ(fs.sampleCount(), 0u);
        clock.advanceMilliseconds(150);
        fs.update();
        EXPECT_EQ(fs.sampleCount(), 1u);
        EXPECT_EQ(fs.totalBytes(), 1000u);
        EXPECT_DOUBLE_EQ(fs.rateSample(0), 4000.0); // 1000 bytes in 0.25 s
        // The streams count what they move.
        EXPECT_EQ(readAll(fs.open(kBcfReadFile, fsPath("/readme.txt"))), "hello");
        clock.advanceMilliseconds(125);
        fs.update();
        EXPECT_EQ(fs.totalBytes(), 1005u);
        for (int i = 0; i < 20; ++i)
        {
            clock.advanceMilliseconds(125);
            fs.update();
        }
        EXPECT_EQ(fs.sampleCount(), HttpFileSystem::kRateSamples);
    }
    Platform::setClock(nullptr);
}
