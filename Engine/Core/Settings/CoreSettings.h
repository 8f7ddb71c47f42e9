// The settings of the "Core" group. Set from the command line, the console and scripts once
// the settings manager exists; for now the fields carry their defaults.
#pragma once

#include <cstdint>

namespace km
{

struct CoreSettings
{
    // Above 0: the number of processors used to size the job scheduler.
    int32_t JobProcessorCount = -1;
    // Caps the processor count used to size the job scheduler.
    int32_t MaxJobThreadCount = 8;
    // Seeds of the object-identifier generator; -1 draws them from the system.
    int32_t RandomSessionId = -1;
    int32_t RandomTimeSeed = -1;
    int32_t RandomTickSeed = -1;
};

// The process's "Core" settings.
CoreSettings& coreSettings();

} // namespace km
