// Command-line arguments (the input split at zero bytes) become the commandLine chunk, which runs
// in a bare Lua 5.1 state: the chunk must load and run, commandLine must hold exactly the entries
// the arguments give (every [i] equal to its argument byte for byte, every option's lower-case
// name its value or true, later names winning), and no other global may change.
#include "Engine/Game/Application/StartupScript.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
// Keys: "#<index>" for indexed entries, "$<name>" for named ones; values: the text, or "<true>".
std::map<std::string, std::string> expectedEntries(const std::vector<std::string>& arguments)
{
    std::map<std::string, std::string> entries;
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (!argument.empty() && argument[0] == '-')
        {
            std::string name = argument.substr(1);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            const bool hasValue = i + 1 < arguments.size() &&
                                  (arguments[i + 1].empty() || arguments[i + 1][0] != '-');
            entries["$" + name] = hasValue ? arguments[i + 1] : "<true>";
        }
        entries["#" + std::to_string(i)] = argument;
    }
    return entries;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments{"kelmor"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < 64; ++i)
    {
        if (data[i] == 0)
        {
            arguments.push_back(current);
            current.clear();
        }
        else
            current.push_back(static_cast<char>(data[i]));
    }
    if (size > 0)
        arguments.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());

    km::String chunk;
    km::buildCommandLineChunk(static_cast<int32_t>(argv.size()), argv.data(), chunk);

    lua_State* state = luaL_newstate();
    lua_pushinteger(state, 7);
    lua_setglobal(state, "sentinel");
    if (luaL_loadbuffer(state, chunk.c_str(), chunk.size(), "commandLine") != 0 ||
        lua_pcall(state, 0, 0, 0) != 0)
        __builtin_trap();

    // Exactly two globals: the sentinel, unchanged, and commandLine.
    int globals = 0;
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX))
    {
        ++globals;
        lua_pop(state, 1);
    }
    lua_getglobal(state, "sentinel");
    if (globals != 2 || lua_tointeger(state, -1) != 7)
        __builtin_trap();
    lua_pop(state, 1);

    std::map<std::string, std::string> expected = expectedEntries(arguments);
    lua_getglobal(state, "commandLine");
    if (!lua_istable(state, -1))
        __builtin_trap();
    size_t seen = 0;
    lua_pushnil(state);
    while (lua_next(state, -2))
    {
        std::string key;
        if (lua_type(state, -2) == LUA_TNUMBER)
            key = "#" + std::to_string(static_cast<long long>(lua_tointeger(state, -2)));
        else if (lua_type(state, -2) == LUA_TSTRING)
            key = "$" + std::string(lua_tostring(state, -2), lua_objlen(state, -2));
        else
            __builtin_trap();
        std::string value;
        if (lua_type(state, -1) == LUA_TBOOLEAN && lua_toboolean(state, -1))
            value = "<true>";
        else if (lua_type(state, -1) == LUA_TSTRING)
            value.assign(lua_tostring(state, -1), lua_objlen(state, -1));
        else
            __builtin_trap();
        auto found = expected.find(key);
        if (found == expected.end() || found->second != value)
            __builtin_trap();
        ++seen;
        lua_pop(state, 1);
    }
    if (seen != expected.size())
        __builtin_trap();
    lua_close(state);
    return 0;
}
