// The native file layer: transfers, positions, attributes and path resolution.
#include "Platform/System/File.h"
#include "Platform/System/FileReadAt.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

class FileDir
{
public:
    FileDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("km_file_" + std::to_string(Platform::currentProcessId()) + "_" + info->name());
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~FileDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace

TEST(PlatformFile, WriteReadSeekAndStatus)
{
    FileDir dir;
    using namespace Platform;
    const std::string path = dir.file("a.bin");
    FileHandle f =
        fileOpen(path.c_str(), FileAccess_Write | FileAccess_Create | FileAccess_Truncate);
    ASSERT_NE(f, kInvalidFile);
    EXPECT_EQ(fileWrite(f, "0123456789", 10), 10);
    EXPECT_EQ(fileTell(f), 10);
    EXPECT_TRUE(fileFlushToDisk(f));
    FileStatus status{};
    ASSERT_TRUE(fileStatusOf(f, status));
    EXPECT_EQ(status.size, 10u);
    EXPECT_FALSE(status.isDirectory);
    EXPECT_GT(status.lastWriteTime, 116444736000000000ull);
    EXPECT_TRUE(fileClose(f));

    f = fileOpen(path.c_str(), FileAccess_Read);
    ASSERT_NE(f, kInvalidFile);
    char buffer[16] = {};
    EXPECT_EQ(fileSeek(f, 4, FileSeek_Begin), 4);
    EXPECT_EQ(fileRead(f, buffer, 16), 6); // stops at the end
    EXPECT_EQ(std::string(buffer), "456789");
    EXPECT_EQ(fileSeek(f, -3, FileSeek_End), 7);
    EXPECT_EQ(fileSeek(f, 1, FileSeek_Current), 8);
    EXPECT_EQ(fileWrite(f, "x", 1), -1); // read-only handle
    fileClose(f);

    EXPECT_EQ(fileOpen(dir.file("none").c_str(), FileAccess_Read), kInvalidFile);
    EXPECT_EQ(fileOpen(path.c_str(), 0), kInvalidFile);
    EXPECT_TRUE(fileDelete(path.c_str()));
    EXPECT_FALSE(fileStatus(path.c_str(), status));
    EXPECT_EQ(fileRead(kInvalidFile, buffer, 1), -1);
}

TEST(PlatformFile, ResolvesSeparatorsAndCase)
{
    FileDir dir;
    std::filesystem::create_directories(dir.file("Assets/Cars"));
    std::ofstream(dir.file("Assets/Cars/Red.DAT")) << "r";
    char out[4096];
    const std::string mixed = dir.file("assets\\CARS\\red.dat");
    ASSERT_TRUE(Platform::resolveFilePath(mixed.c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), dir.file("Assets/Cars/Red.DAT"));
    // A missing last component keeps its spelling (a file about to be created).
    ASSERT_TRUE(Platform::resolveFilePath(dir.file("ASSETS/New.txt").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), dir.file("Assets/New.txt"));
    ASSERT_TRUE(Platform::resolveFilePath("rel\\path", out, sizeof(out)));
    EXPECT_EQ(std::string(out), "rel/path");
    EXPECT_FALSE(Platform::resolveFilePath(mixed.c_str(), out, 8)); // too small
    Platform::FileStatus status{};
    ASSERT_TRUE(Platform::fileStatus(dir.file("ASSETS").c_str(), status));
    EXPECT_TRUE(status.isDirectory);
    EXPECT_TRUE(Platform::createDirectory(dir.file("assets/cars/blue").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Assets/Cars/blue")));
    // A directory does not open as a file.
    EXPECT_EQ(Platform::fileOpen(dir.file("assets").c_str(), Platform::FileAccess_Read),
              Platform::kInvalidFile);
}

TEST(PlatformFile, ExclusiveCreateSizeAndErrors)
{
    FileDir dir;
    using namespace Platform;
    const std::string path = dir.file("x.bin");
    const uint32_t exclusive = FileAccess_Write | FileAccess_Create | FileAccess_Exclusive;
    FileHandle f = fileOpen(path.c_str(), exclusive);
    ASSERT_NE(f, kInvalidFile);
    EXPECT_EQ(fileOpen(path.c_str(), exclusive), kInvalidFile);
    EXPECT_EQ(fileLastError(), 80u); // the file exists
    EXPECT_EQ(fileWrite(f, "abc", 3), 3);
    EXPECT_TRUE(fileSetSize(f, 10));
    EXPECT_EQ(fileTell(f), 3); // the position does not move
    FileStatus status{};
    ASSERT_TRUE(fileStatusOf(f, status));
    EXPECT_EQ(status.size, 10u);
    EXPECT_TRUE(fileSetSize(f, 1));
    ASSERT_TRUE(fileStatusOf(f, status));
    EXPECT_EQ(status.size, 1u);
    fileClose(f);

    EXPECT_EQ(fileOpen(dir.file("none").c_str(), FileAccess_Read), kInvalidFile);
    EXPECT_EQ(fileLastError(), 2u); // not found
    EXPECT_FALSE(fileSetSize(kInvalidFile, 1));
    EXPECT_EQ(fileLastError(), 6u); // invalid handle

    // The drive prefix stands for the root.
    char out[4096];
    ASSERT_TRUE(resolveFilePath(("C:" + path).c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), path);
    ASSERT_TRUE(resolveFilePath("c:\\tmp", out, sizeof(out)));
    EXPECT_EQ(std::string(out), "/tmp");
}

TEST(PlatformFile, RenameWithoutReplacingTimesAndReadOnly)
{
    FileDir dir;
    using namespace Platform;
    const std::string a = dir.file("a.txt");
    const std::string b = dir.file("b.txt");
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    EXPECT_FALSE(fileRenameNoReplace(a.c_str(), b.c_str())); // the target exists
    EXPECT_EQ(fileLastError(), 80u);
    EXPECT_TRUE(fileRenameNoReplace(a.c_str(), dir.file("c.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(a));

    const uint64_t time = 116444736000000000ull + 1000000000ull * 10000000ull + 1234500;
    ASSERT_TRUE(fileSetLastWriteTime(b.c_str(), time));
    FileStatus status{};
    ASSERT_TRUE(fileStatus(b.c_str(), status));
    EXPECT_EQ(status.lastWriteTime, time);

    // Read-only is the owner write bit alone.
    ASSERT_TRUE(fileSetReadOnly(b.c_str(), true));
    ASSERT_TRUE(fileStatus(b.c_str(), status));
    EXPECT_TRUE(status.isReadOnly);
    std::filesystem::permissions(b, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    ASSERT_TRUE(fileStatus(b.c_str(), status));
    EXPECT_TRUE(status.isReadOnly);
    ASSERT_TRUE(fileSetReadOnly(b.c_str(), false));
    ASSERT_TRUE(fileStatus(b.c_str(), status));
    EXPECT_FALSE(status.isReadOnly);
}

TEST(PlatformFile, PositionedWritesRenameAndDirectories)
{
    FileDir dir;
    using namespace Platform;
    const std::string path = dir.file("w.bin");
    FileHandle f = fileOpen(path.c_str(), FileAccess_Read | FileAccess_Write | FileAccess_Create);
    ASSERT_NE(f, kInvalidFile);
    EXPECT_EQ(fileWriteAt(f, "world", 5, 6), 5);
    EXPECT_EQ(fileWriteAt(f, "hello ", 6, 0), 6);
    EXPECT_EQ(fileTell(f), 0); // positioned transfers leave the position alone
    char text[12] = {};
    EXPECT_EQ(fileReadAt(f, text, 11, 0), 11);
    EXPECT_EQ(std::string(text), "hello world");
    EXPECT_EQ(fileWriteAt(f, "x", 1, -1), -1);
    fileClose(f);

    const std::string renamed = dir.file("Renamed.bin");
    EXPECT_TRUE(fileRename(path.c_str(), renamed.c_str()));
    FileStatus status{};
    EXPECT_TRUE(fileStatus(renamed.c_str(), status));
    EXPECT_FALSE(fileRename(path.c_str(), renamed.c_str()));
    EXPECT_EQ(fileLastError(), 2u);

    EXPECT_TRUE(createDirectory(dir.file("sub").c_str()));
    EXPECT_TRUE(fileRename(renamed.c_str(), dir.file("sub/r.bin").c_str()));
    EXPECT_FALSE(removeDirectory(dir.file("sub").c_str())); // not empty
    EXPECT_TRUE(fileDelete(dir.file("SUB/R.BIN").c_str()));
    EXPECT_TRUE(removeDirectory(dir.file("Sub").c_str()));
    EXPECT_FALSE(fileStatus(dir.file("sub").c_str(), status));
}

TEST(PlatformFile, LinkStatusDoesNotFollowLinks)
{
    FileDir dir;
    std::filesystem::create_directories(dir.file("target"));
    std::filesystem::create_directory_symlink(dir.file("target"), dir.file("link"));
    Platform::FileStatus status{};
    ASSERT_TRUE(Platform::fileStatus(dir.file("link").c_str(), status));
    EXPECT_TRUE(status.isDirectory);
    ASSERT_TRUE(Platform::fileLinkStatus(dir.file("LINK").c_str(), status));
    EXPECT_TRUE(status.isLink);
    EXPECT_FALSE(status.isDirectory);
    ASSERT_TRUE(Platform::fileLinkStatus(dir.file("target").c_str(), status));
    EXPECT_FALSE(status.isLink);
    EXPECT_TRUE(status.isDirectory);
    // Deleting the link removes the link, never what it points to.
    EXPECT_TRUE(Platform::fileDelete(dir.file("link").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("target")));
}
