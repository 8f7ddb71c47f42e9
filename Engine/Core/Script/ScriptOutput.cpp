#include "Engine/Core/Script/ScriptOutput.h"

#include <lua.hpp>

#include <atomic>
#include <cstdio>

namespace km
{
namespace
{

struct OutputTarget
{
    ScriptOutputSink sink;
    void* user;
};

void writeToStandardError(void*, const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stderr);
    std::fputc('\n', stderr);
}

std::atomic<OutputTarget*>& currentTarget()
{
    static OutputTarget standard{writeToStandardError, nullptr};
    static std::atomic<OutputTarget*> target{&standard};
    return target;
}

// Pushes tostring of the argument at index; raises when tostring answers no string.
const char* argumentText(lua_State* state, int tostring, int index, size_t* length)
{
    lua_pushvalue(state, tostring);
    lua_pushvalue(state, index);
    lua_call(state, 1, 1);
    if (lua_type(state, -1) != LUA_TSTRING)
        luaL_error(state, "'tostring' must return a string to 'print'");
    return lua_tolstring(state, -1, length);
}

// Hands the string on top of the stack to the sink and pops it.
void emitTop(lua_State* state)
{
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    OutputTarget* target = currentTarget().load(std::memory_order_acquire);
    target->sink(target->user, text, length);
    lua_pop(state, 1);
}

} // namespace

void setScriptOutputSink(ScriptOutputSink sink, void* user, ScriptOutputSink* previous,
                         void** previousUser)
{
    // Targets live for the process: a sink may still be in use on another thread while replaced.
    static OutputTarget targets[64];
    static std::atomic<unsigned> next{0};
    OutputTarget* old = currentTarget().load(std::memory_order_acquire);
    if (previous != nullptr)
        *previous = old->sink;
    if (previousUser != nullptr)
        *previousUser = old->user;
    OutputTarget& slot = targets[next.fetch_add(1, std::memory_order_relaxed) % 64];
    slot.sink = sink != nullptr ? sink : writeToStandardError;
    slot.user = sink != nullptr ? user : nullptr;
    currentTarget().store(&slot, std::memory_order_release);
}

int scriptPrint(lua_State* state)
{
    const int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    const int tostring = count + 1;
    luaL_Buffer line;
    luaL_buffinit(state, &line);
    for (int index = 1; index <= count; ++index)
    {
        if (index > 1)
            luaL_addchar(&line, '\t');
        size_t length = 0;
        argumentText(state, tostring, index, &length);
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    emitTop(state);
    return 0;
}

int scriptIngamePrint(lua_State* state)
{
    const int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    const int tostring = count + 1;
    // The channel text: checked like every argument, kept apart from the line.
    if (count >= 1)
    {
        size_t length = 0;
        argumentText(state, tostring, 1, &length);
    }
    else
    {
        lua_pushliteral(state, "");
    }
    luaL_Buffer line;
    luaL_buffinit(state, &line);
    luaL_addstring(&line, "LUA: ");
    for (int index = 2; index <= count; ++index)
    {
        size_t length = 0;
        argumentText(state, tostring, index, &length);
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    emitTop(state);
    return 0;
}

} // namespace km
