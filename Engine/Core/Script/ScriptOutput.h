// Where the script functions "print" and "ingamePrint" send their text: one process-wide sink
// that receives each finished line (without a line end). The default writes the line and a line
// end to the standard error stream; tests install a sink of their own to capture the text.
#pragma once

#include <cstddef>

struct lua_State;

namespace km
{

using ScriptOutputSink = void (*)(void* user, const char* text, std::size_t length);

// Installs sink (null restores the default) and answers the one it replaced through the outs.
void setScriptOutputSink(ScriptOutputSink sink, void* user, ScriptOutputSink* previous = nullptr,
                         void** previousUser = nullptr);

// The script "print": the tostring texts of every argument, separated by tabs, as one line.
int scriptPrint(lua_State* state);
// The script "ingamePrint": the first argument names the channel and is kept apart; the texts of
// the others are joined without separator after the prefix "LUA: " and written as one line.
int scriptIngamePrint(lua_State* state);

} // namespace km
