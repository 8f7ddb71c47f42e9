// The unhandled-fault report and the installation of the crash signal handlers.
#include "Engine/Core/Diagnostics/Crash/UnhandledException.h"

#include "Engine/Core/Diagnostics/Crash/CrashHandler.h"
#include "External/Qv/StdC/Format.h"
#include "Platform/System/System.h"

#include <atomic>

namespace km
{

namespace
{
std::atomic_flag s_crashLock = ATOMIC_FLAG_INIT;
// Set while this thread writes a report: a fault inside it must not wait for the lock it holds.
thread_local bool t_reporting = false;

void onCrashSignal(const Platform::CrashContext& context, void*)
{
    unhandledExceptionReport(&context);
}
} // namespace

void unhandledExceptionReport(const Platform::CrashContext* exceptionPointers)
{
    if (t_reporting)
        return; // the report faulted: it cannot finish, so the fault takes its course
    t_reporting = true;
    while (s_crashLock.test_and_set(std::memory_order_acquire))
        Platform::yieldThread();
    uint64_t physical = 0, address = 0;
    Platform::queryAvailableMemory(physical, address);
    char memory[128];
    Qv::Support::FormatToBuffer(memory, sizeof(memory), "Physical: %lluMB. Virtual: %lluMB.",
                                static_cast<unsigned long long>(physical >> 20),
                                static_cast<unsigned long long>(address >> 20));
    CrashHandler& handler = CrashHandler::instance();
    handler.setContextText("Memory Available", memory);
    handler.reportCrash(exceptionPointers,
                        exceptionPointers ? exceptionPointers->exceptionCode : 0);
    s_crashLock.clear(std::memory_order_release);
    t_reporting = false;
}

bool installCrashSignalHandling()
{
    return Platform::installCrashSignalHandlers(onCrashSignal, nullptr);
}

void uninstallCrashSignalHandling()
{
    Platform::uninstallCrashSignalHandlers();
}

} // namespace km
