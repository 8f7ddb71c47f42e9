// The native file system: open flags, read-only handling, directories, listings, tree removal.
#include "Engine/Core/FileSystem/NativeFileStream.h"
#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace km;
namespace fs = std::filesystem;

namespace
{

class NativeDir
{
public:
    NativeDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("km_native_" + std::to_string(Platform::currentProcessId()) + "_" + info->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~NativeDir()
    {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string root() const { return m_path.string(); }

private:
    fs::path m_path;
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

FileSystemPath view(const std::string& text)
{
    FileSystemPath p;
    p.text = text.c_str();
    p.length = uint32_t(text.size());
    return p;
}

bool ownerWritable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

} // namespace

TEST(NativeFileSystem, AttributesAndName)
{
    NativeFileSystem named("/tmp/x");
    EXPECT_EQ(named.attributes(), 0x8Du);
    EXPECT_STREQ(named.name(), "\\tmp\\x\\");
    EXPECT_STREQ(named.description(), "Win32");
    NativeFileSystem apart("/tmp/x/", true);
    EXPECT_EQ(apart.attributes(), 0x118Du);
    EXPECT_STREQ(apart.name(), "");
    String out("keep");
    named.getNativePath(view("a"), out);
    EXPECT_STREQ(out.c_str(), "keep"); // no translation without the attribute
}

TEST(NativeFileSystem, OpenFlagsMapToCreateTruncateAppendAndExisting)
{
    NativeDir dir;
    NativeFileSystem native(dir.root().c_str(), true);
    writeText(dir.file("f.txt"), "123456");
    struct Case
    {
        uint32_t flags;
        const char* write;
        const char* expected;
    } cases[] = {
        {kBcfWriteFile, "ab", "ab"},
        {kBcfWriteFile | BcfDontOverwrite, "xy", "xy3456"},
        {kBcfWriteFile | BcfDontOverwrite | BcfAppend, "!", "123456!"},
    };
    for (const Case& c : cases)
    {
        writeText(dir.file("f.txt"), "123456");
        std::unique_ptr<Stream> s(native.open(c.flags, view("f.txt")));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->mode(), 6u);
        EXPECT_EQ(s->write(c.write, std::strlen(c.write)), 0);
        s.reset();
        EXPECT_EQ(readText(dir.file("f.txt")), c.expected) << c.flags;
    }
    EXPECT_EQ(native.open(BcfSeek, view("f.txt")), nullptr);
    EXPECT_EQ(native.open(kBcfReadFile, view("missing")), nullptr);
    std::unique_ptr<Stream> s(native.open(kBcfWriteFile | BcfDontOverwrite, view("new.txt")));
    EXPECT_TRUE(s);
    writeText(dir.file("f.txt"), "123456");
    std::unique_ptr<Stream> r(native.open(kBcfReadFile, view("f.txt")));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mode(), 5u);
    EXPECT_EQ(r->remaining(), 6u);
    char out[8];
    EXPECT_EQ(r->read(out, 4), 0);
    EXPECT_EQ(r->remaining(), 2u);
    EXPECT_EQ(r->read(out, 4), -1); // short: not 0
    EXPECT_EQ(r->remaining(), 0u);
}

TEST(NativeFileSystem, ReadOnlyFilesAreMadeWritableUnlessAskedToFail)
{
    NativeDir dir;
    NativeFileSystem native(dir.root().c_str(), true);
    const std::string path = dir.file("ro.txt");
    writeText(path, "old");
    ::chmod(path.c_str(), 0444);
    FileInfo info;
    ASSERT_TRUE(native.getInfo(view("ro.txt"), info));
    EXPECT_EQ(info.flags & FileInfo_ReadOnly, FileInfo_ReadOnly);
    // The owner write bit decides even for a privileged process.
    EXPECT_EQ(native.open(kBcfWriteFile | BcfDontOverwriteReadOnly, view("ro.txt")), nullptr);
    EXPECT_EQ(readText(path), "old");
    EXPECT_FALSE(ownerWritable(path));
    {
        std::unique_ptr<Stream> s(native.open(kBcfWriteFile, view("ro.txt")));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->write("new", 3), 0);
    }
    EXPECT_EQ(readText(path), "new");
    EXPECT_TRUE(ownerWritable(path));

    // setInfo: read-only and time; copy of a read-only file is writable.
    info.flags = FileInfo_ReadOnly;
    info.time = 116444736000000000ull + 1234567890ull * 10000000ull;
    EXPECT_TRUE(
        native.setInfo(view("ro.txt"), info, FileInfoChange_ReadOnly | FileInfoChange_Time));
    EXPECT_FALSE(ownerWritable(path));
    FileInfo after;
    after.flags = 0xF0;
    ASSERT_TRUE(native.getInfo(view("ro.txt"), after));
    EXPECT_EQ(after.time, info.time);
    EXPECT_EQ(after.flags, 0xF2); // other bits stay as they were
    EXPECT_TRUE(native.copy(view("ro.txt"), view("copy.txt"), true));
    EXPECT_TRUE(ownerWritable(dir.file("copy.txt")));
    EXPECT_FALSE(native.copy(view("ro.txt"), view("copy.txt"), true));
    EXPECT_FALSE(native.setInfo(view("missing"), info, FileInfoChange_Time));
}

TEST(NativeFileSystem, DirectoriesRenameAndRemove)
{
    NativeDir dir;
    NativeFileSystem native(dir.root().c_str(), true);
    EXPECT_TRUE(native.createDirectory(view("d")));
    EXPECT_TRUE(native.createDirectory(view("d"))); // existing
    writeText(dir.file("file"), "x");
    EXPECT_TRUE(native.createDirectory(view("file"))); // anything existing counts
    FileInfo info;
    ASSERT_TRUE(native.getInfo(view("D"), info)); // case-insensitive fallback
    EXPECT_EQ(info.flags & FileInfo_Directory, FileInfo_Directory);
    EXPECT_TRUE(native.rename(view("file"), view("d\\moved")));
    writeText(dir.file("other"), "y");
    EXPECT_FALSE(native.rename(view("other"), view("d/moved"))); // target exists
    EXPECT_FALSE(native.remove(view("d")));                      // not empty
    EXPECT_TRUE(native.remove(view("d/moved")));
    EXPECT_TRUE(native.remove(view("d")));
    EXPECT_FALSE(native.remove(view("d")));
}

TEST(NativeFileSystem, IteratorSkipsDotsAndNamesLongerThanTheBuffer)
{
    NativeDir dir;
    NativeFileSystem native(dir.root().c_str(), true);
    writeText(dir.file("a"), "1");
    writeText(dir.file("a-much-longer-name"), "22");
    fs::create_directories(dir.file("sub"));
    std::unique_ptr<DirectoryIterator> it(native.openDirectory(view("")));
    ASSERT_TRUE(it);
    std::vector<std::string> names;
    char name[8];
    FileInfo info;
    while (it->next(name, sizeof(name), info))
        names.push_back(std::string(name) + ((info.flags & FileInfo_Directory) ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "sub/"}));
    EXPECT_EQ(native.openDirectory(view("missing")), nullptr);
}

TEST(NativeFileSystem, TreeRemovalNeverFollowsSymbolicLinks)
{
    NativeDir dir;
    fs::create_directories(dir.file("outside/keep"));
    writeText(dir.file("outside/keep/precious.txt"), "p");
    fs::create_directories(dir.file("tree/sub"));
    writeText(dir.file("tree/sub/f.txt"), "f");
    fs::create_directory_symlink(dir.file("outside"), dir.file("tree/sub/link"));
    fs::create_symlink(dir.file("outside/keep/precious.txt"), dir.file("tree/filelink"));
    VirtualFileSystem vfs(&g_defaultAllocator);
    NativeFileSystem native(dir.root().c_str());
    ASSERT_TRUE(vfs.mount(&native, "/n"));
    EXPECT_TRUE(vfs.removeDirectory("/n/tree", false));
    EXPECT_FALSE(fs::exists(dir.file("tree")));
    EXPECT_EQ(readText(dir.file("outside/keep/precious.txt")), "p");
}

TEST(NativeFileSystem, SubPathsStayBelowTheRoot)
{
    NativeDir dir;
    fs::create_directories(dir.file("root"));
    writeText(dir.file("out.txt"), "out");
    NativeFileSystem apart(dir.file("root").c_str(), true);
    for (const char* path : {"../out.txt", "..", "a/../../out.txt", "/etc/passwd", "\\etc",
                             "C:/etc/passwd", "\xC0\xAE\xC0\xAE/out.txt", "\xAE\xAF"})
    {
        FileInfo info;
        EXPECT_FALSE(apart.getInfo(view(path), info)) << path;
        EXPECT_EQ(apart.open(kBcfReadFile, view(path)), nullptr) << path;
        EXPECT_FALSE(apart.createDirectory(view(path))) << path;
    }
}

TEST(NativeFileSystem, SpecialFoldersAndDriveRoots)
{
    NativeDir dir;
    const std::string home = dir.file("home");
    fs::create_directories(home);
    struct Restore
    {
        std::vector<std::pair<std::string, std::string>> saved;
        Restore()
        {
            for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
                if (const char* value = ::getenv(name))
                    saved.emplace_back(name, value);
                else
                    saved.emplace_back(name, "\x01");
        }
        ~Restore()
        {
            for (const auto& [name, value] : saved)
                if (value == "\x01")
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
        }
    } restore;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    struct Case
    {
        uint32_t kind;
        std::string expected;
    } cases[] = {{SpecialFolder_AppData, home + "/.config"},
                 {SpecialFolder_LocalAppData, dir.file("data")},
                 {SpecialFolder_Documents, home + "/Documents"},
                 {9, home + "/Desktop"}};
    for (const Case& c : cases)
    {
        String out;
        ASSERT_TRUE(getSpecialFolder(c.kind, out)) << c.kind;
        EXPECT_EQ(std::string(out.c_str()), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    String current;
    ASSERT_TRUE(getSpecialFolder(SpecialFolder_Current, current));
    EXPECT_EQ(std::string(current.c_str()), "C:" + fs::current_path().string());

    // A root written with the drive prefix names the same folder.
    writeText(dir.file("f.txt"), "drive");
    NativeFileSystem drive(("C:" + dir.root()).c_str(), true);
    std::unique_ptr<Stream> s(drive.open(kBcfReadFile, view("f.txt")));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->remaining(), 5u);
}

TEST(NativeFileSystem, OpenHintsKeepTheContent)
{
    NativeDir dir;
    NativeFileSystem native(dir.root().c_str(), true);
    {
        std::unique_ptr<Stream> s(
            native.open(kBcfWriteFile | BcfNativeUncached | BcfSequentialScan, view("h.bin")));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->write("hint", 4), 0);
        s->flush();
    }
    std::unique_ptr<Stream> r(native.open(kBcfReadFile | BcfSequentialScan, view("h.bin")));
    ASSERT_TRUE(r);
    char out[4];
    EXPECT_EQ(r->read(out, 4), 0);
    EXPECT_EQ(std::string(out, 4), "hint");
}

namespace
{

class RenameCounting : public NativeFileSystem
{
public:
    using NativeFileSystem::NativeFileSystem;
    bool rename(const FileSystemPath& from, const FileSystemPath& to) override
    {
        ++renames;
        return NativeFileSystem::rename(from, to);
    }
    int renames = 0;
};

} // namespace

TEST(NativeFileSystem, RenameGoesToTheFileSystemOnlyWithinOneObject)
{
    NativeDir dir;
    fs::create_directories(dir.file("one"));
    fs::create_directories(dir.file("two"));
    writeText(dir.file("one/a.txt"), "a");
    VirtualFileSystem vfs(&g_defaultAllocator);
    RenameCounting one(dir.file("one").c_str());
    RenameCounting two(dir.file("two").c_str());
    ASSERT_TRUE(vfs.mount(&one, "/one"));
    ASSERT_TRUE(vfs.mount(&two, "/two"));
    ASSERT_TRUE(vfs.rename("/one/a.txt", "/one/sub/b.txt"));
    EXPECT_EQ(one.renames, 1);
    EXPECT_EQ(readText(dir.file("one/sub/b.txt")), "a");
    ASSERT_TRUE(vfs.rename("/one/sub/b.txt", "/two/c.txt"));
    EXPECT_EQ(one.renames + two.renames, 1); // copied and removed instead
    EXPECT_EQ(readText(dir.file("two/c.txt")), "a");
    EXPECT_FALSE(fs::exists(dir.file("one/sub/b.txt")));
    // A copy inside one native file system is left to it.
    EXPECT_TRUE(vfs.copy("/two/c.txt", "/two/d.txt", true));
    EXPECT_FALSE(vfs.copy("/two/c.txt", "/two/d.txt", true));
    EXPECT_EQ(readText(dir.file("two/d.txt")), "a");
}

TEST(NativeFileSystem, RecursiveListingThroughTheVirtualFileSystem)
{
    NativeDir dir;
    fs::create_directories(dir.file("a/b"));
    writeText(dir.file("a/b/c.txt"), "abc");
    writeText(dir.file("Z.txt"), "z");
    fs::create_directory_symlink(dir.file("a"), dir.file("loop"));
    VirtualFileSystem vfs(&g_defaultAllocator);
    NativeFileSystem native(dir.root().c_str());
    ASSERT_TRUE(vfs.mount(&native, "/n"));
    Array<DirectoryEntry*> entries;
    ASSERT_TRUE(vfs.listDirectory("/n/", true, entries));
    std::vector<std::string> keys;
    for (DirectoryEntry* e : entries)
        keys.push_back(std::string(e->path.c_str()) + ":" + std::to_string(e->info.size));
    VirtualFileSystem::freeListing(entries);
    // The link is listed but not entered.
    EXPECT_EQ(keys, (std::vector<std::string>{"a:0", "a/b:0", "a/b/c.txt:3", "loop:0", "Z.txt:1"}));
}
