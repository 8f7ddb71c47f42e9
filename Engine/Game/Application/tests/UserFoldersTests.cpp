#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Game/Application/UserFolders.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace km;

namespace
{

bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

TEST(UserFolders, DocumentsFolderFromTheEnvironment)
{
    const char* savedDocs = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string docs = savedDocs ? savedDocs : "";
    ::setenv("XDG_DOCUMENTS_DIR", "/somewhere/Docs", 1);
    String out;
    ASSERT_TRUE(userDocumentsFolder(out));
    EXPECT_STREQ(out.c_str(), "/somewhere/Docs");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    const char* home = std::getenv("HOME");
    if (home)
    {
        ASSERT_TRUE(userDocumentsFolder(out));
        EXPECT_EQ(std::string(out.c_str()), std::string(home) + "/Documents");
    }
    if (savedDocs)
        ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
}

TEST(UserFolders, NamesNamingMoreThanOneLevelAreRefused)
{
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "../x", "/abs"})
        EXPECT_FALSE(isSafeUserFolderName(name)) << name;
    for (const char* name : {"Kelmor", "a..b", "...", "My Game"})
        EXPECT_TRUE(isSafeUserFolderName(name)) << name;
    EXPECT_FALSE(isSafeUserFolderName(nullptr));
}

TEST(UserFolders, MountsTheProfileAndScreenshots)
{
    test::TempFolder temp;
    const std::string docs = temp.file("Documents"); // created by the mount
    VirtualFileSystem vfs(&g_defaultAllocator);
    {
        UserFolders folders;
        ASSERT_TRUE(folders.mount(vfs, docs.c_str(), "Kelmor"));
        EXPECT_TRUE(isFolder(docs + "/Kelmor"));
        EXPECT_TRUE(isFolder(docs + "/Kelmor/Screenshots"));
        temp.write("Documents/Kelmor/profile.txt", "p");
        temp.write("Documents/Kelmor/Screenshots/shot.png", "s");
        EXPECT_TRUE(vfs.exists("/user/profile/profile.txt"));
        EXPECT_TRUE(vfs.exists("/screenshots/shot.png"));
    }
    // The mounts go with the folders object.
    EXPECT_FALSE(vfs.exists("/user/profile/profile.txt"));
}

TEST(UserFolders, ARefusedNameMountsNothing)
{
    test::TempFolder temp;
    VirtualFileSystem vfs(&g_defaultAllocator);
    UserFolders folders;
    EXPECT_FALSE(folders.mount(vfs, temp.path.c_str(), ".."));
    temp.write("x.txt", "x");
    EXPECT_FALSE(vfs.exists("/user/profile/x.txt"));
    EXPECT_FALSE(isFolder(temp.path + "/Screenshots"));
}
