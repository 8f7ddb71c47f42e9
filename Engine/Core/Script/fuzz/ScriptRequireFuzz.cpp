// Feeds crafted package.path values and module names to "require" over the virtual file system
// (empty and doubled templates, many "?", dots, separators, any bytes) in a fresh state per
// input: the first line is the path, the rest the module name. Every input answers a module or
// a Lua error, never a fault.
#include "Engine/Core/Script/ScriptLoaders.h"

#include "ScriptFuzzSandbox.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    km::fuzz::Sandbox box;
    lua_State* state = km::fuzz::openSandboxState(box);
    if (state == nullptr)
        return 0;
    lua_pushcfunction(state, luaopen_package);
    lua_call(state, 0, 0);
    km::installScriptLoaders(state);
    const char* text = reinterpret_cast<const char*>(data);
    const auto* newline = static_cast<const char*>(std::memchr(text, '\n', size));
    const size_t pathLength = newline != nullptr ? static_cast<size_t>(newline - text) : size;
    const size_t nameStart = newline != nullptr ? pathLength + 1 : size;
    lua_getglobal(state, "package");
    lua_pushlstring(state, text, pathLength);
    lua_setfield(state, -2, "path");
    lua_settop(state, 0);
    lua_getglobal(state, "require");
    lua_pushlstring(state, text + nameStart, size - nameStart);
    lua_pcall(state, 1, 1, 0);
    lua_close(state);
    return 0;
}
