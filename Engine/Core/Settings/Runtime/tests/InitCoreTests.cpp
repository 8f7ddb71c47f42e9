#include "Engine/Core/Settings/Runtime/InitCore.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km
{
namespace
{

std::vector<std::string>& steps()
{
    static std::vector<std::string> s_steps;
    return s_steps;
}

void record(const char* step)
{
    steps().push_back(step);
}

TEST(InitCoreDeathTest, FailedStartupCheckEndsWithCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CommandLine line;
            initCore(line, [](CommandLine&) { return false; });
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(InitCore, StepsInOrderRegisterCoreOnce)
{
    CommandLine::reset();
    CommandLine line;
    setInitCoreTrace(&record);
    int checks = 0;
    static int* s_checks = &checks;
    initCore(line, [](CommandLine&) { return ++*s_checks > 0; });
    EXPECT_EQ(steps(), (std::vector<std::string>{"processorSpeed", "heap", "fileSystems",
                                                 "pureCallHandler", "startupCheck", "reflection",
                                                 "settingsManager", "coreSettings", "random"}));
    EXPECT_EQ(checks, 1);
    initCore(line, [](CommandLine&) { return ++*s_checks > 0; });
    EXPECT_EQ(steps().size(), 9u);
    EXPECT_EQ(checks, 1);
    setInitCoreTrace(nullptr);
    EXPECT_NE(getNativeDataFileSystem(), nullptr);

    struct Default
    {
        const char* name;
        const char* text;
    } defaults[] = {
        {"Core.JobProcessorCount", "-1"},
        {"Core.MaxJobThreadCount", "8"},
        {"Core.RandomTimeSeed", "-1"},
        {"Core.RandomTickSeed", "-1"},
        {"Core.RandomSessionId", "-1"},
        {"Core.TelemetryEnabled", "true"},
        {"Core.TelemetryUser", "TelemetryUser_Unknown"},
        {"Core.BugSubmission", "BugSubmitter_Engine"},
        {"Core.UseStorageServer", "false"},
        {"Core.UseDiskCaching", "false"},
        {"Core.HardwareProfile", "Hardware_Autodetect"},
        {"Core.HardwareCpuBias", "0"},
        {"Core.HardwareGpuBias", "0"},
        {"Core.Ps3RsxMemoryAllocReport", "false"},
        {"Core.Ps3RsxMemoryMapReport", "false"},
        {"Core.CurrentSKU", "Sku_WW"},
        {"Core.IsDigitalDownload", "false"},
        {"Core.LevelLayer", "0"},
        {"Core.Host", "127.0.0.1"},
        {"Core.HostUser", ""},
        {"Core.HostUserDomain", ""},
        {"Core.InitSeed", ""},
        {"Core.TelemetryServer", ""},
        {"Core.BugTrackerServer", "http://bugs.studio.internal:8080/"},
        {"Core.GameConfigurationName", ""},
        {"Core.ProfileDirectoryName", ""},
        {"Core.AvailableLanguages", "*"},
        {"Core.AvailableAudioLanguages", "*"},
    };
    for (const Default& d : defaults)
    {
        String text;
        EXPECT_TRUE(getSettingsManager().getValueText(d.name, text)) << d.name;
        EXPECT_STREQ(text.c_str(), d.text) << d.name;
    }
    const CoreSettings& core = coreSettings();
    EXPECT_STREQ(core.Host, "127.0.0.1");
    EXPECT_STREQ(core.HostUser, "");
    EXPECT_STREQ(core.AvailableLanguages, "*");
    EXPECT_STREQ(core.AvailableAudioLanguages, "*");

    EXPECT_TRUE(getSettingsManager().setValue("core.maxjobthreadcount", "4"));
    EXPECT_EQ(coreSettings().MaxJobThreadCount, 4);
    coreSettings().MaxJobThreadCount = 8;
    CommandLine::reset();
}

} // namespace
} // namespace km
