// The extra file operations and directory watching, against what the C library reports.
#include "Platform/System/DirectoryWatch.h"
#include "Platform/System/File.h"
#include "Platform/System/FileExtras.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{

class Scratch
{
public:
    Scratch()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "km_extras_XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(m_root); }
    std::string path(const std::string& name) const { return m_root + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

} // namespace

TEST(PlatformFileExtras, OwnerWriteBitMatchesStat)
{
    Scratch dir;
    dir.write("f", "x");
    const std::string f = dir.path("f");
    bool writable = false;
    ASSERT_TRUE(Platform::fileOwnerWritable(f.c_str(), writable));
    EXPECT_TRUE(writable);
    ASSERT_TRUE(Platform::fileSetOwnerWritable(f.c_str(), false));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    EXPECT_TRUE(Platform::fileOwnerWritable(f.c_str(), writable));
    EXPECT_FALSE(writable);
    ASSERT_TRUE(Platform::fileSetOwnerWritable(f.c_str(), true));
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(Platform::fileOwnerWritable(dir.path("missing").c_str(), writable));
    EXPECT_EQ(Platform::fileLastError(), 2u);
}

TEST(PlatformFileExtras, FlagsAttributeRoundTrips)
{
    Scratch dir;
    dir.write("f", "x");
    const std::string f = dir.path("f");
    uint32_t flags = 99;
    ASSERT_TRUE(Platform::fileGetFlagsAttribute(f.c_str(), flags));
    EXPECT_EQ(flags, 0u);
    if (!Platform::fileSetFlagsAttribute(f.c_str(), 0xA0))
        GTEST_SKIP() << "no user extended attributes here";
    ASSERT_TRUE(Platform::fileGetFlagsAttribute(f.c_str(), flags));
    EXPECT_EQ(flags, 0xA0u);
}

TEST(PlatformFileExtras, TimesMatchStat)
{
    Scratch dir;
    dir.write("f", "x");
    const std::string f = dir.path("f");
    ASSERT_TRUE(Platform::fileSetTimes(f.c_str(), 1000000000, 1100000000));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(st.st_atime, 1100000000);
    Platform::FileTimes times{};
    ASSERT_TRUE(Platform::fileGetTimes(f.c_str(), times));
    EXPECT_EQ(times.modification, 1000000000);
    EXPECT_EQ(times.access, 1100000000);
    EXPECT_GT(times.creation, 0);
}

TEST(PlatformFileExtras, CopyAndMoveHonourTheirReplaceRules)
{
    Scratch dir;
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    dir.write("a", big);
    dir.write("b", "old");
    EXPECT_FALSE(Platform::fileCopy(dir.path("a").c_str(), dir.path("b").c_str(), true));
    EXPECT_EQ(Platform::fileLastError(), 80u);
    EXPECT_EQ(dir.read("b"), "old");
    EXPECT_TRUE(Platform::fileCopy(dir.path("a").c_str(), dir.path("b").c_str(), false));
    EXPECT_EQ(dir.read("b"), big);
    // A copy onto itself fails and keeps the bytes.
    EXPECT_FALSE(Platform::fileCopy(dir.path("a").c_str(), dir.path("a").c_str(), false));
    EXPECT_EQ(dir.read("a"), big);
    EXPECT_FALSE(Platform::fileCopy(dir.root().c_str(), dir.path("c").c_str(), false));

    dir.write("c", "c");
    EXPECT_FALSE(Platform::fileMove(dir.path("c").c_str(), dir.path("b").c_str(), true));
    EXPECT_EQ(dir.read("b"), big);
    EXPECT_TRUE(Platform::fileMove(dir.path("c").c_str(), dir.path("b").c_str(), false));
    EXPECT_EQ(dir.read("b"), "c");
    EXPECT_FALSE(std::filesystem::exists(dir.path("c")));
    EXPECT_TRUE(Platform::fileMove(dir.path("b").c_str(), dir.path("d").c_str(), true));
    EXPECT_EQ(dir.read("d"), "c");
}

TEST(PlatformFileExtras, PrivateExclusiveCreation)
{
    Scratch dir;
    const std::string f = dir.path("t");
    ASSERT_TRUE(Platform::fileCreateNewPrivate(f.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(Platform::fileCreateNewPrivate(f.c_str()));
    EXPECT_EQ(Platform::fileLastError(), 80u);
    // A planted link is not followed to create its target.
    ASSERT_EQ(::symlink(dir.path("target").c_str(), dir.path("link").c_str()), 0);
    EXPECT_FALSE(Platform::fileCreateNewPrivate(dir.path("link").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.path("target")));
}

TEST(PlatformFileExtras, TreeRemovalNeverFollowsLinks)
{
    Scratch dir;
    ::mkdir(dir.path("outside").c_str(), 0700);
    dir.write("outside/keep", "precious");
    ::mkdir(dir.path("tree").c_str(), 0700);
    ::mkdir(dir.path("tree/sub").c_str(), 0700);
    dir.write("tree/sub/f", "x");
    dir.write("tree/odd\xff", "x");
    ASSERT_EQ(::symlink(dir.path("outside").c_str(), dir.path("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.path("outside/keep").c_str(), dir.path("tree/sub/flink").c_str()), 0);
    EXPECT_TRUE(Platform::removeDirectoryTree(dir.path("tree").c_str()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path("tree"))));
    EXPECT_EQ(dir.read("outside/keep"), "precious");
    // A link given as the tree is refused, and what it points to stays.
    ASSERT_EQ(::symlink(dir.path("outside").c_str(), dir.path("top").c_str()), 0);
    EXPECT_FALSE(Platform::removeDirectoryTree(dir.path("top").c_str()));
    EXPECT_EQ(dir.read("outside/keep"), "precious");
    EXPECT_FALSE(Platform::removeDirectoryTree(dir.path("none").c_str()));
    EXPECT_EQ(Platform::fileLastError(), 2u);
}

TEST(PlatformFileExtras, VolumeAndDirectories)
{
    Scratch dir;
    Platform::VolumeInfo info{};
    ASSERT_TRUE(Platform::volumeInfo(dir.root().c_str(), info));
    struct statvfs st;
    ASSERT_EQ(::statvfs(dir.root().c_str(), &st), 0);
    // Other writers on the machine move the figure between the two calls: compare loosely.
    const int64_t statBytes = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    EXPECT_LT(std::llabs(int64_t(info.freeBytes) - statBytes), int64_t(1) << 30);
    EXPECT_EQ(info.id, uint32_t(uint64_t(st.f_fsid) ^ (uint64_t(st.f_fsid) >> 32)));
    EXPECT_FALSE(Platform::volumeInfo(dir.path("none").c_str(), info));

    const std::string before = std::filesystem::current_path().string();
    ASSERT_TRUE(Platform::setCurrentDirectory(dir.root().c_str()));
    EXPECT_EQ(std::filesystem::current_path().string(), dir.root());
    ASSERT_TRUE(Platform::setCurrentDirectory(before.c_str()));

    char temp[4096];
    ASSERT_TRUE(Platform::systemTempDirectory(temp, sizeof(temp)));
    EXPECT_TRUE(std::filesystem::is_directory(temp));
}

namespace
{

struct Recorded
{
    std::vector<std::string> changes;
    static void visit(void* context, const char* name, bool isDirectory,
                      Platform::DirectoryChangeKind kind)
    {
        static_cast<Recorded*>(context)->changes.push_back(std::to_string(kind) + ":" + name +
                                                           (isDirectory ? "/" : ""));
    }
};

} // namespace

TEST(PlatformDirectoryWatch, ReportsChangesInOrderAndWakes)
{
    Scratch dir;
    ::mkdir(dir.path("sub").c_str(), 0700);
    Platform::DirectoryWatch* watch = Platform::directoryWatchOpen(
        dir.root().c_str(), Platform::DirectoryWatch_Names | Platform::DirectoryWatch_Contents,
        true);
    ASSERT_NE(watch, nullptr);
    dir.write("a", "1");
    ::rename(dir.path("a").c_str(), dir.path("b").c_str());
    dir.write("sub/c", "");
    ::unlink(dir.path("b").c_str());
    // The changes above are already queued; the wake ends the wait once they are reported.
    Platform::directoryWatchWake(watch);
    Recorded recorded;
    EXPECT_FALSE(Platform::directoryWatchWait(watch, Recorded::visit, &recorded));
    const std::vector<std::string> expected = {"1:a", "5:a", "3:a", "4:b", "1:sub/c", "2:b"};
    EXPECT_EQ(recorded.changes, expected);
    Platform::directoryWatchClose(watch);
    EXPECT_EQ(Platform::directoryWatchOpen(dir.path("none").c_str(), 1, false), nullptr);
}
