#include "Engine/Core/Script/ScriptLoaders.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/Stream.h"

#include <lua.hpp>

#include <cstring>

// Lua raises errors with longjmp: the functions below keep only plain values in their frames and
// destroy the streams they open before anything can raise.

namespace km
{
namespace
{

constexpr const char* kLoadErrorFormat = "error loading module '%s' from file '%s':\n\t%s";

// Pushes the next ";"-separated template of path (runs of ";" skipped) and answers the text
// after it, or null when none is left.
const char* pushNextTemplate(lua_State* state, const char* path)
{
    while (*path == ';')
        ++path;
    if (*path == '\0')
        return nullptr;
    const char* end = std::strchr(path, ';');
    if (end == nullptr)
        end = path + std::strlen(path);
    lua_pushlstring(state, path, static_cast<size_t>(end - path));
    return end;
}

// The first existing path of the templates in the field of the package table (upvalue 1), left
// on the stack above the message of tried paths; null (message on top) when none exists.
const char* findScriptFile(lua_State* state, const char* name, const char* field)
{
    name = luaL_gsub(state, name, ".", "/");
    lua_getfield(state, lua_upvalueindex(1), field);
    if (lua_type(state, -1) != LUA_TSTRING)
        luaL_error(state, "'package.%s' must be a string", field);
    const char* path = lua_tostring(state, -1);
    lua_pushliteral(state, "");
    while ((path = pushNextTemplate(state, path)) != nullptr)
    {
        const char* fileName = luaL_gsub(state, lua_tostring(state, -1), "?", name);
        lua_remove(state, -2);
        if (getVirtualFileSystem().exists(fileName))
            return fileName;
        lua_pushfstring(state, "\n\tno file '%s'", fileName);
        lua_remove(state, -2);
        lua_concat(state, 2);
    }
    return nullptr;
}

// Loads the stream as one chunk named chunkName and destroys it; answers lua_load's status.
int loadStream(lua_State* state, Stream* stream, const char* chunkName)
{
    ScriptChunkReader reader;
    reader.stream = stream;
    const int status = lua_load(state, readScriptChunk, &reader, chunkName);
    delete stream;
    return status;
}

int loadScriptModule(lua_State* state)
{
    const char* name = luaL_checkstring(state, 1);
    const char* fileName = findScriptFile(state, name, "path");
    if (fileName == nullptr)
        return 1;
    Stream* stream = getVirtualFileSystem().openFile(fileName);
    if (stream == nullptr || loadStream(state, stream, fileName) != 0)
        luaL_error(state, kLoadErrorFormat, lua_tostring(state, 1), fileName,
                   lua_tostring(state, -1));
    return 1;
}

int scriptDofile(lua_State* state)
{
    const char* fileName = luaL_checkstring(state, 1);
    const int height = lua_gettop(state);
    Stream* stream = getVirtualFileSystem().openFile(fileName);
    if (stream == nullptr || loadStream(state, stream, fileName) != 0)
        luaL_error(state, kLoadErrorFormat, fileName, fileName, lua_tostring(state, -1));
    lua_call(state, 0, LUA_MULTRET);
    lua_gc(state, LUA_GCSTEP, 1);
    return lua_gettop(state) - height;
}

} // namespace

const char* readScriptChunk(lua_State*, void* data, size_t* size)
{
    auto* reader = static_cast<ScriptChunkReader*>(data);
    uint64_t count = reader->stream->remaining();
    if (count > ScriptChunkReader::kBufferSize)
        count = ScriptChunkReader::kBufferSize;
    // A failed read ends the chunk rather than handing out stale bytes.
    if (count != 0 && reader->stream->read(reader->buffer, count) != 0)
        count = 0;
    *size = static_cast<size_t>(count);
    return reader->buffer;
}

void installScriptLoaders(lua_State* state)
{
    lua_pushcfunction(state, scriptDofile);
    lua_setglobal(state, "dofile");
    lua_getglobal(state, "package");
    lua_getfield(state, -1, "loaders");
    lua_pushvalue(state, -2);
    lua_pushcclosure(state, loadScriptModule, 1);
    lua_rawseti(state, -2, 1);
    const int length = static_cast<int>(lua_objlen(state, -1));
    for (int index = 2; index <= length; ++index)
    {
        lua_pushnil(state);
        lua_rawseti(state, -2, index);
    }
    lua_pop(state, 2);
}

} // namespace km
