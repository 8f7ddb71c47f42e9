// The debug-display settings of the streamer. Whoever draws the streamer's debug display reads
// them; they are carried here as the settings partitions give them.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <cstdint>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(GameStreaming)

class StreamerRenderSettings : public DataContainer
{
    KM_REFLECTED_CLASS(StreamerRenderSettings)
public:
    int32_t LoadGridMultiplier = 16;
    int32_t LodToDisplay = -1;
    Array<String> MemMetrics;
    int32_t LoadGridAlpha = 127;
    bool ShowGameStreamerPosition = false;
    bool ShowGameStreamerSectionStates = false;
    bool ShowStreamerData = false;
    bool ShowStreamerGrid = false;
};

} // namespace km
