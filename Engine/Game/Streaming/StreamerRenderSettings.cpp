#include "Engine/Game/Streaming/StreamerRenderSettings.h"

namespace km
{

KM_CLASS(StreamerRenderSettings, DataContainer, GameStreaming,
         KM_FIELD(LoadGridMultiplier, "LoadGridMultiplier") KM_FIELD(LodToDisplay, "LodToDisplay")
             KM_FIELD(MemMetrics, "MemMetrics") KM_FIELD(LoadGridAlpha, "LoadGridAlpha")
                 KM_FIELD(ShowGameStreamerPosition, "ShowGameStreamerPosition")
                     KM_FIELD(ShowGameStreamerSectionStates, "ShowGameStreamerSectionStates")
                         KM_FIELD(ShowStreamerData, "ShowStreamerData")
                             KM_FIELD(ShowStreamerGrid, "ShowStreamerGrid"))

KM_REFLECTION_MODULE(GameStreaming)

} // namespace km
