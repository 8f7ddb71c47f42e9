// The top-level crash path: the signal handlers of the crash signals lead here, record the
// memory still available and hand the fault to the crash handler.
//
// Entry points: unhandledExceptionReport ("Memory Available" text, then the report) and
// installCrashSignalHandling (SIGSEGV, SIGBUS, SIGILL, SIGFPE on an alternate stack, via
// Platform/System/CrashSignals.h).
#pragma once

#include "Platform/System/CrashSignals.h"

namespace km
{

// Under the application's crash lock: records "Memory Available" ("Physical: NMB. Virtual:
// NMB.") and sends the crash report (once per process).
void unhandledExceptionReport(const Platform::CrashContext* exceptionPointers);

// Installs the crash signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE on an alternate stack)
// that call unhandledExceptionReport; the process then ends with the signal. Threads other than
// the caller need Platform::prepareCrashSignalStack to report a stack overflow.
bool installCrashSignalHandling();
void uninstallCrashSignalHandling();

} // namespace km
