// A fresh framework per test: registered "Heap" type, a private log folder, fatal handlers that
// record what they are given, and callbacks cleared afterwards.
#pragma once

#include "FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace km::test
{

struct FatalRecord
{
    int outOfMemory = 0;
    int trackerOutOfMemory = 0;
    int corruption = 0;
    int invalidRelease = 0;
    std::string lastText;
    std::string lastCategory;
    std::string lastName;
    size_t lastSize = 0;
};

inline FatalRecord g_fatal;

inline void recordOutOfMemory(const OutOfMemoryInfo* info)
{
    ++g_fatal.outOfMemory;
    g_fatal.lastCategory = info->categoryName ? info->categoryName : "";
    g_fatal.lastName = info->name ? info->name : "";
    g_fatal.lastSize = info->size;
}
inline void recordTrackerOutOfMemory(const OutOfMemoryInfo* info)
{
    ++g_fatal.trackerOutOfMemory;
    g_fatal.lastCategory = info->categoryName ? info->categoryName : "";
    g_fatal.lastName = info->name ? info->name : "";
    g_fatal.lastSize = info->size;
}
inline void recordCorruption(const FatalTextInfo* info)
{
    ++g_fatal.corruption;
    g_fatal.lastText = info->text;
}
inline void recordInvalidRelease(const FatalTextInfo* info)
{
    ++g_fatal.invalidRelease;
    g_fatal.lastText = info->text;
}

inline const std::string& testFolder()
{
    // Kept in the environment so that a re-executed death-test child writes where its parent looks.
    static std::string s_folder = []
    {
        if (const char* inherited = getenv("KM_MEMFW_TEST_FOLDER"))
            return std::string(inherited);
        char pattern[] = "/tmp/km_memfw_XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string folder = made ? made : "/tmp";
        setenv("KM_MEMFW_TEST_FOLDER", folder.c_str(), 1);
        setenv("KM_MEMFW_TEST_FOLDER_OWNER", std::to_string(getpid()).c_str(), 1);
        return folder;
    }();
    return s_folder;
}

// Removes the temporary folder when the process that made it ends its tests.
class TestFolderCleanup : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const char* owner = getenv("KM_MEMFW_TEST_FOLDER_OWNER");
        if (owner && std::to_string(getpid()) == owner)
        {
            std::error_code ignored;
            std::filesystem::remove_all(testFolder(), ignored);
        }
    }
};
inline ::testing::Environment* const g_testFolderCleanup =
    ::testing::AddGlobalTestEnvironment(new TestFolderCleanup);

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline int appendText(const char* text, size_t length, void* user)
{
    static_cast<std::string*>(user)->append(text, length);
    return int(length);
}

class FrameworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fw = &MemoryFramework::reset();
        fw->setLogFolder(folder().c_str());
        fw->registerAllocatorType("Heap", &createHeapTestAllocator);
        g_fatal = FatalRecord();
        MemoryFramework::setOutOfMemoryHandler(&recordOutOfMemory);
        MemoryFramework::setTrackerOutOfMemoryHandler(&recordTrackerOutOfMemory);
        MemoryFramework::setCorruptionHandler(&recordCorruption);
        MemoryFramework::setInvalidReleaseHandler(&recordInvalidRelease);
    }
    void TearDown() override
    {
        fw->shutdown();
        fw->setAllocationCallback(nullptr);
        fw->setReleaseCallback(nullptr);
        fw->setShrinkCallback(nullptr);
        fw->setOverBudgetCallback(nullptr);
        MemoryFramework::setOutOfMemoryHandler(nullptr);
        MemoryFramework::setTrackerOutOfMemoryHandler(nullptr);
        MemoryFramework::setCorruptionHandler(nullptr);
        MemoryFramework::setInvalidReleaseHandler(nullptr);
        MemoryFramework::reset();
    }

    // A per-test folder inside the binary's temporary folder.
    std::string folder()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string path = testFolder() + "/" + info->test_suite_name() + "." + info->name();
        mkdir(path.c_str(), 0700);
        return path;
    }

    // Configures with the checked reader; the test fails on an error.
    void configure(const std::string& text)
    {
        char error[1024];
        ASSERT_TRUE(
            fw->parseConfigChecked(text.c_str(), text.size(), nullptr, error, sizeof(error)))
            << error;
    }
    std::string configError(const std::string& text, const KeyValueBlock* values = nullptr)
    {
        char error[1024];
        EXPECT_FALSE(
            fw->parseConfigChecked(text.c_str(), text.size(), values, error, sizeof(error)));
        return error;
    }

    MemoryFramework* fw = nullptr;
};

} // namespace km::test
