// Shared helpers of the script tests: a memory file system mounted in the global virtual file
// system, file contents by virtual path, and running Lua text to a list of result texts.
#pragma once

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Stream.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace km::test
{

class MountedMemory
{
public:
    explicit MountedMemory(const char* path)
        : m_fs(&g_defaultAllocator), m_mount(getVirtualFileSystem(), path, &m_fs), m_path(path)
    {
    }
    void put(const std::string& name, const std::string& bytes)
    {
        std::unique_ptr<Stream> s(getVirtualFileSystem().open(kBcfWriteFile | BcfUncached,
                                                              (m_path + "/" + name).c_str()));
        ASSERT_TRUE(s) << name;
        ASSERT_EQ(s->write(bytes.data(), bytes.size()), 0);
    }
    std::string get(const std::string& name)
    {
        std::unique_ptr<Stream> s(getVirtualFileSystem().openFile((m_path + "/" + name).c_str()));
        if (!s)
            return "<missing>";
        std::string out(s->remaining(), '\0');
        s->read(out.data(), out.size());
        return out;
    }

private:
    MemoryFileSystem m_fs;
    ScopedMount m_mount;
    std::string m_path;
};

// Every value as text: strings as they are, nil as "nil", others through tostring.
inline std::vector<std::string> valuesOf(lua_State* state, int from)
{
    std::vector<std::string> out;
    for (int i = from; i <= lua_gettop(state); ++i)
    {
        if (lua_type(state, i) == LUA_TSTRING)
        {
            size_t n = 0;
            const char* s = lua_tolstring(state, i, &n);
            out.emplace_back(s, n);
            continue;
        }
        lua_getglobal(state, "tostring");
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        out.emplace_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    return out;
}

// Runs code; on success the values it returned, on failure one entry "error: <message>".
inline std::vector<std::string> run(lua_State* state, const std::string& code)
{
    const int base = lua_gettop(state);
    if (luaL_loadbuffer(state, code.data(), code.size(), "=test") != 0 ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != 0)
    {
        std::string message = std::string("error: ") + lua_tostring(state, -1);
        lua_settop(state, base);
        return {message};
    }
    std::vector<std::string> out = valuesOf(state, base + 1);
    lua_settop(state, base);
    return out;
}

using Values = std::vector<std::string>;

} // namespace km::test
