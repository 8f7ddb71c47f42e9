// The automated benchmark mode: an outside benchmark harness starts the game with the option
// "openautomate", hands it the name of a time demo to run and is told the displayed frames.
// The harness is reached through AutomatedBenchmark; NullAutomatedBenchmark stands in where no
// harness is linked (it never initialises, so the mode stays off).
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class AutomatedBenchmark
{
public:
    // The harness's commands; only Run carries a benchmark name.
    enum Command : uint32_t
    {
        Command_Invalid = 0,
        Command_Exit = 1,
        Command_RunApplication = 2,
        Command_GetAllOptions = 3,
        Command_GetCurrentOptions = 4,
        Command_SetOptions = 5,
        Command_Run = 6,
    };

    virtual ~AutomatedBenchmark() = default;
    // Initialises the harness with the option's text; false leaves the mode off.
    virtual bool init(const char* text) = 0;
    // The next command; for Command_Run the benchmark's name goes to name.
    virtual uint32_t nextCommand(String& name) = 0;
    virtual void benchmarkStarted() = 0;
    virtual void frameDisplayed(double seconds) = 0;
    virtual void cleanup() = 0;
};

class NullAutomatedBenchmark final : public AutomatedBenchmark
{
public:
    bool init(const char*) override { return false; }
    uint32_t nextCommand(String&) override { return Command_Invalid; }
    void benchmarkStarted() override {}
    void frameDisplayed(double) override {}
    void cleanup() override {}
};

// The benchmark start-up: initialises the harness with the option's text, sets benchmarkMode,
// and answers the name of a run command in name (left empty for any other command). Nothing
// changes when the harness does not initialise.
void startBenchmark(AutomatedBenchmark& benchmark, const char* optionText, bool& benchmarkMode,
                    String& name);

} // namespace km
