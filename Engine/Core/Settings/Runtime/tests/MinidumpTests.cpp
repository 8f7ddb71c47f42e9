// Dump paths from an injected clock, the native placement and the dump file of this thread.
#include "Engine/Core/Settings/Runtime/Minidump.h"

#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Platform/System/Calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace km;

namespace
{

uint64_t march5()
{
    Platform::SystemTime t{2026, 3, 0, 5, 7, 8, 9, 10};
    Platform::FileTime f{};
    EXPECT_TRUE(Platform::systemTimeToFileTime(t, f));
    return (uint64_t(f.highDateTime) << 32) | f.lowDateTime;
}

} // namespace

TEST(Minidump, PathFromClockOnlyWithTempMount)
{
    VirtualFileSystem vfs(&g_defaultAllocator);
    String path("unchanged");
    EXPECT_FALSE(makeDumpPath("GameStall", vfs, path, &march5));
    EXPECT_STREQ(path.c_str(), "unchanged");
    MemoryFileSystem temp(&g_defaultAllocator);
    ASSERT_TRUE(vfs.mount(&temp, "/temp"));
    ASSERT_TRUE(makeDumpPath("GameStall", vfs, path, &march5));
    EXPECT_STREQ(path.c_str(), "/temp/GameStall_03.05.2026_07.08.09.010.dmp");
    // Each caller has its own buffer.
    String other;
    ASSERT_TRUE(makeDumpPath("PureFuncCallDump", vfs, other, &march5));
    EXPECT_STREQ(path.c_str(), "/temp/GameStall_03.05.2026_07.08.09.010.dmp");
    EXPECT_STREQ(other.c_str(), "/temp/PureFuncCallDump_03.05.2026_07.08.09.010.dmp");
    vfs.unmount("/temp");
}

TEST(Minidump, CommentText)
{
    setMinidumpComment("level=track01\n");
    String text;
    formatMinidumpComment(reinterpret_cast<const void*>(uintptr_t(0x1234)), text);
    const std::string s = text.c_str();
    EXPECT_EQ(s.rfind("Kelmor MiniDump. Address: ", 0), 0u);
    EXPECT_NE(s.find("1234 (In Windbg type: .ecxr)\r\nlevel=track01\n[EOF]"), std::string::npos);
    setMinidumpComment(nullptr);
}

TEST(Minidump, PrivateFileAndFullOnlyOnOptIn)
{
    const std::string home = ::testing::TempDir() + "minidump-home";
    ::mkdir(home.c_str(), 0755);
    const char* oldHome = ::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);

    String native;
    EXPECT_FALSE(minidumpNativePath("/temp/../../escape.dmp", native));
    ASSERT_TRUE(minidumpNativePath("/temp\\x.dmp", native));
    EXPECT_EQ(std::string(native.c_str()), home + "/Documents/pc/temp/x.dmp");

    auto readType = [](const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        char header[12] = {};
        in.read(header, sizeof(header));
        uint32_t type = 0;
        memcpy(&type, header + 8, 4);
        EXPECT_EQ(std::string(header, 4), "KMDP");
        return type;
    };
    const std::string file = home + "/Documents/pc/temp/a.dmp";
    ASSERT_TRUE(writeMinidumpHere("/temp/a.dmp", true));
    EXPECT_EQ(readType(file), kMinidumpWithProcessData); // no opt-in: not a full dump
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((home + "/Documents/pc/temp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    setFullMinidumpsAllowed(true);
    ASSERT_TRUE(writeMinidumpHere("/temp/a.dmp", true));
    EXPECT_EQ(readType(file), kMinidumpFullMemory);
    setFullMinidumpsAllowed(false);
    std::ifstream in(file, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(body.find("Kelmor MiniDump. Address: "), std::string::npos);
    EXPECT_NE(body.find("[EOF]"), std::string::npos);

    EXPECT_FALSE(setDataBreakpoint(&st, 1, 3, 1));
    EXPECT_FALSE(clearDataBreakpointInOtherThreads(&st));
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}
