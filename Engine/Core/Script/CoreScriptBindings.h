// The script package "brindle", in the form of the tolua++ binding generator: the priority
// constants, the classes System, Database, Console, Environment and SettingsManager (all of
// their functions static: they take the class table first), the free function
// getCurrentPlatformName, and the global functions of the two embedded chunks (execute,
// applySettings, dumpStatistics and tableToString).
#pragma once

struct lua_State;

namespace km
{

// Opens tolua++ and the package in state; answers 1. Opening it again registers the same names.
int registerCoreScriptBindings(lua_State* state);

} // namespace km
