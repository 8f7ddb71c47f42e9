#include "Engine/Core/Script/CoreScriptBindings.h"

#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Platform/System/Process.h"

#include <lua.hpp>
#include <tolua++.h>

// Bound functions test every argument before any work and raise only through tolua_error, with
// nothing but plain values in their frames (Lua raises with longjmp).

namespace km
{
namespace
{

const char* const kTypeNames[] = {"km::SettingsManager", "km::Console", "km::Environment",
                                  "km::ClassInfo", "km::System"};

// The global functions of the package, forwarding to the classes.
const char kEmbeddedChunk1[] = R"lua(
function execute(...)
  brindle.Console:execute(...)
end
function applySettings(...)
  brindle.SettingsManager:globalApplySettings(...)
end
function dumpStatistics(...)
  brindle.Database:dumpStatistics(...)
end
)lua";

// tableToString: a table as Lua constructor text. Array items first, then the other number keys,
// then true and false, then the string keys in sorted order; every entry is followed by ", " and
// tables of at most five keys get a blank after "{". The globals ind and pre (normally unset)
// are put before every entry.
const char kEmbeddedChunk2[] = R"lua(
local ipairs, pairs, type, format, sort, insert = ipairs, pairs, type, string.format, table.sort, table.insert
local concat, tostring = table.concat, tostring
local writeTable, writeValue
writeValue = function(value)
  local kind = type(value)
  if kind == "string" then
    return format("%q", value)
  elseif kind == "number" or kind == "boolean" then
    return tostring(value)
  elseif kind == "table" then
    return writeTable(value)
  end
  return format("%q", tostring(value))
end
writeTable = function(t)
  local prefix = (ind or "") .. (pre or "")
  local parts = {}
  local count = 0
  for _ in pairs(t) do
    count = count + 1
  end
  insert(parts, count > 5 and "{" or "{ ")
  local length = 0
  for i, v in ipairs(t) do
    length = i
    insert(parts, prefix .. writeValue(v) .. ", ")
  end
  local strings = {}
  local hasTrue, hasFalse = false, false
  for k, v in pairs(t) do
    local kind = type(k)
    if kind == "number" then
      if not (k >= 1 and k <= length and k % 1 == 0) then
        insert(parts, prefix .. "[" .. tostring(k) .. "] = " .. writeValue(v) .. ", ")
      end
    elseif kind == "string" then
      insert(strings, k)
    elseif kind == "boolean" then
      if k then hasTrue = true else hasFalse = true end
    else
      error("tableToString: cannot write a key of type " .. kind)
    end
  end
  if hasTrue then
    insert(parts, format("%s[true] = ", prefix) .. writeValue(t[true]) .. ", ")
  end
  if hasFalse then
    insert(parts, format("%s[false] = ", prefix) .. writeValue(t[false]) .. ", ")
  end
  sort(strings)
  for _, k in ipairs(strings) do
    insert(parts, prefix .. "[" .. format("%q", k) .. "] = " .. writeValue(t[k]) .. ", ")
  end
  insert(parts, "}")
  return concat(parts)
end
function tableToString(value)
  assert(value)
  if type(value) ~= "table" then
    return tostring(value)
  end
  return writeTable(value)
end
)lua";

int systemSetProcessPriority(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::System", 0, &error) ||
        !tolua_isnumber(state, 2, 0, &error) || !tolua_isnoobj(state, 3, &error))
    {
        tolua_error(state, "#ferror in function 'setProcessPriority'.", &error);
        return 0;
    }
    const auto priority = static_cast<int>(tolua_tonumber(state, 2, 0));
    if (priority >= Platform::ProcessPriority_BelowNormal &&
        priority <= Platform::ProcessPriority_AboveNormal)
        Platform::setProcessPriorityClass(static_cast<Platform::ProcessPriorityClass>(priority));
    return 0;
}

int databaseSetProperty(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::ClassInfo", 0, &error) ||
        !tolua_isstring(state, 2, 0, &error) || !tolua_isstring(state, 3, 0, &error) ||
        !tolua_isstring(state, 4, 0, &error) || !tolua_isboolean(state, 5, 1, &error) ||
        !tolua_isnoobj(state, 6, &error))
        tolua_error(state, "#ferror in function 'setProperty'.", &error);
    return 0;
}

int databaseDumpStatistics(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::ClassInfo", 0, &error) ||
        !tolua_isnoobj(state, 2, &error))
        tolua_error(state, "#ferror in function 'dumpStatistics'.", &error);
    return 0;
}

int consoleExecute(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::Console", 0, &error) ||
        !tolua_isstring(state, 2, 0, &error) || !tolua_isnoobj(state, 3, &error))
    {
        tolua_error(state, "#ferror in function 'execute'.", &error);
        return 0;
    }
    tolua_pushstring(state, "");
    return 1;
}

// The Environment functions: no argument but the class table, one result.
template <const char* (*Query)()> int environmentText(lua_State* state, const char* message)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::Environment", 0, &error) ||
        !tolua_isnoobj(state, 2, &error))
    {
        tolua_error(state, message, &error);
        return 0;
    }
    tolua_pushstring(state, Query());
    return 1;
}

#define KM_ENVIRONMENT_TEXT(name)                                                                  \
    int environment_##name(lua_State* state)                                                       \
    {                                                                                              \
        return environmentText<name>(state, "#ferror in function '" #name "'.");                   \
    }
KM_ENVIRONMENT_TEXT(getBranchIdentifier)
KM_ENVIRONMENT_TEXT(getConfigIdentifier)
KM_ENVIRONMENT_TEXT(getFullHostIdentifier)
KM_ENVIRONMENT_TEXT(getHostIdentifier)
KM_ENVIRONMENT_TEXT(getUserIdentifier)
KM_ENVIRONMENT_TEXT(getApplicationIdentifier)
#undef KM_ENVIRONMENT_TEXT

int environmentProcessorCount(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::Environment", 0, &error) ||
        !tolua_isnoobj(state, 2, &error))
    {
        tolua_error(state, "#ferror in function 'getProcessorCount'.", &error);
        return 0;
    }
    tolua_pushnumber(state, static_cast<lua_Number>(getProcessorCount()));
    return 1;
}

int settingsGlobalApplySettings(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isusertable(state, 1, "km::SettingsManager", 0, &error) ||
        !tolua_isnoobj(state, 2, &error))
    {
        tolua_error(state, "#ferror in function 'globalApplySettings'.", &error);
        return 0;
    }
    // The provider (the script context) is asked outside the settings lock and re-enters this
    // state on this thread through its recursive lock.
    getSettingsManager().applyAll();
    return 0;
}

int currentPlatformName(lua_State* state)
{
    tolua_Error error;
    if (!tolua_isnoobj(state, 1, &error))
    {
        tolua_error(state, "#ferror in function 'getCurrentPlatformName'.", &error);
        return 0;
    }
    const char* name = getPlatformName();
    tolua_pushstring(state, name != nullptr ? name : platformDisplayName(0));
    return 1;
}

void runEmbeddedChunk(lua_State* state, const char* text, size_t length, const char* name)
{
    const int top = lua_gettop(state);
    tolua_dobuffer(state, const_cast<char*>(text), static_cast<unsigned>(length), name);
    lua_settop(state, top);
}

} // namespace

int registerCoreScriptBindings(lua_State* state)
{
    tolua_open(state);
    for (const char* name : kTypeNames)
        tolua_usertype(state, name);
    tolua_module(state, nullptr, 0);
    tolua_beginmodule(state, nullptr);
    tolua_module(state, "brindle", 0);
    tolua_beginmodule(state, "brindle");
    tolua_constant(state, "PriorityLower", 0);
    tolua_constant(state, "PriorityNormal", 1);
    tolua_constant(state, "PriorityHigher", 2);
    tolua_cclass(state, "System", "km::System", "", nullptr);
    tolua_beginmodule(state, "System");
    tolua_function(state, "setProcessPriority", systemSetProcessPriority);
    tolua_endmodule(state);
    tolua_endmodule(state);

    tolua_module(state, "brindle", 0);
    tolua_beginmodule(state, "brindle");
    tolua_cclass(state, "Database", "km::ClassInfo", "", nullptr);
    tolua_beginmodule(state, "Database");
    tolua_function(state, "setProperty", databaseSetProperty);
    tolua_function(state, "dumpStatistics", databaseDumpStatistics);
    tolua_endmodule(state);
    tolua_cclass(state, "Console", "km::Console", "", nullptr);
    tolua_beginmodule(state, "Console");
    tolua_function(state, "execute", consoleExecute);
    tolua_endmodule(state);
    tolua_cclass(state, "Environment", "km::Environment", "", nullptr);
    tolua_beginmodule(state, "Environment");
    tolua_function(state, "getBranchIdentifier", environment_getBranchIdentifier);
    tolua_function(state, "getConfigIdentifier", environment_getConfigIdentifier);
    tolua_function(state, "getFullHostIdentifier", environment_getFullHostIdentifier);
    tolua_function(state, "getHostIdentifier", environment_getHostIdentifier);
    tolua_function(state, "getUserIdentifier", environment_getUserIdentifier);
    tolua_function(state, "getApplicationIdentifier", environment_getApplicationIdentifier);
    tolua_function(state, "getProcessorCount", environmentProcessorCount);
    tolua_endmodule(state);
    tolua_cclass(state, "SettingsManager", "km::SettingsManager", "", nullptr);
    tolua_beginmodule(state, "SettingsManager");
    tolua_function(state, "globalApplySettings", settingsGlobalApplySettings);
    tolua_endmodule(state);
    tolua_function(state, "getCurrentPlatformName", currentPlatformName);
    runEmbeddedChunk(state, kEmbeddedChunk1, sizeof(kEmbeddedChunk1) - 1,
                     "tolua: embedded Lua code 1");
    tolua_endmodule(state);
    runEmbeddedChunk(state, kEmbeddedChunk2, sizeof(kEmbeddedChunk2) - 1,
                     "tolua: embedded Lua code 2");
    tolua_endmodule(state);
    return 1;
}

} // namespace km
