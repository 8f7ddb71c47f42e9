#include "External/Qv/QvIO/FileUtil.h"

#include "External/Qv/QvIO/Text.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace Qv::IO;
namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool hasUserAttributes(const std::string& file)
{
    return SetAttributes(file.c_str(), AttributeArchive, true);
}

TEST(FileUtil, AttributesOfFilesDirectoriesAndMissingPaths)
{
    TempTree tree;
    tree.file("f.txt", "abc");
    tree.dir("d");
    const std::string f = tree.path("f.txt");
    EXPECT_EQ(GetAttributes(f.c_str()), 7u);
    EXPECT_EQ(GetAttributes(tree.wide("d").c_str()), 15u);
    EXPECT_EQ(GetAttributes(tree.path("missing").c_str()), 0u);
    EXPECT_TRUE(IsWritable(f.c_str()));

    EXPECT_FALSE(SetAttributes(f.c_str(), AttributeDirectory, true));
    EXPECT_FALSE(SetAttributes(f.c_str(), 16, false));
    EXPECT_TRUE(SetAttributes(f.c_str(), 0, true));
    ASSERT_TRUE(SetAttributes(f.c_str(), AttributeWritable, false));
    EXPECT_EQ(GetAttributes(f.c_str()), 5u);
    EXPECT_FALSE(IsWritable(f.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
    ASSERT_TRUE(SetAttributes(f.c_str(), AttributeWritable, true));
    EXPECT_EQ(GetAttributes(f.c_str()), 7u);

    tree.file(".dot");
    EXPECT_EQ(GetAttributes(tree.path(".dot").c_str()) & AttributeHidden, AttributeHidden);

    if (!hasUserAttributes(f))
        GTEST_SKIP() << "no user extended attributes on this file system";
    ASSERT_TRUE(SetAttributes(f.c_str(), AttributeHidden | AttributeSystem, true));
    EXPECT_EQ(GetAttributes(f.c_str()), 7u | 32u | 64u | 128u);
    ASSERT_TRUE(SetAttributes(f.c_str(), AttributeArchive | AttributeSystem, false));
    EXPECT_EQ(GetAttributes(f.c_str()), 7u | 64u);
}

TEST(FileUtil, LinksAreNotDirectories)
{
    TempTree tree;
    tree.dir("d");
    ASSERT_EQ(::symlink(tree.path("d").c_str(), tree.path("l").c_str()), 0);
    EXPECT_EQ(GetAttributes(tree.path("l").c_str()) & AttributeDirectory, 0u);
}

TEST(FileUtil, ExistenceSizeAndTimes)
{
    TempTree tree;
    tree.file("f", "12345");
    tree.dir("d");
    const std::u16string f = tree.wide("f");
    EXPECT_TRUE(FileExists(f.c_str()));
    EXPECT_FALSE(DirectoryExists(f.c_str()));
    EXPECT_TRUE(DirectoryExists(tree.wide("d").c_str()));
    EXPECT_FALSE(FileExists(tree.wide("d").c_str()));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_TRUE(EntryExists(f.c_str()));
    EXPECT_TRUE(EntryExists(tree.path("d").c_str()));
    EXPECT_FALSE(EntryExists(tree.path("none").c_str()));
    EXPECT_EQ(FileGetSize(f.c_str()), 5u);
    EXPECT_EQ(FileGetSize(tree.path("none").c_str()), kInvalidLength);

    ASSERT_TRUE(SetTime(f.c_str(), TimeModification, 1200000000));
    EXPECT_EQ(GetTime(f.c_str(), TimeModification), 1200000000);
    ASSERT_TRUE(SetTime(f.c_str(), TimeAccess, 1300000000));
    EXPECT_EQ(GetTime(f.c_str(), TimeAccess), 1300000000);
    EXPECT_EQ(GetTime(f.c_str(), TimeModification), 1200000000);
    EXPECT_EQ(GetTime(f.c_str(), 3), 0);
    EXPECT_EQ(GetTime(tree.wide("none").c_str(), TimeModification), 0);
}

TEST(FileUtil, CopyAndMoveOverwriteRules)
{
    TempTree tree;
    tree.file("a", "new");
    tree.file("b", "old");
    const std::string a = tree.path("a"), b = tree.path("b"), c = tree.path("c");
    EXPECT_FALSE(FileCopy(a.c_str(), b.c_str(), false));
    EXPECT_EQ(readAll(b), "old");
    EXPECT_TRUE(FileCopy(a.c_str(), b.c_str(), true));
    EXPECT_EQ(readAll(b), "new");
    EXPECT_TRUE(FileCopy(a.c_str(), c.c_str(), false));
    EXPECT_EQ(readAll(c), "new");

    tree.file("b", "old");
    EXPECT_FALSE(FileMove(a.c_str(), b.c_str(), false));
    EXPECT_EQ(readAll(b), "old");
    EXPECT_TRUE(FileExists(a.c_str()));
    EXPECT_TRUE(FileMove(a.c_str(), b.c_str(), true));
    EXPECT_EQ(readAll(b), "new");
    EXPECT_FALSE(FileExists(a.c_str()));
    EXPECT_TRUE(EntryMove(b.c_str(), c.c_str()));
    EXPECT_FALSE(FileExists(b.c_str()));
    EXPECT_TRUE(RemoveFile(c.c_str()));
    EXPECT_FALSE(RemoveFile(c.c_str()));

    EXPECT_TRUE(MakeFile(a.c_str(), false));
    EXPECT_EQ(FileGetSize(a.c_str()), 0u);
    tree.file("a", "xyz");
    EXPECT_TRUE(MakeFile(a.c_str(), false));
    EXPECT_EQ(readAll(a), "xyz");
    EXPECT_TRUE(MakeFile(a.c_str(), true));
    EXPECT_EQ(readAll(a), "");
}

TEST(FileUtil, DirectoryTreesAreCreatedRolledBackAndRemoved)
{
    TempTree tree;
    const std::string deep = tree.path("a/b\\c/");
    ASSERT_TRUE(DirectoryCreateTree(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(tree.path("a/b/c")));
    EXPECT_TRUE(EnsureDirectory(deep.c_str()));
    EXPECT_TRUE(DirectoryCreate(tree.path("a/").c_str()));
    EXPECT_FALSE(DirectoryCreate(""));

    // The third new level is too long: the first level made is removed again.
    const std::string failing = tree.path("x/y/") + std::string(260, 'z');
    EXPECT_FALSE(DirectoryCreateTree(failing.c_str()));
    EXPECT_FALSE(fs::exists(tree.path("x")));

    // A relative path's first level is made too.
    const std::string before = fs::current_path().string();
    ASSERT_EQ(::chdir(tree.root().c_str()), 0);
    EXPECT_TRUE(DirectoryCreateTree("rel\\one"));
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tree.path("rel/one")));

    tree.file("a/b/f", "1");
    EXPECT_FALSE(DirectoryRemove(tree.path("a").c_str(), false));
    EXPECT_FALSE(IsDirectoryEmpty(tree.wide("a").c_str(), 3, false));
    EXPECT_TRUE(IsDirectoryEmpty(tree.wide("a").c_str(), 2, false));
    EXPECT_FALSE(IsDirectoryEmpty(tree.wide("a").c_str(), 2, true));
    EXPECT_TRUE(DirectoryRemove(tree.path("a").c_str(), true));
    EXPECT_FALSE(fs::exists(tree.path("a")));
}

TEST(FileUtil, TreeRemovalRemovesLinksNotTheirTargets)
{
    TempTree tree;
    tree.dir("outside");
    tree.file("outside/keep", "precious");
    tree.dir("victim/sub");
    tree.file("victim/sub/f");
    ASSERT_EQ(::symlink(tree.path("outside").c_str(), tree.path("victim/dirlink").c_str()), 0);
    ASSERT_EQ(
        ::symlink(tree.path("outside/keep").c_str(), tree.path("victim/sub/filelink").c_str()), 0);
    EXPECT_TRUE(DirectoryRemove(tree.path("victim").c_str(), true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.path("victim"))));
    EXPECT_EQ(readAll(tree.path("outside/keep")), "precious");
}

TEST(FileUtil, MalformedEightBitPathsNameNothing)
{
    TempTree tree;
    tree.file("abc", "keep");
    tree.file("abc\xff", "odd");
    // Conversion stops at the bad byte: the shorter path must not be what is removed.
    EXPECT_FALSE(RemoveFile(tree.path("abc\xff").c_str()));
    EXPECT_EQ(readAll(tree.path("abc")), "keep");
    EXPECT_FALSE(FileExists(tree.path("abc\xff").c_str()));
    EXPECT_TRUE(EntryExists(tree.path("abc").c_str()));
    // Removing the tree removes what is in it, names the library cannot spell included.
    EXPECT_TRUE(DirectoryRemove(tree.root().c_str(), true));
    EXPECT_FALSE(fs::exists(tree.root()));
}

TEST(FileUtil, DirectoryCopyAndAttributesInDirectory)
{
    TempTree tree;
    tree.dir("src/sub");
    tree.file("src/a", "A");
    tree.file("src/sub/b", "B");
    EXPECT_TRUE(
        DirectoryCopy(tree.wide("src").c_str(), tree.wide("dst/deep").c_str(), true, false));
    EXPECT_EQ(readAll(tree.path("dst/deep/a")), "A");
    EXPECT_EQ(readAll(tree.path("dst/deep/sub/b")), "B");
    EXPECT_FALSE(
        DirectoryCopy(tree.wide("src").c_str(), tree.wide("dst/deep").c_str(), true, false));
    EXPECT_TRUE(DirectoryCopy(tree.wide("src").c_str(), tree.wide("flat").c_str(), false, false));
    EXPECT_TRUE(fs::exists(tree.path("flat/a")));
    EXPECT_FALSE(fs::exists(tree.path("flat/sub")));
    EXPECT_FALSE(DirectoryCopy(tree.wide("none").c_str(), tree.wide("x").c_str(), true, true));

    EXPECT_TRUE(
        SetAttributesInDirectory(tree.wide("src").c_str(), AttributeWritable, false, false, false));
    EXPECT_FALSE(IsWritable(tree.path("src/a").c_str()));
    EXPECT_TRUE(IsWritable(tree.path("src/sub").c_str()));
    EXPECT_TRUE(IsWritable(tree.path("src/sub/b").c_str()));
}

TEST(FileUtil, TempFilesAreExclusivePrivateAndBounded)
{
    TempTree tree;
    const std::u16string dir = tree.wide() + u"/";
    const uint64_t seed = 1000000;
    // Every name from the seed down 63 steps is taken: the 64th attempt gets a file.
    for (uint64_t n = seed; n > seed - 63; --n)
        tree.file("pre" + std::to_string(n) + ".x");
    char16_t buffer[kMaxPath];
    ASSERT_TRUE(MakeTempFileFrom(seed, buffer, dir.c_str(), u"pre", u".x", kMaxPath));
    EXPECT_EQ(narrowText(buffer), tree.path("pre" + std::to_string(seed - 63) + ".x"));
    struct stat st;
    ASSERT_EQ(::stat(tree.path("pre" + std::to_string(seed - 63) + ".x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // Now all 64 are taken (one as a planted link): the call fails and creates nothing else.
    tree.file("pre" + std::to_string(seed - 64) + ".x");
    ASSERT_EQ(::unlink(tree.path("pre" + std::to_string(seed) + ".x").c_str()), 0);
    ASSERT_EQ(::symlink(tree.path("target").c_str(),
                        tree.path("pre" + std::to_string(seed) + ".x").c_str()),
              0);
    EXPECT_FALSE(MakeTempFileFrom(seed, buffer, dir.c_str(), u"pre", u".x", kMaxPath));
    EXPECT_FALSE(fs::exists(tree.path("target")));
    EXPECT_FALSE(fs::exists(tree.path("pre" + std::to_string(seed - 65) + ".x")));
    // A name longer than the capacity fails.
    EXPECT_FALSE(MakeTempFileFrom(seed, buffer, dir.c_str(), u"pre", u".x", 8));

    char narrow[kMaxPath];
    ASSERT_TRUE(MakeTempFile(narrow, tree.root().c_str(), nullptr, nullptr, sizeof(narrow)));
    const std::string made = narrow;
    EXPECT_EQ(made.rfind(tree.root() + "\\temp", 0), 0u) << made;
    EXPECT_EQ(made.substr(made.size() - 4), ".tmp");
    EXPECT_TRUE(FileExists(narrow));
}

TEST(FileUtil, TempDirectoryOverrideIsSharedSafely)
{
    TempTree tree;
    char16_t buffer[kMaxPath];
    const uint32_t systemLength = GetTempDirectory(buffer, kMaxPath);
    ASSERT_NE(systemLength, kInvalidLength);
    EXPECT_EQ(buffer[systemLength - 1], u'\\');
    EXPECT_TRUE(DirectoryExists(buffer));

    const std::string wanted = tree.path("t1/t2");
    ASSERT_TRUE(SetTempDirectory(wanted.c_str()));
    EXPECT_TRUE(fs::is_directory(wanted));
    char narrow[kMaxPath];
    EXPECT_EQ(GetTempDirectory(narrow, sizeof(narrow)), wanted.size() + 1);
    EXPECT_EQ(std::string(narrow), wanted + "\\");
    EXPECT_FALSE(SetTempDirectory(std::string(256, 'x').c_str()));

    // Readers see one whole override or the other while writers replace it.
    const std::string other = tree.path("o");
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                SetTempDirectory((i % 2 ? wanted : other).c_str());
        });
    bool torn = false;
    for (int i = 0; i < 2000; ++i)
    {
        char seen[kMaxPath];
        GetTempDirectory(seen, sizeof(seen));
        const std::string s = seen;
        torn = torn || (s != wanted + "\\" && s != other + "\\");
    }
    writer.join();
    EXPECT_FALSE(torn);
    ASSERT_TRUE(SetTempDirectory(""));
    EXPECT_EQ(GetTempDirectory(buffer, kMaxPath), systemLength);
}

TEST(FileUtil, WorkingDirectoryVolumesAndDrives)
{
    TempTree tree;
    char16_t buffer[kMaxPath];
    const std::string before = fs::current_path().string();
    ASSERT_TRUE(SetWorkingDirectory(tree.wide().c_str()));
    const uint32_t length = GetWorkingDirectory(buffer, kMaxPath);
    EXPECT_EQ(narrowText(buffer), "C:" + tree.root() + "\\");
    EXPECT_EQ(length, tree.root().size() + 3);
    EXPECT_TRUE(DirectoryExists(buffer));
    ASSERT_TRUE(SetWorkingDirectory(std::u16string(before.begin(), before.end()).c_str()));

    struct statvfs st;
    ASSERT_EQ(::statvfs("/", &st), 0);
    const uint64_t id = uint64_t(st.f_fsid);
    const uint32_t folded = uint32_t(id ^ (id >> 32));
    char expected[16];
    std::snprintf(expected, sizeof(expected), "%04X-%04X", folded >> 16, folded & 0xFFFF);
    EXPECT_EQ(GetVolumeSerial(u"C:\\", buffer), 10u);
    EXPECT_EQ(narrowText(buffer), expected);
    EXPECT_EQ(GetVolumeSerial(u"C:\\no\\such\\dir", buffer), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_NE(GetFreeSpace(u"C:\\x"), ~uint64_t(0));

    EXPECT_EQ(GetDriveKind(u"C:\\"), DriveFixed);
    EXPECT_EQ(GetDriveKind(u"Q:\\"), DriveUnknown);
    EXPECT_EQ(GetDrives(nullptr, 0), 1u);
    DriveEntry drives[2];
    EXPECT_EQ(GetDrives(drives, 2), 1u);
    EXPECT_EQ(narrowText(drives[0].name), "C:");

    EXPECT_NE(GetSpecialDirectory(1, buffer, true, kMaxPath), kInvalidLength);
    const uint32_t programLength = GetSpecialDirectory(5, buffer, true, kMaxPath);
    ASSERT_NE(programLength, kInvalidLength);
    EXPECT_EQ(buffer[programLength - 1], u'\\');
    EXPECT_EQ(GetSpecialDirectory(16, buffer, false, kMaxPath), kInvalidLength);
    EXPECT_EQ(GetSpecialDirectory(2, buffer, false, kMaxPath), kInvalidLength);
    EXPECT_EQ(GetSpecialDirectory(0, buffer, false, kMaxPath), kInvalidLength);

    // Shell folders live below the home and data directories; the all-users ones are the user's.
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string data = savedData ? savedData : "";
    ::setenv("HOME", tree.root().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(GetSpecialDirectory(10, buffer, false, kMaxPath), kInvalidLength);
    const uint32_t documents = GetSpecialDirectory(11, buffer, true, kMaxPath);
    EXPECT_EQ(narrowText(buffer), "C:" + tree.root() + "/Documents\\");
    EXPECT_EQ(documents, tree.root().size() + 13);
    EXPECT_TRUE(fs::is_directory(tree.path("Documents")));
    EXPECT_NE(GetSpecialDirectory(10, buffer, false, kMaxPath), kInvalidLength);
    EXPECT_NE(GetSpecialDirectory(9, buffer, true, kMaxPath), kInvalidLength);
    EXPECT_EQ(narrowText(buffer), "C:" + tree.root() + "/.local/share\\");
    ::setenv("XDG_DATA_HOME", tree.path("data").c_str(), 1);
    EXPECT_NE(GetSpecialDirectory(14, buffer, true, kMaxPath), kInvalidLength);
    EXPECT_EQ(narrowText(buffer), "C:" + tree.path("data") + "/applications\\");
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    if (savedData)
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(ResolveShellLink(u"C:\\x\\a.LNK", buffer, kMaxPath), 1u);
    EXPECT_EQ(narrowText(buffer), "C:\\x\\a.LNK");
    EXPECT_FALSE(CreateShellLink(u"C:\\a", u"C:\\b.lnk", nullptr, nullptr));
}

} // namespace
