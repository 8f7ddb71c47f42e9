// The crash path of the system layer: handlers for the signals a faulting instruction raises
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE), run on an alternate signal stack so a stack overflow can
// still be reported, and the few queries a crash report needs from inside such a handler.
//
// Invariant: everything a handler may reach here is async-signal-safe - no heap, no stdio, no
// locks; lists are read with plain system calls into stack buffers. One callback is installed
// per process; it runs at most once at a time, and after it the signal takes its default action
// (the process ends with the original signal). Other threads that fault meanwhile wait for it;
// a second fault on the reporting thread itself ends the process with that signal at once.
//
// Entry points: crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) on an alternate stack, one report
// per process, with signal-safe helpers for the crash path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform
{

// What the crash path knows of a fault, taken from the signal and its saved thread context.
struct CrashContext
{
    int32_t signal;         // SIGSEGV, SIGBUS, SIGILL or SIGFPE (0 when made by hand)
    int32_t signalCode;     // the signal's detail code (si_code)
    uint32_t exceptionCode; // the engine's code for it (exceptionCodeOfSignal), or 0
    uintptr_t faultAddress; // the address that faulted (si_addr)
    uintptr_t instructionPointer;
    uintptr_t stackPointer;
    uintptr_t framePointer;
};

// Called on the faulting thread, on its alternate stack when it has one.
using CrashSignalCallback = void (*)(const CrashContext& context, void* user);

// The alternate stack each thread gets; large enough for a crash report with a screenshot.
constexpr size_t kCrashSignalStackSize = 256 * 1024;

// Installs the handlers for the four signals with the callback and gives the calling thread an
// alternate signal stack. A second call replaces the callback (a report already running keeps
// running; one that has finished lets the next fault report again). False when the system
// refuses.
bool installCrashSignalHandlers(CrashSignalCallback callback, void* user);
// Restores the handlers that were in place before the install (the calling thread keeps its
// alternate stack). Meant for tests and shutdown.
void uninstallCrashSignalHandlers();
// Gives the calling thread an alternate signal stack (once; later calls answer true). Threads
// without one cannot report a stack overflow.
bool prepareCrashSignalStack();

// Fills a context for the calling thread at the point of the call (no signal, code 0).
void captureCurrentContext(CrashContext& out);

// The mapping holding the address: [low, high). False when none holds it or the list cannot be
// read. Async-signal-safe.
bool findMappingOfAddress(uintptr_t address, uintptr_t& low, uintptr_t& high);

// The return addresses of the context's thread, starting at the faulting instruction: with the
// unwinder from inside a handler (which steps through the signal frame), else by following the
// frame-pointer chain inside the stack mapping. Answers the number stored (at most max).
// Must be called on the thread the context belongs to.
uint32_t walkCrashStack(const CrashContext& context, uintptr_t* out, uint32_t max);

// Physical memory available and the address space still free for this process, in bytes.
// Async-signal-safe; false when the system cannot say.
bool queryAvailableMemory(uint64_t& physicalBytes, uint64_t& virtualBytes);

// Writes a text to standard error with one system call (for the crash path's own messages).
void writeCrashMessage(const char* text);

} // namespace Platform
