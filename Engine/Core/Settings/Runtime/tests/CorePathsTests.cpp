#include "Engine/Core/Settings/Runtime/CorePaths.h"

#include "Engine/Core/FileSystem/NativeFileSystem.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Services/PlatformServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

// A temporary native folder mounted at "/t" of a private virtual file system.
class PathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("km_paths_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        native = new NativeFileSystem(root.string().c_str());
        vfs = new VirtualFileSystem(&g_defaultAllocator, "/data");
        ASSERT_TRUE(vfs->mount(native, "/t"));
    }
    void TearDown() override
    {
        vfs->unmount("/t");
        delete vfs;
        delete native;
        std::filesystem::remove_all(root);
    }
    void touch(const std::string& relative)
    {
        std::filesystem::path path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    std::filesystem::path root;
    NativeFileSystem* native = nullptr;
    VirtualFileSystem* vfs = nullptr;
};

TEST_F(PathsTest, UniqueFileNames)
{
    touch("shot.png");
    touch("log7.txt");
    touch("log8.txt");
    touch("dump");
    touch("v2.0.bin");
    const std::pair<const char*, const char*> cases[] = {
        {"/t/shot.png", "/t/shot1.png"}, {"/t/log7.txt", "/t/log9.txt"},
        {"/t/new.txt", "/t/new.txt"},    {"/t/dump", "/t/dump1"},
        {"/t/v2.0.bin", "/t/v2.1.bin"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(makeUniqueFileName(c.first, *vfs).c_str(), c.second) << c.first;
}

std::vector<std::string> expand(VirtualFileSystem& vfs, const char* path)
{
    Array<String> out;
    expandPathPattern(vfs, path, out);
    std::vector<std::string> result;
    for (const String& s : out)
        result.emplace_back(s.c_str());
    return result;
}

TEST_F(PathsTest, ExpandPathPattern)
{
    touch("scripts/a.lua");
    touch("scripts/sub/b.lua");
    touch("scripts/x.lua.bak");
    touch("scripts/C.LUA");
    EXPECT_EQ(
        expand(*vfs, "/t/scripts/**/*.LUA"),
        (std::vector<std::string>{"/t/scripts/a.lua", "/t/scripts/C.LUA", "/t/scripts/sub/b.lua"}));
    EXPECT_EQ(expand(*vfs, "/t/scripts/*.lua"),
              (std::vector<std::string>{"/t/scripts/a.lua", "/t/scripts/C.LUA"}));
    EXPECT_EQ(expand(*vfs, "/t/scripts/?.lua"),
              (std::vector<std::string>{"/t/scripts/a.lua", "/t/scripts/C.LUA"}));
    EXPECT_TRUE(expand(*vfs, "/t/missing/*.lua").empty());
}

TEST(CorePaths, BundlePath)
{
    String absolute;
    makeBundlePath("/chunks/a", absolute);
    EXPECT_STREQ(absolute.c_str(), "/chunks/a");
    String relative;
    makeBundlePath("Levels/MP_001", relative);
    EXPECT_STREQ(relative.c_str(), "/bundles/win32/Levels/MP_001");
    setPlatform(Platform_Xenon);
    String other;
    makeBundlePath("b", other);
    EXPECT_STREQ(other.c_str(), "/bundles/xenon/b");
    setPlatform(Platform_Win32);
}

TEST(CorePaths, DataPathIsAbsoluteWithFinalSeparator)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "km_datapath_rel";
    std::filesystem::create_directories(dir / "Data");
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    String out;
    EXPECT_TRUE(makeDataPath("Data", out));
    std::filesystem::current_path(saved);
    std::string expected = std::filesystem::canonical(dir / "Data").string() + "/";
    EXPECT_STREQ(out.c_str(), expected.c_str());
    EXPECT_FALSE(makeDataPath("/no/such/folder/anywhere", out));
    std::filesystem::remove_all(dir);
}

TEST(CorePaths, ThreadContextIndex)
{
    std::thread(
        []
        {
            EXPECT_EQ(getThreadContextIndex(), 0u);
            {
                ThreadContextScope scope(7);
                EXPECT_EQ(getThreadContextIndex(), 7u);
                {
                    ThreadContextScope inner(9);
                    EXPECT_EQ(getThreadContextIndex(), 9u);
                }
                EXPECT_EQ(getThreadContextIndex(), 7u);
            }
            EXPECT_EQ(getThreadContextIndex(), 0u);
            ThreadContextScope outOfRange(300);
            EXPECT_EQ(getThreadContextIndex(), 0u);
        })
        .join();
}

TEST(CorePaths, CreateAndReleaseThenQuitFlag)
{
    g_quitFlag.store(0);
    createCoreFileSystems();
    ASSERT_NE(getNativeDataFileSystem(), nullptr);
    ASSERT_NE(getNativeRootFileSystem(), nullptr);
    EXPECT_NE(getNativeDataFileSystem(), getNativeRootFileSystem());
    EXPECT_EQ(getNativeDataFileSystem()->referenceCount(), 1);
    releaseCoreFileSystems();
    EXPECT_EQ(getNativeDataFileSystem(), nullptr);
    EXPECT_EQ(getNativeRootFileSystem(), nullptr);
    EXPECT_EQ(g_quitFlag.load(), 1);
    g_quitFlag.store(0);
}

// Records the names it is handed.
class RecordingSuperBundleManager : public SuperBundleManager
{
public:
    void registerSuperBundleName(const char* name) override { names.push_back(name); }
    bool hasSuperBundleName(const char*) override { return false; }
    std::vector<std::string> names;
};

TEST(CorePaths, SuperBundleNamesGoToTheInstalledManager)
{
    SuperBundleManager* standIn = getSuperBundleManager();
    ASSERT_NE(standIn, nullptr);
    registerSuperBundleName("Win32/UI");
    registerSuperBundleName("win32/ui");
    EXPECT_TRUE(standIn->hasSuperBundleName("WIN32/UI"));
    EXPECT_EQ(static_cast<NullSuperBundleManager*>(standIn)->superBundleNameCount(), 1u);

    RecordingSuperBundleManager recording;
    setSuperBundleManager(&recording);
    EXPECT_EQ(getSuperBundleManager(), &recording);
    registerSuperBundleName("Win32/Globals");
    setSuperBundleManager(nullptr);
    EXPECT_EQ(recording.names, std::vector<std::string>{"Win32/Globals"});
    EXPECT_EQ(getSuperBundleManager(), standIn);
    EXPECT_FALSE(standIn->hasSuperBundleName("Win32/Globals"));
}

} // namespace
} // namespace km
