#include "Engine/Core/Settings/Runtime/Environment.h"

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Settings/MachineName.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Platform/System/MachineInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

TEST(Environment, UserAndHostFallbacks)
{
    EXPECT_STREQ(makeUserIdentifier(nullptr), "USERUNKNOWN");
    EXPECT_STREQ(makeUserIdentifier(""), "USERUNKNOWN");
    EXPECT_STREQ(makeUserIdentifier("ada"), "ada");
    EXPECT_STRNE(getUserIdentifier(), "");

    char name[kMachineNameLength + 1];
    makeMachineName(nullptr, name);
    EXPECT_STREQ(name, "WIN32UNKNOWN");
    EXPECT_STREQ(hostIdentifierOf(name), "WIN32UNKNOWN");
    EXPECT_EQ(getHostIdentifier(), hostIdentifierOf(getFullHostIdentifier()));
}

TEST(Environment, HostIdentifierPrefixRule)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Brindle-PC42", "PC42"}, {"BRINDLE-pc", "pc"},         {"brindle-", ""},
        {"brindle", "brindle"},   {"xbrindle-a", "xbrindle-a"}, {"PC42", "PC42"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(hostIdentifierOf(c.first), c.second) << c.first;
}

TEST(Environment, BranchAndConfigurationIdentifiers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"$Id: //k9/pc/Mrq/Code/Engine/x.cpp#1 $", "k9/pc"},
        {"$Id: //dev/main/Code/x.cpp#3 $", "dev/main"},
        {"$Id: //a/b/Mrq/Code/Code/x $", "a/b"},
        {"no depot path", "Unknown"},
        {"$Id: //nothing", "nothing"},
    };
    for (const auto& c : cases)
    {
        char out[64];
        branchIdentifierOf(c.first, out, sizeof(out));
        EXPECT_STREQ(out, c.second) << c.first;
    }
    EXPECT_STREQ(getBranchIdentifier(), "k9/pc");
    EXPECT_STREQ(getConfigIdentifier(), "retail");
}

TEST(Environment, ApplicationIdentifierFromPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/game/Kelmor_retail.exe", "Kelmor"},
        {"C:\\bin\\Kelmor.Win32.exe", "Game"},
        {"/x/Tool.Editor_d.exe", "Editor"},
        {"/x/Tool.Editor_d", "Tool"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
    {
        char out[64];
        applicationIdentifierOf(c.first, out, sizeof(out));
        EXPECT_STREQ(out, c.second) << c.first;
    }
    setApplicationName("Game");
    EXPECT_STREQ(getApplicationIdentifier(), "Game");
    setApplicationName(nullptr);
}

TEST(Environment, SystemErrorTexts)
{
    EXPECT_STREQ(SystemErrorText(2).result(), std::strerror(2));
    EXPECT_STREQ(SystemErrorText(2102).result(), "The workstation driver is not installed.");
    SystemErrorText unknown(2999);
    EXPECT_STREQ(unknown.result(), "");
    EXPECT_STREQ(unknown.text, "errorCode = 2999");
    EXPECT_STREQ(SystemErrorText(4000000000u).text, "errorCode = 4000000000");
}

int g_main;
int g_input;
void* g_foreground = nullptr;

TEST(Environment, ForegroundAndInputWindows)
{
    setForegroundWindowQuery([] { return g_foreground; });
    setMainWindow(&g_main);
    g_foreground = &g_main;
    setFocusCheck(false);
    EXPECT_FALSE(isApplicationInForeground());
    setFocusCheck(true);
    EXPECT_TRUE(isApplicationInForeground());
    setInputWindow(&g_input);
    EXPECT_FALSE(isApplicationInForeground());
    g_foreground = &g_input;
    EXPECT_TRUE(isApplicationInForeground());

    CommandLine::reset();
    CommandLine plain;
    EXPECT_EQ(getInputTargetWindow(), &g_main);
    CommandLine::append("-useNonExclusiveInput");
    EXPECT_EQ(getInputTargetWindow(), &g_input);
    CommandLine::reset();
    setFocusCheck(false);
    setInputWindow(nullptr);
    setMainWindow(nullptr);
    setForegroundWindowQuery(nullptr);
}

// The caches are filled once whichever thread asks first (run under the thread sanitizer).
TEST(Environment, CachesFillOnceAcrossThreads)
{
    std::vector<std::thread> threads;
    std::vector<const void*> seen(8 * 5);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&seen, t]
            {
                seen[size_t(t) * 5 + 0] = getUserIdentifier();
                seen[size_t(t) * 5 + 1] = getHostIdentifier();
                seen[size_t(t) * 5 + 2] = getBranchIdentifier();
                seen[size_t(t) * 5 + 3] = getApplicationIdentifier();
                seen[size_t(t) * 5 + 4] = &getSettingsManager();
            });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < 8; ++t)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(seen[size_t(t) * 5 + size_t(i)], seen[size_t(i)]);
}

TEST(Environment, MachineQueries)
{
    EXPECT_EQ(Platform::parseCpuInfoMhz("processor\t: 0\ncpu MHz\t\t: 2899.6\n"), 2900u);
    EXPECT_EQ(Platform::parseCpuInfoMhz("processor\t: 0\n"), 0u);
    readProcessorSpeed();
    EXPECT_EQ(getProcessorFrequency(), uint64_t(getProcessorSpeed()) * 1000000u);
    EXPECT_GE(getProcessorCount(), 1u);
    uint32_t total = 0;
    uint32_t available = 0;
    getPhysicalMemory(total, available);
    EXPECT_GT(total, 0u);
    String folder;
    appendModuleFolder(folder, '\\');
    EXPECT_EQ(folder.c_str()[folder.size() - 1], '\\');
    EXPECT_EQ(std::strchr(folder.c_str(), '/'), nullptr);
}

} // namespace
} // namespace km
