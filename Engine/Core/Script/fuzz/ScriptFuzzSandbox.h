// The sandbox the script fuzz targets run each input in: the global virtual file system reduced
// to one fresh memory file system at "/" holding a few files, and a fresh Lua state per input with
// the base, string, table and math libraries, a memory ceiling and an instruction budget.
#pragma once

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>

namespace km::fuzz
{

inline constexpr size_t kMemoryCeiling = 32u << 20;
inline constexpr int kHookEvery = 1000;
inline constexpr int kHookBudget = 200;

struct Sandbox
{
    size_t used = 0;
    int hooks = 0;
};

inline void* sandboxAllocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    auto* box = static_cast<Sandbox*>(user);
    if (newSize == 0)
    {
        std::free(block);
        box->used -= oldSize;
        return nullptr;
    }
    if (box->used - oldSize + newSize > kMemoryCeiling)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown != nullptr)
        box->used = box->used - oldSize + newSize;
    return grown;
}

inline Sandbox*& currentSandbox()
{
    static Sandbox* box = nullptr;
    return box;
}

inline void budgetHook(lua_State* state, lua_Debug*)
{
    if (++currentSandbox()->hooks > kHookBudget)
        luaL_error(state, "instruction budget spent");
}

// Gives the global virtual file system a fresh memory file system at "/" with a few files, so
// that what one input writes is gone for the next.
inline void prepareFileSystem()
{
    static MemoryFileSystem* memory = nullptr;
    VirtualFileSystem& vfs = getVirtualFileSystem();
    vfs.unmount("/");
    delete memory;
    memory = new MemoryFileSystem(&g_defaultAllocator);
    vfs.mount(memory, "/");
    const char* const files[][2] = {
        {"/data/a.txt", "first\r\nsecond\nthird"},
        {"/data/m/mod.lua", "return {1, 2, 3}"},
        {"/data/bad.lua", "return +"},
        {"/data/empty.txt", ""},
    };
    for (const auto& file : files)
    {
        Stream* s = vfs.open(kBcfWriteFile | BcfUncached, file[0]);
        if (s == nullptr)
            std::abort();
        s->write(file[1], std::strlen(file[1]));
        delete s;
    }
}

// A fresh state with the sandbox's libraries; the caller adds the engine libraries under test.
inline lua_State* openSandboxState(Sandbox& box)
{
    prepareFileSystem();
    currentSandbox() = &box;
    lua_State* state = lua_newstate(sandboxAllocate, &box);
    if (state == nullptr)
        return nullptr;
    const lua_CFunction libraries[] = {luaopen_base, luaopen_string, luaopen_table, luaopen_math};
    for (lua_CFunction open : libraries)
    {
        lua_pushcfunction(state, open);
        lua_call(state, 0, 0);
    }
    lua_sethook(state, budgetHook, LUA_MASKCOUNT, kHookEvery);
    return state;
}

// Runs text as a chunk in protected mode; errors are expected and dropped. Precompiled chunks
// are skipped: Lua 5.1 does not verify bytecode, so they say nothing about the libraries.
inline void runSandboxed(lua_State* state, const char* text, size_t length)
{
    if (length > 0 && text[0] == LUA_SIGNATURE[0])
        return;
    if (luaL_loadbuffer(state, text, length, "=fuzz") == 0)
        lua_pcall(state, 0, 0, 0);
    lua_settop(state, 0);
}

} // namespace km::fuzz
