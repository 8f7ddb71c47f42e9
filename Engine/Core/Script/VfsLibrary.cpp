#include "Engine/Core/Script/VfsLibrary.h"

#include "Engine/Core/FileSystem/FileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Services/ScriptRefCount.h"
#include "Engine/Core/Stream/Stream.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

// Lua raises errors with longjmp: the functions below keep only plain values in their frames.

namespace km
{
namespace
{

// The full user data of a handle: the open stream, or null once closed.
struct VfsFileHandle
{
    Stream* stream;
};

constexpr size_t kLinePiece = 511;
constexpr uint64_t kReadStep = 512;

VfsFileHandle* toHandle(lua_State* state, int index)
{
    void* data = lua_touserdata(state, index);
    if (data == nullptr || !lua_getmetatable(state, index))
        return nullptr;
    luaL_getmetatable(state, kVfsHandleMetatable);
    const bool matches = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return matches ? static_cast<VfsFileHandle*>(data) : nullptr;
}

VfsFileHandle* checkHandle(lua_State* state)
{
    VfsFileHandle* handle = toHandle(state, 1);
    if (handle == nullptr)
        luaL_argerror(state, 1, "bad zip file");
    return handle;
}

Stream* checkOpenStream(lua_State* state)
{
    VfsFileHandle* handle = checkHandle(state);
    if (handle->stream == nullptr)
        luaL_error(state, "attempt to use a closed zip file");
    return handle->stream;
}

void closeHandle(VfsFileHandle* handle)
{
    delete handle->stream;
    handle->stream = nullptr;
}

// Reads one line without its end ("\n" or "\r\n") and pushes it; false (nothing pushed beyond
// the buffer's result) when no byte was left.
bool readLine(lua_State* state, Stream* stream)
{
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    char piece[kLinePiece];
    size_t used = 0;
    uint64_t total = 0;
    for (;;)
    {
        if (stream->remaining() == 0)
            break;
        char byte = 0;
        // A stream that reports bytes it cannot deliver ends the data rather than looping.
        if (stream->read(&byte, 1) != 0)
            break;
        ++total;
        if (byte == '\n')
        {
            if (used > 0 && piece[used - 1] == '\r')
                --used;
            luaL_addlstring(&buffer, piece, used);
            luaL_pushresult(&buffer);
            return true;
        }
        piece[used++] = byte;
        if (used == kLinePiece)
        {
            luaL_addlstring(&buffer, piece, used);
            used = 0;
        }
    }
    luaL_addlstring(&buffer, piece, used);
    luaL_pushresult(&buffer);
    return total > 0;
}

// Reads up to count bytes and pushes them; false when no byte was left.
bool readCount(lua_State* state, Stream* stream, uint64_t count)
{
    const uint64_t left = stream->remaining();
    if (count > left)
        count = left;
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    uint64_t done = 0;
    while (done < count)
    {
        uint64_t step = count - done;
        if (step > kReadStep)
            step = kReadStep;
        char* room = luaL_prepbuffer(&buffer);
        if (stream->read(room, step) != 0)
            break;
        luaL_addsize(&buffer, static_cast<size_t>(step));
        done += step;
    }
    luaL_pushresult(&buffer);
    return left > 0;
}

int vfsOpen(lua_State* state)
{
    const char* path = luaL_checkstring(state, 1);
    const char* mode = luaL_optstring(state, 2, "r");
    uint32_t flags = BcfSeek;
    for (const char* c = mode; *c != '\0'; ++c)
    {
        if (*c == 'r')
            flags |= BcfRead;
        else if (*c == 'w')
            flags |= BcfRead | BcfWrite;
    }
    auto* handle = static_cast<VfsFileHandle*>(lua_newuserdata(state, sizeof(VfsFileHandle)));
    handle->stream = nullptr;
    luaL_getmetatable(state, kVfsHandleMetatable);
    lua_setmetatable(state, -2);
    handle->stream = getVirtualFileSystem().open(flags, path);
    if (handle->stream != nullptr)
        return 1;
    lua_pushnil(state);
    lua_pushfstring(state, "could not open file `%s'", path);
    return 2;
}

int vfsFiles(lua_State*)
{
    return 0;
}

int vfsLibraryToString(lua_State* state)
{
    lua_pushliteral(state, "Virtual file system");
    return 1;
}

int handleRead(lua_State* state)
{
    Stream* stream = checkOpenStream(state);
    const int formats = lua_gettop(state) - 1;
    if (formats == 0)
    {
        if (!readLine(state, stream))
        {
            lua_pop(state, 1);
            lua_pushnil(state);
        }
        return 1;
    }
    luaL_checkstack(state, formats + 20, "too many arguments");
    const int first = 2;
    bool success = true;
    int index = first;
    for (int left = formats; left > 0 && success; --left, ++index)
    {
        if (lua_type(state, index) == LUA_TNUMBER)
        {
            const lua_Integer count = lua_tointeger(state, index);
            if (count == 0)
            {
                success = stream->remaining() > 0;
                lua_pushliteral(state, "");
            }
            else
            {
                success = readCount(state, stream, static_cast<uint64_t>(count));
            }
            continue;
        }
        const char* format = lua_tostring(state, index);
        luaL_argcheck(state, format != nullptr && format[0] == '*', index, "invalid option");
        switch (format[1])
        {
        case 'l':
            success = readLine(state, stream);
            break;
        case 'a':
            readCount(state, stream, UINT64_MAX);
            success = true;
            break;
        default:
            return luaL_argerror(state, index, "invalid format");
        }
    }
    if (!success)
    {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
    return index - first;
}

int handleWrite(lua_State* state)
{
    Stream* stream = checkOpenStream(state);
    const int top = lua_gettop(state);
    for (int index = 2; index <= top; ++index)
    {
        if (lua_type(state, index) == LUA_TNUMBER)
        {
            char text[128];
            formatNumberText(text, kScriptNumberFormat, lua_tonumber(state, index));
            stream->write(text, std::strlen(text));
        }
        else
        {
            size_t length = 0;
            const char* bytes = luaL_checklstring(state, index, &length);
            stream->write(bytes, length);
        }
    }
    lua_pushboolean(state, 1);
    return 1;
}

int linesIterator(lua_State* state)
{
    auto* handle = static_cast<VfsFileHandle*>(lua_touserdata(state, lua_upvalueindex(2)));
    if (handle == nullptr || handle->stream == nullptr)
        return luaL_error(state, "file is already closed");
    if (readLine(state, handle->stream))
        return 1;
    if (lua_toboolean(state, lua_upvalueindex(3)))
        closeHandle(handle);
    return 0;
}

int handleLines(lua_State* state)
{
    checkOpenStream(state);
    luaL_getmetatable(state, kVfsHandleMetatable);
    lua_pushvalue(state, 1);
    lua_pushboolean(state, 0);
    lua_pushcclosure(state, linesIterator, 3);
    return 1;
}

int handleSeek(lua_State* state)
{
    static const char* const kModes[] = {"set", "cur", "end", nullptr};
    Stream* stream = checkOpenStream(state);
    const auto offset = static_cast<int32_t>(luaL_optinteger(state, 3, 0));
    const int mode = luaL_checkoption(state, 2, "cur", kModes);
    if (mode == 0)
    {
        stream->seek(static_cast<uint64_t>(static_cast<int64_t>(offset)));
    }
    else
    {
        // "cur" counts from the position, "end" from the size; before the start means the start.
        const uint64_t position = stream->tell();
        const uint64_t base = mode == 1 ? position : position + stream->remaining();
        const int64_t target = static_cast<int64_t>(base) + offset;
        stream->seek(target < 0 ? 0 : static_cast<uint64_t>(target));
    }
    lua_pushnumber(state, static_cast<lua_Number>(static_cast<int64_t>(stream->tell())));
    return 1;
}

int handleFlush(lua_State* state)
{
    checkOpenStream(state)->flush();
    return 0;
}

int handleClose(lua_State* state)
{
    checkOpenStream(state);
    closeHandle(checkHandle(state));
    lua_pushboolean(state, 1);
    return 1;
}

int handleCollect(lua_State* state)
{
    VfsFileHandle* handle = checkHandle(state);
    if (handle->stream != nullptr)
        closeHandle(handle);
    return 0;
}

int handleToString(lua_State* state)
{
    VfsFileHandle* handle = checkHandle(state);
    if (handle->stream == nullptr)
        lua_pushliteral(state, "file in VFS (closed)");
    else
        lua_pushfstring(state, "file in VFS (%p)", static_cast<void*>(handle));
    return 1;
}

const luaL_Reg kLibraryFunctions[] = {
    {"open", vfsOpen},
    {"files", vfsFiles},
    {"__tostring", vfsLibraryToString},
    {nullptr, nullptr},
};

const luaL_Reg kHandleFunctions[] = {
    {"read", handleRead},   {"close", handleClose},  {"seek", handleSeek},
    {"lines", handleLines}, {"__gc", handleCollect}, {"__tostring", handleToString},
    {"flush", handleFlush}, {"write", handleWrite},  {nullptr, nullptr},
};

void createMetatable(lua_State* state, const char* name, const luaL_Reg* functions)
{
    luaL_newmetatable(state, name);
    lua_pushvalue(state, -1);
    lua_setfield(state, -2, "__index");
    luaL_register(state, nullptr, functions);
}

} // namespace

int openVfsLibrary(lua_State* state)
{
    createMetatable(state, kVfsFileMetatable, kLibraryFunctions);
    lua_pop(state, 1);
    createMetatable(state, kVfsHandleMetatable, kHandleFunctions);
    lua_pushvalue(state, -1);
    luaL_openlib(state, "vfs", kLibraryFunctions, 1);
    lua_pushliteral(state, "Copyright (C) Kelmor engine team");
    lua_setfield(state, -2, "_COPYRIGHT");
    lua_pushliteral(state, "Reading files in Mrq.Core VFS");
    lua_setfield(state, -2, "_DESCRIPTION");
    lua_pushliteral(state, "VFS 1.0.0");
    lua_setfield(state, -2, "_VERSION");
    return 1;
}

} // namespace km
