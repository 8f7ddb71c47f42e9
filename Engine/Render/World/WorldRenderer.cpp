// The world renderer slot and the "Enlighten" settings' reflection.
#include "Engine/Render/World/WorldRenderer.h"

#include "Engine/Core/Reflection/TypeInfo.h"

namespace km
{

KM_REFLECTION_MODULE(RenderWorld)

KM_CLASS(EnlightenRuntimeSettings, DataContainer, RenderWorld, KM_FIELD(Enable, "Enable"))

WorldRenderer* g_worldRenderer = nullptr;

EnlightenRuntimeSettings* createEnlightenRuntimeSettings()
{
    TypeInfo::initializeAll();
    return static_cast<EnlightenRuntimeSettings*>(
        EnlightenRuntimeSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
}

} // namespace km
