#include "Engine/Game/Application/AutomatedBenchmark.h"

namespace km
{

void startBenchmark(AutomatedBenchmark& benchmark, const char* optionText, bool& benchmarkMode,
                    String& name)
{
    if (!benchmark.init(optionText ? optionText : ""))
        return;
    benchmarkMode = true;
    String commandName;
    if (benchmark.nextCommand(commandName) == AutomatedBenchmark::Command_Run)
        name = commandName;
}

} // namespace km
