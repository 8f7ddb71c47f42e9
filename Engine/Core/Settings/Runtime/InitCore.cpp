// The core start-up steps, in their order.
#include "Engine/Core/Settings/Runtime/InitCore.h"
#include "Engine/Core/Settings/Runtime/Minidump.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Services/Random.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <atomic>
#include <mutex>

namespace km
{

namespace
{

std::atomic<void (*)(const char*)> g_trace{nullptr};

void step(const char* name)
{
    if (auto trace = g_trace.load(std::memory_order_acquire))
        trace(name);
}

} // namespace

void setInitCoreTrace(void (*trace)(const char* step))
{
    g_trace.store(trace, std::memory_order_release);
}

void initCore(CommandLine& commandLine, StartupCheck startupCheck)
{
    static std::once_flag s_once;
    std::call_once(s_once,
                   [&]
                   {
                       step("processorSpeed");
                       readProcessorSpeed();
                       step("heap");
                       delete[] new char[1];
                       step("fileSystems");
                       createCoreFileSystems();
                       step("pureCallHandler");
                       installPureCallHandler();
                       installPureCallDump();
                       step("startupCheck");
                       if (startupCheck && !startupCheck(commandLine))
                           exitProcessNow(1);
                       step("reflection");
                       TypeInfo::initializeAll();
                       step("settingsManager");
                       SettingsManager& manager = getSettingsManager();
                       step("coreSettings");
                       manager.registerVariable("Core", &CoreSettings::s_typeInfo, &coreSettings());
                       step("random");
                       initSystemRandom();
                   });
}

} // namespace km
