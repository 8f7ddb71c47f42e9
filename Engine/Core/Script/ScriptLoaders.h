// Module loading over the virtual file system: "require" searches the templates of
// package.path among virtual paths ("." in a module name becomes "/") and "dofile" runs a
// virtual-file-system file. After installation the search list holds only this loader: the
// preload table and native-code modules are no longer searched.
#pragma once

#include <cstddef>

struct lua_State;

namespace km
{

class Stream;

// The state Lua's chunk loader reads a stream through.
struct ScriptChunkReader
{
    static constexpr unsigned kBufferSize = 4096;
    Stream* stream;
    char buffer[kBufferSize];
};

// The chunk reader handed to lua_load with a ScriptChunkReader.
const char* readScriptChunk(lua_State* state, void* reader, std::size_t* size);

// Replaces the global "dofile" and makes the virtual-file-system loader the only entry of
// package.loaders. Needs the package library open; leaves the stack as it was.
void installScriptLoaders(lua_State* state);

} // namespace km
