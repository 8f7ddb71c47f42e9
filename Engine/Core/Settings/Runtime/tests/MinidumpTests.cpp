// Dump paths from an injected clock, the native placement and the dump file of this thread.
#include "Engine/Core/Settings/Runtime/Minidump.h"

#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Platform/System/Calendar.h"
#include "Platform/System/RuntimeHooks.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <ucontext.h>
#include <vector>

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

namespace
{

// The dump file's streams by type (the header is 12 bytes, then type, size, bytes).
std::map<uint32_t, std::string> readStreams(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<uint32_t, std::string> streams;
    size_t at = 12;
    while (at + 8 <= body.size())
    {
        uint32_t type = 0, size = 0;
        memcpy(&type, body.data() + at, 4);
        memcpy(&size, body.data() + at + 4, 4);
        at += 8;
        if (at + size > body.size())
            break;
        if (!streams.count(type))
            streams[type] = body.substr(at, size);
        at += size;
    }
    return streams;
}

} // namespace

TEST(Minidump, WriterThreadRecordsTheCallersFault)
{
    const std::string home = ::testing::TempDir() + "minidump-writer";
    ::mkdir(home.c_str(), 0755);
    const char* oldHome = ::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);

    EXPECT_FALSE(writeMinidump(nullptr, nullptr, false));
    EXPECT_FALSE(writeMinidump(nullptr, "/temp/../../out.dmp", false));

    ucontext_t context;
    ASSERT_EQ(getcontext(&context), 0);
    const void* address = reinterpret_cast<const void*>(uintptr_t(0x12345678));
    const MinidumpExceptionPointers pointers{address, &context};
    const std::string file = home + "/Documents/pc/temp/w.dmp";
    ASSERT_TRUE(writeMinidump(&pointers, "/temp/w.dmp", true));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::map<uint32_t, std::string> streams = readStreams(file);
    ASSERT_EQ(streams.count(6u), 1u);
    const std::string& fault = streams[6];
    ASSERT_EQ(fault.size(), 16u);
    uint32_t threadId = 0;
    uint64_t faultAddress = 0;
    memcpy(&threadId, fault.data(), 4);
    memcpy(&faultAddress, fault.data() + 8, 8);
    EXPECT_EQ(threadId, Platform::currentThreadId()); // the caller's, not the writer's
    EXPECT_EQ(faultAddress, 0x12345678u);
    ASSERT_EQ(streams.count(0x4B430001u), 1u);
    EXPECT_EQ(streams[0x4B430001u],
              std::string(reinterpret_cast<const char*>(&context), sizeof(context)));
    String comment;
    formatMinidumpComment(address, comment);
    EXPECT_EQ(streams[10], std::string(comment.c_str(), comment.size() + 1));
    EXPECT_EQ(streams.count(4u), 1u); // the module list

    // No fault given: neither exception nor context stream.
    ASSERT_TRUE(writeMinidump(nullptr, "/temp/w.dmp", false));
    streams = readStreams(file);
    EXPECT_EQ(streams.count(6u), 0u);
    EXPECT_EQ(streams.count(0x4B430001u), 0u);
    EXPECT_EQ(streams.count(10u), 1u);

    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

namespace
{

int s_pureCalls = 0;
void countPureCall()
{
    ++s_pureCalls;
}

// Names of the files in folder starting with prefix.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

} // namespace

TEST(Minidump, PureCallWritesADumpThenHandsOver)
{
    const std::string home = ::testing::TempDir() + "minidump-purecall";
    ::mkdir(home.c_str(), 0755);
    const char* oldHome = ::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::string folder = home + "/Documents/pc/temp";

    const Platform::PureCallHook before = Platform::setPureCallHook(&countPureCall);
    installPureCallDump();
    installPureCallDump(); // a second install must not chain to itself
    s_pureCalls = 0;

    for (const std::string& old : filesStartingWith(folder, "PureFuncCallDump_"))
        ::unlink((folder + "/" + old).c_str());

    // Without "/temp" no dump is written, but the earlier hook still runs. (Another test of
    // this program may have mounted the core folders already.)
    MemoryFileSystem temp(&g_defaultAllocator);
    const bool mountedHere = !getVirtualFileSystem().getFileSystem("/temp");
    if (mountedHere)
    {
        Platform::pureCallHook()();
        EXPECT_EQ(s_pureCalls, 1);
        EXPECT_TRUE(filesStartingWith(folder, "PureFuncCallDump_").empty());
        ASSERT_TRUE(getVirtualFileSystem().mount(&temp, "/temp"));
        s_pureCalls = 0;
    }
    Platform::pureCallHook()();
    if (mountedHere)
        getVirtualFileSystem().unmount("/temp");
    EXPECT_EQ(s_pureCalls, 1);
    const std::vector<std::string> dumps = filesStartingWith(folder, "PureFuncCallDump_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].size(), std::string("PureFuncCallDump_03.05.2026_07.08.09.010.dmp").size());

    Platform::setPureCallHook(before);
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}
