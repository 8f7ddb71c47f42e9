// The pure-virtual entry of the C++ runtime, defined here so that it reaches the installed
// handler. The Itanium C++ ABI names the function that abstract virtual-table slots point to
// __cxa_pure_virtual; a program's own definition takes the place of the runtime library's.
#include "Platform/System/RuntimeHooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Platform
{
namespace
{
std::atomic<PureCallHook> s_pureCallHook{nullptr};
} // namespace

PureCallHook setPureCallHook(PureCallHook hook)
{
    return s_pureCallHook.exchange(hook, std::memory_order_acq_rel);
}

PureCallHook pureCallHook()
{
    return s_pureCallHook.load(std::memory_order_acquire);
}

void exitProcessImmediately(int32_t code)
{
    fflush(nullptr);
    _exit(code);
}

} // namespace Platform

extern "C" [[noreturn]] void __cxa_pure_virtual()
{
    if (Platform::PureCallHook hook = Platform::pureCallHook())
        hook();
    fputs("FATAL: pure virtual function called\n", stderr);
    abort();
}
