// Runs arbitrary Lua text against the "vfs" library (hostile paths, modes, formats, counts,
// seek offsets, closed and foreign handles) in a fresh state per input, bounded in memory and
// instructions: every call answers or raises a Lua error, never faults.
#include "Engine/Core/Script/VfsLibrary.h"

#include "ScriptFuzzSandbox.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    km::fuzz::Sandbox box;
    lua_State* state = km::fuzz::openSandboxState(box);
    if (state == nullptr)
        return 0;
    km::openVfsLibrary(state);
    lua_settop(state, 0);
    km::fuzz::runSandboxed(state, reinterpret_cast<const char*>(data), size);
    lua_close(state);
    return 0;
}
