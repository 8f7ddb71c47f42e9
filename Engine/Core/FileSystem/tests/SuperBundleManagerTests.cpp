#include "Engine/Core/FileSystem/SuperBundleManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace km
{
namespace
{

TEST(NullSuperBundleManager, KeepsEachNameOnceIgnoringCase)
{
    NullSuperBundleManager manager;
    EXPECT_FALSE(manager.hasSuperBundleName("Win32/Globals"));
    const struct
    {
        const char* name;
        uint32_t countAfter;
    } steps[] = {
        {"Win32/Globals", 1}, {"win32/globals", 1}, {"Win32/Levels/Mp_001", 2}, {"", 2},
        {nullptr, 2},         {"WIN32/GLOBALS", 2},
    };
    for (const auto& step : steps)
    {
        manager.registerSuperBundleName(step.name);
        EXPECT_EQ(manager.superBundleNameCount(), step.countAfter)
            << (step.name ? step.name : "(null)");
    }
    EXPECT_TRUE(manager.hasSuperBundleName("WIN32/GLOBALS"));
    EXPECT_TRUE(manager.hasSuperBundleName("win32/levels/mp_001"));
    EXPECT_FALSE(manager.hasSuperBundleName("Win32/Globals2"));
    EXPECT_FALSE(manager.hasSuperBundleName(nullptr));
}

TEST(NullSuperBundleManager, NamesFromManyThreads)
{
    NullSuperBundleManager manager;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&manager]
            {
                for (int i = 0; i < 50; ++i)
                    manager.registerSuperBundleName(i % 2 ? "Chunks0" : "chunks1");
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager.superBundleNameCount(), 2u);
}

} // namespace
} // namespace km
