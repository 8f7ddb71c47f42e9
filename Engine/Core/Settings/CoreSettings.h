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
    // Pins of the engine's random generators (Services/Random.h), so a run can be repeated;
    // -1 means not pinned. The session id of tick-seeded generators (-1: the time of day in
    // milliseconds at start-up), the draw of time-seeded generators (-1: the shared time-seeded
    // generator) and the tick of tick-seeded generators (-1: the current game tick).
    int32_t RandomSessionId = -1;
    int32_t RandomTimeSeed = -1;
    int32_t RandomTickSeed = -1;
    // Content comes from the storage server: the language lists are read from the two texts
    // below instead of the localisation folders.
    bool UseStorageServer = false;
    // Language codes separated by ";" (e.g. "en;fr"), or "*" for every language. Static texts
    // until the settings manager owns its text fields.
    const char* AvailableLanguages = "*";
    const char* AvailableAudioLanguages = "*";
};

// The process's "Core" settings.
CoreSettings& coreSettings();

} // namespace km
