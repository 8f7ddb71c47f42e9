#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/BufferedStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace km;

namespace
{

class ScratchDir
{
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("km_vfs_" + std::to_string(Platform::currentProcessId()) + "_" +
                  info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string root() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string readAll(Stream& s)
{
    std::string out(s.remaining(), '\0');
    EXPECT_EQ(s.read(out.data(), out.size()), 0);
    return out;
}
} // namespace

TEST(VirtualFileSystem, ReadOpenIsBufferedWithAWholeBlock)
{
    ScratchDir dir;
    writeText(dir.file("a.txt"), "hello");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    EXPECT_EQ(&vfs, &getVirtualFileSystem());
    std::unique_ptr<Stream> s(vfs.openFile(dir.file("a.txt").c_str()));
    ASSERT_TRUE(s);
    auto* buffered = dynamic_cast<BufferedInStream*>(s.get());
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->blockSize(), 65536u);
    EXPECT_NE(dynamic_cast<NativeFileStream*>(buffered->inner()), nullptr);
    EXPECT_NE(s->getHandle(), 0u); // the OS handle of the native stream
    EXPECT_EQ(readAll(*s), "hello");
    EXPECT_EQ(vfs.open(1, dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(vfs.open(1, nullptr), nullptr);
}

TEST(VirtualFileSystem, WrappingByFlags)
{
    ScratchDir dir;
    const std::string path = dir.file("w.bin");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    {
        std::unique_ptr<Stream> s(vfs.open(BcfWrite, path.c_str()));
        auto* buffered = dynamic_cast<BufferedOutStream*>(s.get());
        ASSERT_NE(buffered, nullptr);
        EXPECT_EQ(buffered->blockSize(), 65536u);
        EXPECT_EQ(s->write("abc", 3), 0);
    }
    EXPECT_EQ(readText(path), "abc");
    {
        std::unique_ptr<Stream> s(vfs.open(BcfRead | BcfWrite | BcfDontOverwrite, path.c_str()));
        ASSERT_NE(dynamic_cast<NativeFileStream*>(s.get()), nullptr);
        EXPECT_EQ(s->mode(), 7u);
        s->seek(1);
        char c = 0;
        EXPECT_EQ(s->read(&c, 1), 0);
        EXPECT_EQ(c, 'b');
        EXPECT_EQ(s->write("Z", 1), 0);
    }
    EXPECT_EQ(readText(path), "abZ");
    {
        std::unique_ptr<Stream> s(vfs.open(BcfRead | BcfUncached, path.c_str()));
        ASSERT_NE(dynamic_cast<NativeFileStream*>(s.get()), nullptr);
        EXPECT_EQ(s->write("x", 1), -1);
        char out[4];
        EXPECT_EQ(s->read(out, 4), -1); // past the end
    }
}

TEST(VirtualFileSystem, ReplaceOpenExistingAndAtEnd)
{
    ScratchDir dir;
    const std::string path = dir.file("f.txt");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    writeText(path, "123456");
    delete vfs.open(BcfWrite, path.c_str());
    EXPECT_EQ(readText(path), ""); // replaced
    writeText(path, "123456");
    {
        std::unique_ptr<Stream> s(vfs.open(BcfWrite | BcfDontOverwrite, path.c_str()));
        s->write("ab", 2);
    }
    EXPECT_EQ(readText(path), "ab3456");
    {
        std::unique_ptr<Stream> s(
            vfs.open(BcfWrite | BcfDontOverwrite | BcfAppend | BcfNoSyncFlush, path.c_str()));
        s->write("!", 1);
        s->flush();
    }
    EXPECT_EQ(readText(path), "ab3456!");
    {
        // Opening an existing file for writing creates it when missing.
        std::unique_ptr<Stream> s(
            vfs.open(BcfWrite | BcfDontOverwrite, dir.file("new.txt").c_str()));
        ASSERT_TRUE(s);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.txt")));
}

TEST(VirtualFileSystem, SeparatorsAndLetterCase)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("Data/Sub"));
    writeText(dir.file("Data/Sub/File.TXT"), "found");
    VirtualFileSystem& vfs = getVirtualFileSystem();
    std::string path = dir.root() + "\\data\\SUB/file.txt";
    std::unique_ptr<Stream> s(vfs.openFile(path.c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(readAll(*s), "found");
    FileInfo info{};
    ASSERT_TRUE(getFileInfo((dir.root() + "/DATA/sub").c_str(), info, 0));
    EXPECT_EQ(info.flags & FileInfo_Directory, FileInfo_Directory);
    ASSERT_TRUE(getFileInfo(path.c_str(), info, 0));
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.flags, 0);
    EXPECT_FALSE(getFileInfo((dir.root() + "/data/nothing").c_str(), info, 0));
}

namespace
{

// A memory file system that counts directory creations and can refuse removes.
class CountingFileSystem : public MemoryFileSystem
{
public:
    CountingFileSystem() : MemoryFileSystem(&g_defaultAllocator) {}
    bool createDirectory(const FileSystemPath& path) override
    {
        created.push_back(std::string(path.text, path.length));
        return MemoryFileSystem::createDirectory(path);
    }
    bool remove(const FileSystemPath& path) override
    {
        return !refuseRemove && MemoryFileSystem::remove(path);
    }
    Stream* open(uint32_t flags, const FileSystemPath& path) override
    {
        lastPath.assign(path.text, path.length);
        lastQuery = path.query ? path.query : "";
        return MemoryFileSystem::open(flags, path);
    }
    std::vector<std::string> created;
    std::string lastPath;
    std::string lastQuery;
    bool refuseRemove = false;
};

void put(VirtualFileSystem& vfs, const char* path, const std::string& text)
{
    std::unique_ptr<Stream> s(vfs.open(kBcfWriteFile, path));
    ASSERT_TRUE(s) << path;
    ASSERT_EQ(s->write(text.data(), text.size()), 0);
}

std::string get(VirtualFileSystem& vfs, const char* path)
{
    std::unique_ptr<Stream> s(vfs.openFile(path));
    if (!s)
        return "<null>";
    return readAll(*s);
}

} // namespace

TEST(VirtualFileSystem, ResolutionFoldsDotsJoinsCurrentDirectoryAndPicksDeepestMount)
{
    VirtualFileSystem vfs(&g_defaultAllocator, "/data");
    CountingFileSystem a;
    CountingFileSystem b;
    ASSERT_TRUE(vfs.mount(&a, "/a"));
    ASSERT_TRUE(vfs.mount(&b, "/a/b"));
    ASSERT_TRUE(vfs.mount(&a, "/data"));
    put(vfs, "/a/b/c", "fromB");
    EXPECT_EQ(b.lastPath, "c");
    put(vfs, "/A/c", "fromA");
    EXPECT_EQ(a.lastPath, "c");
    EXPECT_EQ(get(vfs, "\\a\\B\\C"), "fromB");
    EXPECT_EQ(get(vfs, "/a/x/../c"), "fromA");
    EXPECT_EQ(get(vfs, "/../../a/./c"), "fromA"); // ".." at the root is ignored
    put(vfs, "/data/b/c.txt", "bc");
    EXPECT_EQ(get(vfs, "/data/a/../b/./c.txt"), "bc");
    put(vfs, "data/x", "rel");
    EXPECT_EQ(a.lastPath, "data/x"); // /data/data/x below the /data mount
    EXPECT_EQ(vfs.openFile("/nothing/here"), nullptr);

    // Unmounting /a/b drops the node; /a/b/c now reaches A.
    EXPECT_TRUE(vfs.unmount("/a/b"));
    EXPECT_FALSE(vfs.unmount("/a/b"));
    EXPECT_EQ(get(vfs, "/a/b/c"), "<null>");
    EXPECT_EQ(a.lastPath, "b/c");
    EXPECT_TRUE(vfs.unmountFileSystem(&a));
    EXPECT_EQ(a.referenceCount(), 0);
    EXPECT_EQ(vfs.openFile("/a/c"), nullptr);
    EXPECT_FALSE(vfs.mount(nullptr, "/x"));
}

TEST(VirtualFileSystem, BraceFormHandsTextVerbatimAndNativeConfinesIt)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("root"));
    writeText(dir.file("root/initfs_Win32"), "init");
    writeText(dir.file("secret.txt"), "secret");
    VirtualFileSystem vfs(&g_defaultAllocator);
    NativeFileSystem native(dir.file("root").c_str());
    ASSERT_TRUE(vfs.mount(&native, "/fs"));
    EXPECT_EQ(get(vfs, "{/fs}initfs_Win32"), "init");
    put(vfs, "{/fs}made/by/brace.txt", "brace"); // parents of a verbatim path are made too
    EXPECT_EQ(readText(dir.file("root/made/by/brace.txt")), "brace");
    EXPECT_EQ(get(vfs, "/fs/initfs_Win32"), "init");
    // Escapes through the verbatim text are refused.
    for (const char* path : {"{/fs}../secret.txt", "{/fs}..\\secret.txt", "{/fs}a/../../secret.txt",
                             "{fs}/etc/passwd", "{/fs}\\etc\\passwd", "{/fs}C:/etc/passwd"})
        EXPECT_EQ(vfs.openFile(path), nullptr) << path;
    // Bytes 0xAE/0xAF stay what they are (never "." or "/"); invalid UTF-8 is refused.
    EXPECT_EQ(vfs.openFile("{/fs}\xAE\xAE\xAF"
                           "secret.txt"),
              nullptr);
    EXPECT_EQ(vfs.openFile("/fs/\xC3\xA9t\xC3\xA9"), nullptr);
    writeText(dir.file("root/\xC3\xA9t\xC3\xA9"), "utf8");
    EXPECT_EQ(get(vfs, "/fs/\xC3\xA9t\xC3\xA9"), "utf8");
    EXPECT_FALSE(isConfinedSubPath("\xAE\xAF", 2));
    EXPECT_TRUE(isConfinedSubPath("a\\..b\\c", 7));
}

TEST(VirtualFileSystem, QueryRangesReadsAndIgnoresThemForWrites)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    CountingFileSystem fs;
    ASSERT_TRUE(vfs.mount(&fs, "/m"));
    std::string data;
    for (int i = 0; i < 64; ++i)
        data.push_back(char('A' + i % 26));
    put(vfs, "/m/f.bin", data);
    {
        std::unique_ptr<Stream> s(vfs.openFile("/m/f.bin?offset=16&length=32"));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->remaining(), 32u);
        EXPECT_EQ(readAll(*s), data.substr(16, 32));
    }
    {
        std::unique_ptr<Stream> s(
            vfs.open(kBcfReadFile | BcfUncached, "/m/f.bin?offset=16&length=32"));
        std::string out(32, 0);
        EXPECT_EQ(s->read(out.data(), 32), 0);
        EXPECT_EQ(out, data.substr(16, 32));
        char extra = 0;
        EXPECT_EQ(s->read(&extra, 1), -1); // length bounds reads
        EXPECT_EQ(extra, 0);
    }
    {
        // A read crossing the range end delivers the range and fails.
        std::unique_ptr<Stream> s(vfs.open(kBcfReadFile | BcfUncached, "/m/f.bin?offset=60"));
        ASSERT_NE(dynamic_cast<RangeStream*>(s.get()), nullptr);
        char out[8] = {};
        EXPECT_EQ(s->read(out, 8), -1);
        EXPECT_EQ(std::string(out, 4), data.substr(60, 4));
    }
    EXPECT_EQ(get(vfs, "/m/f.bin?length=3"), data.substr(0, 3));
    EXPECT_EQ(get(vfs, "/m/f.bin?%6Fffset=62"), data.substr(62));
    // Values beyond 2 GiB do not wrap: they clamp to the file.
    EXPECT_EQ(get(vfs, "/m/f.bin?offset=4294967300&length=2"), "");
    EXPECT_EQ(get(vfs, "/m/f.bin?offset=2&length=4294967297"), data.substr(2));
    put(vfs, "/m/f.bin?offset=1&length=1", "whole");
    EXPECT_EQ(fs.lastQuery, "offset=1&length=1");
    EXPECT_EQ(get(vfs, "/m/f.bin"), "whole");
}

TEST(VirtualFileSystem, ParseRangeQueryTable)
{
    struct Case
    {
        const char* query;
        int64_t offset;
        int64_t length;
    } cases[] = {
        {"", -1, -1},
        {"?offset=16&length=32", 16, 32},
        {"length=7", -1, 7},
        {"offset=abc", 0, -1},
        {"offset=12abc&x=1&length", 12, 0},
        {"offset=3000000000", 3000000000ll, -1},
        {"offset=-5", -1, -1},
        {"offset=99999999999999999999999", INT64_MAX, -1},
        {"Offset=1", -1, -1},
        {"%6cength=%35", -1, 5},
    };
    for (const Case& c : cases)
    {
        int64_t offset = 0;
        int64_t length = 0;
        parseRangeQuery(c.query, offset, length);
        EXPECT_EQ(offset, c.offset) << c.query;
        EXPECT_EQ(length, c.length) << c.query;
    }
}

TEST(VirtualFileSystem, WrappingAndReadOnlyAndParentDirectories)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    CountingFileSystem fs;
    ASSERT_TRUE(vfs.mount(&fs, "/m"));
    {
        std::unique_ptr<Stream> s(vfs.open(kBcfWriteFile, "/m/x/y/z/f.txt"));
        EXPECT_NE(dynamic_cast<BufferedOutStream*>(s.get()), nullptr);
    }
    EXPECT_EQ(fs.created, (std::vector<std::string>{"x", "x/y", "x/y/z"}));
    put(vfs, "/m/x/y/z/g.txt", "g");
    EXPECT_EQ(fs.created.size(), 3u); // cached
    EXPECT_TRUE(vfs.remove("/m/x/y/z/g.txt"));
    put(vfs, "/m/x/y/z/g.txt", "g");
    EXPECT_EQ(fs.created.size(), 6u); // the cache went with the remove
    {
        std::unique_ptr<Stream> s(vfs.open(0x2000006, "/m/x/raw"));
        EXPECT_EQ(dynamic_cast<BufferedOutStream*>(s.get()), nullptr);
        std::unique_ptr<Stream> r(vfs.openFile("/m/x/raw"));
        EXPECT_NE(dynamic_cast<BufferedInStream*>(r.get()), nullptr);
    }
    vfs.setReadOnly("/m/x", true);
    const size_t before = fs.created.size();
    EXPECT_EQ(vfs.open(kBcfWriteFile, "/m/x/new/f"), nullptr);
    EXPECT_EQ(fs.created.size(), before);
    EXPECT_FALSE(vfs.exists("/m/x/new"));
    put(vfs, "/m/other", "ok");
    vfs.setReadOnly("/m/x", false);
    put(vfs, "/m/x/new/f", "ok");
    EXPECT_TRUE(vfs.createDirectory("/m/d1/d2/"));
    FileInfo info;
    ASSERT_TRUE(vfs.getInfo("/m/d1/d2", info));
    EXPECT_EQ(info.flags & FileInfo_Directory, FileInfo_Directory);
}

TEST(VirtualFileSystem, ListingShowsMountPointsFirstAndRecursesFileSystemEntries)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    CountingFileSystem root;
    CountingFileSystem data;
    ASSERT_TRUE(vfs.mount(&data, "/data"));
    vfs.setReadOnly("/empty/node", true);
    Array<DirectoryEntry*> entries;
    vfs.listDirectory("/", false, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0]->path.c_str(), "data");
    EXPECT_EQ(entries[0]->info.flags, 5);
    EXPECT_STREQ(entries[1]->path.c_str(), "empty");
    EXPECT_EQ(entries[1]->info.flags, 1);
    VirtualFileSystem::freeListing(entries);

    ASSERT_TRUE(vfs.mount(&root, "/"));
    put(vfs, "{/}DATA", "hidden by the mount point");
    put(vfs, "/b.txt", "b");
    put(vfs, "/Dir/c.txt", "c");
    put(vfs, "/Dir/sub/d.txt", "d");
    vfs.listDirectory("/", true, entries);
    std::vector<std::string> keys;
    for (DirectoryEntry* e : entries)
        keys.push_back(e->path.c_str());
    EXPECT_EQ(keys, (std::vector<std::string>{"b.txt", "data", "Dir", "Dir/c.txt", "Dir/sub",
                                              "Dir/sub/d.txt", "empty"}));
    EXPECT_EQ(entries[1]->info.flags, 5);
    VirtualFileSystem::freeListing(entries);
}

namespace
{

struct Progress
{
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    size_t stopAt = SIZE_MAX;
};

bool onProgress(uint64_t done, uint64_t total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->calls.emplace_back(done, total);
    return p->calls.size() < p->stopAt;
}

} // namespace

TEST(VirtualFileSystem, CopyAndRenameAcrossFileSystems)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    CountingFileSystem one;
    CountingFileSystem two;
    ASSERT_TRUE(vfs.mount(&one, "/one"));
    ASSERT_TRUE(vfs.mount(&two, "/two"));
    const std::string data(40000, 'q');
    put(vfs, "/one/f", data);

    Progress progress;
    ASSERT_TRUE(vfs.copy("/one/f", "/two/g", false, 16384, &onProgress, &progress));
    EXPECT_EQ(get(vfs, "/two/g"), data);
    EXPECT_EQ(progress.calls.front(), (std::pair<uint64_t, uint64_t>(0, 40000)));
    EXPECT_EQ(progress.calls.size(), 5u); // 0, 16384, 32768, 40000, and the final call
    EXPECT_FALSE(vfs.copy("/one/f", "/two/g", true));

    Progress stop;
    stop.stopAt = 2;
    EXPECT_FALSE(vfs.copy("/one/f", "/two/partial", false, 16384, &onProgress, &stop));
    EXPECT_EQ(get(vfs, "/two/partial"), data.substr(0, 16384));

    ASSERT_TRUE(vfs.rename("/one/f", "/two/moved/f"));
    EXPECT_FALSE(vfs.exists("/one/f"));
    EXPECT_EQ(get(vfs, "/two/moved/f"), data);

    put(vfs, "/one/kept", "k");
    one.refuseRemove = true;
    EXPECT_FALSE(vfs.rename("/one/kept", "/two/kept"));
    EXPECT_TRUE(vfs.exists("/one/kept"));
    EXPECT_TRUE(vfs.exists("/two/kept"));
}

TEST(VirtualFileSystem, ForwardingAppliesTheQueryOnce)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    CountingFileSystem data;
    ASSERT_TRUE(vfs.mount(&data, "/native_data/Data"));
    ForwardingFileSystem forward(&vfs, "/native_data/Data/");
    ASSERT_TRUE(vfs.mount(&forward, "/fs"));
    put(vfs, "/fs/x/f.bin", "0123456789");
    EXPECT_EQ(data.lastPath, "x/f.bin");
    EXPECT_EQ(get(vfs, "/fs/x/f.bin?offset=2&length=5"), "23456");
    EXPECT_EQ(get(vfs, "/fs/x/f.bin?offset=2"), "23456789");
    EXPECT_TRUE(vfs.exists("/fs/x/f.bin"));
    EXPECT_TRUE(vfs.remove("/fs/x/f.bin"));
    EXPECT_FALSE(vfs.exists("/native_data/Data/x/f.bin"));
}

TEST(VirtualFileSystem, NativeGetNativePathAndFolders)
{
    ScratchDir dir;
    VirtualFileSystem vfs(&g_defaultAllocator);
    NativeFileSystem apart(dir.root().c_str(), true);
    NativeFileSystem named(dir.root().c_str());
    ASSERT_TRUE(vfs.mount(&apart, "/user"));
    ASSERT_TRUE(vfs.mount(&named, "/named"));
    String out;
    vfs.getNativePath("/user/a/b.txt", out);
    std::string expected = dir.root() + "\\a\\b.txt";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_STREQ(out.c_str(), expected.c_str());
    String other;
    vfs.getNativePath("/named/a/b.txt", other);
    EXPECT_STREQ(other.c_str(), expected.c_str());
    EXPECT_TRUE(vfs.isNativeFolder("/user/x"));
    EXPECT_FALSE(vfs.isNativeFolder("/none"));
    put(vfs, "/user/a/b.txt", "native");
    EXPECT_EQ(readText(dir.file("a/b.txt")), "native");
    EXPECT_TRUE(vfs.removeDirectory("/user/a", false));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
}

namespace
{

class UpperFilter : public PathFilter
{
public:
    void addRef() override { ++references; }
    void release() override { --references; }
    void filter(char* segment) override
    {
        for (char* p = segment; *p; ++p)
            if (*p >= 'a' && *p <= 'z')
                *p = char(*p - 'a' + 'A');
    }
    int references = 0;
};

class DenyRemoveHook : public FileSystemHook
{
public:
    void addRef() override { ++references; }
    void release() override { --references; }
    int remove(const ResolvedPath& path, bool& out) override
    {
        lastPath = path.virtualPath;
        out = false;
        return 1;
    }
    int getInfo(const ResolvedPath&, FileInfo& info, bool& out) override
    {
        info.size = 777;
        out = true;
        return 1;
    }
    int references = 0;
    std::string lastPath;
};

class UpdateCounting : public CountingFileSystem
{
public:
    void update() override { ++updates; }
    int updates = 0;
};

} // namespace

TEST(VirtualFileSystem, FiltersHooksCloneAndUpdate)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    UpdateCounting fs;
    ASSERT_TRUE(vfs.mount(&fs, "/m"));
    ASSERT_TRUE(vfs.mount(&fs, "/n"));
    UpperFilter upper;
    vfs.addPathFilter("/m/f", &upper);
    EXPECT_EQ(upper.references, 1);
    put(vfs, "/m/f/dir/name.txt", "x");
    EXPECT_EQ(fs.lastPath, "f/DIR/NAME.TXT"); // segments after the filter's node only
    delete vfs.open(kBcfWriteFile | BcfOmitPathFilters, "/m/f/dir/other");
    EXPECT_EQ(fs.lastPath, "f/dir/other");
    EXPECT_TRUE(vfs.removePathFilter("/m/f", &upper));
    EXPECT_FALSE(vfs.removePathFilter("/m/f", &upper));
    EXPECT_EQ(upper.references, 0);

    DenyRemoveHook hook;
    vfs.setHook("/m/locked", &hook);
    put(vfs, "/m/locked/a", "a");
    EXPECT_FALSE(vfs.remove("/m/locked/a"));
    EXPECT_EQ(hook.lastPath, "/m/locked/a");
    FileInfo info;
    EXPECT_TRUE(vfs.getInfo("/m/locked/none", info));
    EXPECT_EQ(info.size, 777u);
    EXPECT_TRUE(vfs.getInfo("/unmounted/locked", info) == false);
    EXPECT_EQ(hook.references, 1);

    std::unique_ptr<VirtualFileSystem> copy(vfs.clone());
    EXPECT_EQ(hook.references, 2);
    EXPECT_EQ(get(*copy, "/n/locked/a"), "a");
    EXPECT_FALSE(copy->remove("/m/locked/a"));
    EXPECT_TRUE(vfs.removeHook("/m/locked", &hook));
    EXPECT_EQ(hook.references, 1);
    EXPECT_TRUE(vfs.remove("/m/locked/a"));
    copy.reset();
    EXPECT_EQ(hook.references, 0);

    vfs.update();
    EXPECT_EQ(fs.updates, 1); // once per file system, however often it is mounted
    uint64_t size = 0;
    EXPECT_FALSE(vfs.getSize("/m/x", size));
}

TEST(VirtualFileSystem, ThreadsShareTheTreeAndTheMemoryFileSystem)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    MemoryFileSystem fs(&g_defaultAllocator);
    MemoryFileSystem extra(&g_defaultAllocator);
    ASSERT_TRUE(vfs.mount(&fs, "/m"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    const std::string path =
                        "/m/t" + std::to_string(t) + "/d" + std::to_string(i % 5) + "/f";
                    put(vfs, path.c_str(), std::to_string(i));
                    EXPECT_EQ(get(vfs, path.c_str()), std::to_string(i));
                    Array<DirectoryEntry*> entries;
                    vfs.listDirectory("/m", false, entries);
                    VirtualFileSystem::freeListing(entries);
                }
            });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 50; ++i)
            {
                vfs.mount(&extra, "/m/extra");
                vfs.update();
                vfs.unmount("/m/extra");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(get(vfs, "/m/t3/d4/f"), "49");
}

namespace
{

// A file system that records whether it was asked anything.
class ReadOnlyFileSystem : public FileSystem
{
public:
    ReadOnlyFileSystem() : FileSystem(FileSystemAttr_ReadOnly, nullptr, nullptr) {}
    bool remove(const FileSystemPath&) override { return asked = true, false; }
    bool getInfo(const FileSystemPath&, FileInfo&) override { return false; }
    bool setInfo(const FileSystemPath&, const FileInfo&, uint32_t) override { return false; }
    DirectoryIterator* openDirectory(const FileSystemPath&) override { return nullptr; }
    bool createDirectory(const FileSystemPath&) override { return asked = true, false; }
    Stream* open(uint32_t, const FileSystemPath&) override
    {
        asked = true;
        return nullptr;
    }
    bool asked = false;
};

} // namespace

TEST(VirtualFileSystem, ReadOnlyAttributeFailsWritesBeforeTheFileSystemIsAsked)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    ReadOnlyFileSystem fs;
    ASSERT_TRUE(vfs.mount(&fs, "/ro"));
    EXPECT_STREQ(fs.description(), "<unknown>");
    EXPECT_EQ(vfs.open(kBcfWriteFile, "/ro/f"), nullptr);
    EXPECT_EQ(vfs.open(kBcfWriteFile, "/ro/d/f"), nullptr);
    EXPECT_FALSE(vfs.createDirectory("/ro/d"));
    EXPECT_FALSE(fs.asked);
    EXPECT_EQ(vfs.openFile("/ro/f"), nullptr);
    EXPECT_TRUE(fs.asked);
}
