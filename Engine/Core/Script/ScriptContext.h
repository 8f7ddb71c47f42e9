// The script context: one Lua 5.1 state with the standard libraries (less os.execute, io.popen
// and package.loadlib), the core bindings "brindle", the "vfs" library and the module loaders of
// the virtual file system, every use serialised by one recursive lock "ScriptContext".
//
// There is one context at run time, getScriptContext's, created once and kept until the process
// ends; it is also the settings manager's value provider (a settings object named N takes its
// values from the text of the global script table N). Every call leaves the Lua stack as it
// found it; failures answer false and, when asked for, an error text that replaces the given
// string (untouched on success).
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Services/ScriptRefCount.h"
#include "Engine/Core/Thread/Sync.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace km
{

class VirtualFileSystem;

// A library of a context: attach registers it into the context's state.
using ScriptLibrary = ScriptContextExtension;

// Lua's standard libraries without the means to run programs or load native code.
class StandardScriptLibrary : public ScriptLibrary
{
public:
    void attach(ScriptContext* context) override;
};

class ScriptContext : public RefCountedObject
{
public:
    ScriptContext();

    // Runs text (length bytes, no terminating zero needed) as one chunk "LuaContext_executeString".
    bool executeString(const char* text, size_t length, String* errorOut = nullptr);
    bool executeString(const String& text, String* errorOut = nullptr);
    // Reads the whole file and runs it as a chunk named by the path; a missing file is a success
    // unless mustExist. Null fileSystem: the global virtual file system. The file is read
    // without the lock.
    bool executeFile(const char* path, bool mustExist, VirtualFileSystem* fileSystem = nullptr,
                     String* errorOut = nullptr);
    // Calls the global of that name (a dotted name is one key) with no arguments and results.
    bool callFunction(const char* name, String* errorOut = nullptr);
    // Calls the global of that name if it is set; errors are dropped.
    void callGlobal(const char* name);

    // Appends tableToString of the global table name (or, for "a.rest", of field "rest" of the
    // global a) to out; false, with nothing appended, when the name has no value or its text
    // cannot be written.
    bool getTableAsString(const char* name, String& out);
    // Copies the text of the global name (same naming rule; a string or a number) into out;
    // false, with out untouched, when it has no such value.
    bool getGlobal(const char* name, String& out);
    // Stores the switch; turning it on from off runs one full collection.
    void setCollectGarbage(bool on);
    bool getCollectGarbage() const { return m_collectGarbage; }

    // Attaches the library, keeps it in the list and holds a reference to it.
    void addLibrary(ScriptLibrary* library);

    // The state, without the lock: callers that use it take getLock themselves.
    lua_State* getLuaState() const { return m_state; }
    CriticalSection& getLock() { return m_lock; }

protected:
    ~ScriptContext() override;

private:
    bool executeBuffer(const char* text, size_t length, String* errorOut, const char* chunkName,
                       bool omitSource);

    CriticalSection m_lock{"ScriptContext"};
    lua_State* m_state = nullptr;
    bool m_collectGarbage = true;
    Array<ScriptLibrary*> m_libraries;
};

// The allocation function of every context's state (user value: the context): engine heap
// blocks; a failed resize keeps the old block and answers null.
void* scriptAllocate(void* context, void* block, size_t oldSize, size_t newSize);

// The settings value provider over a context (userData): getTableAsString of name into text.
bool scriptSettingsValueProvider(void* userData, const char* name, String& text);

// The global context: created on the first call (once, thread-safe), with "print" and
// "ingamePrint" set to the script output functions and installed as the settings manager's
// value provider. Never released.
ScriptContext& getScriptContext();

// Sets the global script table commandLine from the arguments: [i] = argument for every
// position from 1, and for an argument "-name" the entry [lower-case name] = the next argument
// when it exists and does not begin with '-', else true. Built through the Lua interface, so
// any bytes in an argument are kept as they are.
void setScriptCommandLine(ScriptContext& context, int argumentCount, const char* const* arguments);

} // namespace km
