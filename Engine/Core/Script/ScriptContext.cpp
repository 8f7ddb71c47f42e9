#include "Engine/Core/Script/ScriptContext.h"

#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Script/CoreScriptBindings.h"
#include "Engine/Core/Script/ScriptLoaders.h"
#include "Engine/Core/Script/ScriptOutput.h"
#include "Engine/Core/Script/VfsLibrary.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Stream/Stream.h"

#include <lua.hpp>

#include <cstring>
#include <mutex>

namespace km
{
namespace
{

constexpr uint32_t kScriptAlignment = 8;

class ContextLock
{
public:
    explicit ContextLock(CriticalSection& lock) : m_lock(lock) { m_lock.lock(); }
    ~ContextLock() { m_lock.unlock(); }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;

private:
    CriticalSection& m_lock;
};

// The error value on top of the stack as text, or fallback when it is no string or number.
void appendErrorValue(lua_State* state, String& text, const char* fallback)
{
    size_t length = 0;
    const char* message = lua_isstring(state, -1) ? lua_tolstring(state, -1, &length) : nullptr;
    if (message != nullptr)
        text.append(message, length);
    else
        text.append(fallback);
}

void removeGlobalField(lua_State* state, const char* table, const char* field)
{
    lua_getglobal(state, table);
    if (lua_istable(state, -1))
    {
        lua_pushnil(state);
        lua_setfield(state, -2, field);
    }
    lua_pop(state, 1);
}

// Pushes the value of a global name ("a.rest": field rest of the global a); may raise an error
// (a non-table a), so it runs inside a protected call.
void pushValueOfName(lua_State* state, const char* name, size_t length)
{
    const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
    if (dot == nullptr)
    {
        lua_pushlstring(state, name, length);
        lua_gettable(state, LUA_GLOBALSINDEX);
        return;
    }
    lua_pushlstring(state, name, static_cast<size_t>(dot - name));
    lua_gettable(state, LUA_GLOBALSINDEX);
    lua_pushlstring(state, dot + 1, length - static_cast<size_t>(dot - name) - 1);
    lua_gettable(state, -2);
    lua_remove(state, -2);
}

// Protected body of getTableAsString: argument 1 the name; answers tableToString of the value.
int tableTextOfName(lua_State* state)
{
    size_t length = 0;
    const char* name = lua_tolstring(state, 1, &length);
    lua_getglobal(state, "tableToString");
    pushValueOfName(state, name, length);
    lua_call(state, 1, 1);
    return 1;
}

// Protected body of getGlobal: argument 1 the name; answers the value.
int valueOfName(lua_State* state)
{
    size_t length = 0;
    const char* name = lua_tolstring(state, 1, &length);
    pushValueOfName(state, name, length);
    return 1;
}

ScriptContext* s_globalContext = nullptr;
std::once_flag s_globalOnce;

} // namespace

void* scriptAllocate(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize > UINT32_MAX)
        return nullptr;
    if (newSize == 0)
    {
        if (block != nullptr)
            g_defaultAllocator.free(block);
        return nullptr;
    }
    if (block == nullptr)
        return g_defaultAllocator.alloc(static_cast<uint32_t>(newSize), kScriptAlignment);
    return Allocator::reallocate(&g_defaultAllocator, block, kScriptAlignment,
                                 static_cast<uint32_t>(oldSize), static_cast<uint32_t>(newSize));
}

void StandardScriptLibrary::attach(ScriptContext* context)
{
    lua_State* state = context->getLuaState();
    luaL_openlibs(state);
    // Nothing runs programs or loads native code from scripts.
    removeGlobalField(state, "os", "execute");
    removeGlobalField(state, "io", "popen");
    removeGlobalField(state, "package", "loadlib");
}

ScriptContext::ScriptContext()
{
    m_state = lua_newstate(scriptAllocate, this);
    if (m_state == nullptr)
        return;
    addLibrary(new StandardScriptLibrary());
    registerCoreScriptBindings(m_state);
    lua_settop(m_state, 0);
    openVfsLibrary(m_state);
    lua_settop(m_state, 0);
    installScriptLoaders(m_state);
}

ScriptContext::~ScriptContext()
{
    releaseAll(m_libraries.data(), static_cast<uint32_t>(m_libraries.size()));
    m_libraries.resize(0);
    if (m_state != nullptr)
        lua_close(m_state);
}

void ScriptContext::addLibrary(ScriptLibrary* library)
{
    ContextLock lock(m_lock);
    library->attach(this);
    m_libraries.pushBack(library);
    library->addRef();
}

bool ScriptContext::executeBuffer(const char* text, size_t length, String* errorOut,
                                  const char* chunkName, bool omitSource)
{
    ContextLock lock(m_lock);
    if (m_state == nullptr)
        return false;
    const bool loaded = luaL_loadbuffer(m_state, text, length, chunkName) == 0;
    if (loaded && lua_pcall(m_state, 0, 0, 0) == 0)
    {
        lua_gc(m_state, LUA_GCSTEP, 1);
        return true;
    }
    if (errorOut != nullptr)
    {
        String message;
        if (!loaded)
            message.append("executeString loadbuffer error: ");
        appendErrorValue(m_state, message, "<unknown>");
        if (!omitSource)
        {
            message.append(" (executing '");
            message.append(text, length);
            message.append("')");
        }
        *errorOut = message;
    }
    lua_pop(m_state, 1);
    return false;
}

bool ScriptContext::executeString(const char* text, size_t length, String* errorOut)
{
    return executeBuffer(text, length, errorOut, "LuaContext_executeString", false);
}

bool ScriptContext::executeString(const String& text, String* errorOut)
{
    return executeString(text.c_str(), text.size(), errorOut);
}

bool ScriptContext::executeFile(const char* path, bool mustExist, VirtualFileSystem* fileSystem,
                                String* errorOut)
{
    if (fileSystem == nullptr)
        fileSystem = &getVirtualFileSystem();
    Stream* stream = fileSystem->openFile(path);
    if (stream == nullptr)
    {
        if (!mustExist)
            return true;
        if (errorOut != nullptr)
            errorOut->assignFormat("Unable to open file '%s' for reading", path);
        return false;
    }
    const uint64_t size = stream->remaining();
    if (size > UINT32_MAX)
    {
        delete stream;
        if (errorOut != nullptr)
            errorOut->assignFormat("Unable to open file '%s' for reading", path);
        return false;
    }
    char* buffer =
        size != 0 ? static_cast<char*>(g_defaultAllocator.alloc(static_cast<uint32_t>(size), 1))
                  : nullptr;
    const bool read = size == 0 || (buffer != nullptr && stream->read(buffer, size) == 0);
    delete stream;
    if (!read)
    {
        if (buffer != nullptr)
            g_defaultAllocator.free(buffer);
        if (errorOut != nullptr)
            errorOut->assignFormat("Unable to open file '%s' for reading", path);
        return false;
    }
    const bool result = executeBuffer(buffer != nullptr ? buffer : "", static_cast<size_t>(size),
                                      errorOut, path, true);
    if (buffer != nullptr)
        g_defaultAllocator.free(buffer);
    return result;
}

bool ScriptContext::callFunction(const char* name, String* errorOut)
{
    ContextLock lock(m_lock);
    if (m_state == nullptr)
        return false;
    lua_getfield(m_state, LUA_GLOBALSINDEX, name);
    if (lua_isnil(m_state, -1))
    {
        lua_pop(m_state, 1);
        if (errorOut != nullptr)
            errorOut->assignFormat("Function '%s'not found", name);
        return false;
    }
    if (lua_pcall(m_state, 0, 0, 0) == 0)
    {
        lua_gc(m_state, LUA_GCSTEP, 1);
        return true;
    }
    if (errorOut != nullptr)
    {
        String message;
        appendErrorValue(m_state, message, "<null>");
        message.append(" (while calling function '");
        message.append(name);
        message.append("')");
        *errorOut = message;
    }
    lua_pop(m_state, 1);
    return false;
}

void ScriptContext::callGlobal(const char* name)
{
    ContextLock lock(m_lock);
    if (m_state == nullptr)
        return;
    lua_getfield(m_state, LUA_GLOBALSINDEX, name);
    if (lua_isnil(m_state, -1))
    {
        lua_pop(m_state, 1);
        return;
    }
    if (lua_pcall(m_state, 0, 0, 0) != 0)
        lua_pop(m_state, 1);
    lua_gc(m_state, LUA_GCSTEP, 1);
}

bool ScriptContext::getTableAsString(const char* name, String& out)
{
    ContextLock lock(m_lock);
    if (m_state == nullptr || name == nullptr)
        return false;
    const int top = lua_gettop(m_state);
    lua_pushcfunction(m_state, tableTextOfName);
    lua_pushstring(m_state, name);
    if (lua_pcall(m_state, 1, 1, 0) != 0 || lua_type(m_state, -1) != LUA_TSTRING)
    {
        lua_settop(m_state, top);
        return false;
    }
    size_t length = 0;
    const char* text = lua_tolstring(m_state, -1, &length);
    out.append(text, length);
    lua_settop(m_state, top);
    return true;
}

bool ScriptContext::getGlobal(const char* name, String& out)
{
    ContextLock lock(m_lock);
    if (m_state == nullptr || name == nullptr)
        return false;
    const int top = lua_gettop(m_state);
    lua_pushcfunction(m_state, valueOfName);
    lua_pushstring(m_state, name);
    const bool found = lua_pcall(m_state, 1, 1, 0) == 0 && (lua_type(m_state, -1) == LUA_TSTRING ||
                                                            lua_type(m_state, -1) == LUA_TNUMBER);
    if (found)
    {
        size_t length = 0;
        const char* text = lua_tolstring(m_state, -1, &length);
        out.assign(text, length);
    }
    lua_settop(m_state, top);
    return found;
}

void ScriptContext::setCollectGarbage(bool on)
{
    ContextLock lock(m_lock);
    const bool turnedOn = on && !m_collectGarbage;
    m_collectGarbage = on;
    if (turnedOn && m_state != nullptr)
        lua_gc(m_state, LUA_GCCOLLECT, 0);
}

bool scriptSettingsValueProvider(void* userData, const char* name, String& text)
{
    return static_cast<ScriptContext*>(userData)->getTableAsString(name, text);
}

ScriptContext& getScriptContext()
{
    std::call_once(s_globalOnce,
                   []
                   {
                       auto* context = new ScriptContext();
                       {
                           ContextLock lock(context->getLock());
                           lua_State* state = context->getLuaState();
                           if (state != nullptr)
                           {
                               // The global context opens the core bindings a second time.
                               const int top = lua_gettop(state);
                               registerCoreScriptBindings(state);
                               lua_pushcfunction(state, scriptPrint);
                               lua_setfield(state, LUA_GLOBALSINDEX, "print");
                               lua_pushcfunction(state, scriptIngamePrint);
                               lua_setfield(state, LUA_GLOBALSINDEX, "ingamePrint");
                               lua_settop(state, top);
                           }
                       }
                       s_globalContext = context;
                       // Outside the script lock: the manager applies every value through the
                       // provider.
                       getSettingsManager().setValueProvider(context, scriptSettingsValueProvider);
                   });
    return *s_globalContext;
}

void setScriptCommandLine(ScriptContext& context, int argumentCount, const char* const* arguments)
{
    ContextLock lock(context.getLock());
    lua_State* state = context.getLuaState();
    if (state == nullptr)
        return;
    const int top = lua_gettop(state);
    lua_createtable(state, argumentCount, 0);
    for (int position = 1; position < argumentCount; ++position)
    {
        const char* argument = arguments[position];
        if (argument[0] == '-')
        {
            String name;
            name.append(argument + 1);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            lua_pushlstring(state, name.c_str(), name.size());
            const char* next = position + 1 < argumentCount ? arguments[position + 1] : nullptr;
            if (next != nullptr && next[0] != '-')
                lua_pushstring(state, next);
            else
                lua_pushboolean(state, 1);
            lua_rawset(state, -3);
        }
        lua_pushstring(state, argument);
        lua_rawseti(state, -2, position);
    }
    lua_setfield(state, LUA_GLOBALSINDEX, "commandLine");
    lua_settop(state, top);
}

} // namespace km
