#include "Engine/Game/Application/AutomatedBenchmark.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

namespace
{

class ScriptedBenchmark final : public AutomatedBenchmark
{
public:
    bool init(const char* text) override
    {
        initText = text;
        return initialises;
    }
    uint32_t nextCommand(String& name) override
    {
        name.assignCString("bench-a");
        return command;
    }
    void benchmarkStarted() override {}
    void frameDisplayed(double) override {}
    void cleanup() override {}
    bool initialises = true;
    uint32_t command = Command_Run;
    std::string initText;
};

} // namespace

TEST(AutomatedBenchmark, RunCommandNamesTheBenchmark)
{
    ScriptedBenchmark benchmark;
    bool mode = false;
    String name;
    startBenchmark(benchmark, "harness-text", mode, name);
    EXPECT_TRUE(mode);
    EXPECT_EQ(benchmark.initText, "harness-text");
    EXPECT_STREQ(name.c_str(), "bench-a");
}

TEST(AutomatedBenchmark, OtherCommandsAreIgnored)
{
    for (uint32_t command = 0; command <= 5; ++command)
    {
        ScriptedBenchmark benchmark;
        benchmark.command = command;
        bool mode = false;
        String name;
        startBenchmark(benchmark, "", mode, name);
        EXPECT_TRUE(mode);
        EXPECT_TRUE(name.empty()) << command;
    }
}

TEST(AutomatedBenchmark, AFailedInitLeavesTheModeOff)
{
    ScriptedBenchmark benchmark;
    benchmark.initialises = false;
    bool mode = false;
    String name;
    startBenchmark(benchmark, "x", mode, name);
    EXPECT_FALSE(mode);
    EXPECT_TRUE(name.empty());

    NullAutomatedBenchmark null;
    startBenchmark(null, "x", mode, name);
    EXPECT_FALSE(mode);
}
