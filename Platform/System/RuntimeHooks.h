// Hooks into the C++ runtime and the process: the handler of a call to a pure virtual function
// (the runtime's pure-virtual entry calls it; without one the process aborts) and the immediate
// end of the process (no static destructors, no exit handlers: other threads may still be
// running code that those would tear away).
#pragma once

#include <cstdint>

namespace Platform
{

using PureCallHook = void (*)();

// Installs the handler; answers the previous one. The handler must not return (if it does, the
// process aborts).
PureCallHook setPureCallHook(PureCallHook hook);
PureCallHook pureCallHook();

// Ends the process at once with the code.
[[noreturn]] void exitProcessImmediately(int32_t code);

} // namespace Platform
