// The script library "vfs": files of the virtual file system for Lua, with handles shaped like
// Lua's own file handles (read with "*l", "*a" and counts, write, lines, seek, flush, close).
// Every path is a virtual path of the global virtual file system; nothing of Lua's io library is
// used. The library is registered as a global table that "require" also finds.
#pragma once

struct lua_State;

namespace km
{

// Registry metatable of the (unused) library object and of open file handles.
inline constexpr const char* kVfsFileMetatable = "vfsFile";
inline constexpr const char* kVfsHandleMetatable = "vfsInternalFile";

// Creates the two metatables and the global library "vfs" with its information fields; leaves
// the handle metatable and the library table on the stack and answers 1.
int openVfsLibrary(lua_State* state);

} // namespace km
