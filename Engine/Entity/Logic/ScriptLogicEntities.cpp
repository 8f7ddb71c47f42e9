// The script entity and the level-structure logic pieces.
#include "Engine/Entity/Logic/ScriptLogicEntities.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdlib>
#include <cstring>

namespace km
{

KM_CLASS(ScriptEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(SubLevelEntityData, EntityData, EntityLogic, )
KM_CLASS(SubLevelEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TrajectoryEntityData, EntityData, EntityLogic, KM_FIELD(m_outTransform, "OutTransform"))
KM_CLASS(TrajectoryEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(AnimTrackData, AnimTrackData, EntityLogic, )
KM_CLASS(AssertEntityData, EntityData, EntityLogic,
         KM_FIELD(m_transformValue, "TransformValue") KM_FIELD(m_vec2Value, "Vec2Value")
             KM_FIELD(m_vec3Value, "Vec3Value") KM_FIELD(m_assertPrefix, "AssertPrefix")
                 KM_FIELD(m_intValue, "IntValue") KM_FIELD(m_floatValue, "FloatValue")
                     KM_FIELD(m_realm, "Realm") KM_FIELD(m_stringValue, "StringValue")
                         KM_FIELD(m_boolValue, "BoolValue") KM_FIELD(m_enabled, "Enabled"))
KM_CLASS(AssertEntity, LogicEntityBase, EntityLogic, )

// ---- AssertEntity

AssertEntityData::AssertEntityData()
{
    m_assertPrefix.assign("AssertEntity");
}

namespace
{

constexpr uint32_t kAssertFields[AssertEntity::kCellCount] = {
    AssertEntityData::kFloatValue, AssertEntityData::kIntValue,  AssertEntityData::kTransformValue,
    AssertEntityData::kVec2Value,  AssertEntityData::kVec3Value, AssertEntityData::kBoolValue,
    AssertEntityData::kStringValue};

} // namespace

AssertEntity::AssertEntity(const EntityCreationInfo& info, AssertEntityData* data)
    : LogicEntity(info, data)
{
    // Each cell starts from the value as the bus sees it now; a copy, since the cell may be the
    // very record the value is read from.
    const float f = input(AssertEntityData::kFloatValue, data->m_floatValue);
    m_cells[0] = createOutput(AssertEntityData::kFloatValue, f, true);
    const int32_t i = input(AssertEntityData::kIntValue, data->m_intValue);
    m_cells[1] = createOutput(AssertEntityData::kIntValue, i, true);
    const LinearTransform t = input(AssertEntityData::kTransformValue, data->m_transformValue);
    m_cells[2] = createOutput(AssertEntityData::kTransformValue, t, true);
    const Vec2 v2 = input(AssertEntityData::kVec2Value, data->m_vec2Value);
    m_cells[3] = createOutput(AssertEntityData::kVec2Value, v2, true);
    const Vec3 v3 = input(AssertEntityData::kVec3Value, data->m_vec3Value);
    m_cells[4] = createOutput(AssertEntityData::kVec3Value, v3, true);
    const bool b = input(AssertEntityData::kBoolValue, data->m_boolValue);
    m_cells[5] = createOutput(AssertEntityData::kBoolValue, b, true);
    const CString text = input(AssertEntityData::kStringValue, data->m_stringValue);
    m_cells[6] = createOutput(AssertEntityData::kStringValue, text, true);
}

void AssertEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    uint32_t at = 0;
    while (at < kCellCount && kAssertFields[at] != id)
        ++at;
    if (at == kCellCount || !m_cells[at] || !m_cells[at]->storage())
        return;
    ListenerList* cell = m_cells[at];
    const AssertEntityData* d = data();
    const void* value = nullptr;
    uint32_t size = 0;
    switch (at)
    {
    case 0:
        value = &input(id, d->m_floatValue);
        size = sizeof(float);
        break;
    case 1:
        value = &input(id, d->m_intValue);
        size = sizeof(int32_t);
        break;
    case 2:
        value = &input(id, d->m_transformValue);
        size = sizeof(LinearTransform);
        break;
    case 3:
        value = &input(id, d->m_vec2Value);
        size = sizeof(Vec2);
        break;
    case 4:
        value = &input(id, d->m_vec3Value);
        size = sizeof(Vec3);
        break;
    case 5:
        value = &input(id, d->m_boolValue);
        size = 1;
        break;
    default:
    {
        const CString& text = input(id, d->m_stringValue);
        // The cell may be the record the value came from: then it is already current and
        // its readers have been told.
        auto* stored = static_cast<CString*>(cell->storage());
        if (&text == stored || std::strcmp(text.c_str(), stored->c_str()) == 0)
            return;
        writeTextOutput(cell, text.c_str());
        return;
    }
    }
    // A cell shared with the connected source already holds the value; writing it again would
    // tell its listeners (this entity among them) once more, without end.
    if (value == cell->storage())
        return;
    writeProperty(cell, value, size);
}

// What the Lua callbacks reach of a script entity (also for a sandbox run without an entity).
struct ScriptEntityAccess
{
    struct Sandbox
    {
        ScriptEntity* entity = nullptr; // null for runSandboxed
        size_t memory = 0;
        uint32_t instructionsLeft = 0;
        // Protected calls running now: a call made while another runs (a script whose event
        // comes back to it) shares the outer call's budget.
        uint32_t depth = 0;
    };

    static Sandbox* sandboxOf(lua_State* state)
    {
        void* user = nullptr;
        lua_getallocf(state, &user);
        return static_cast<Sandbox*>(user);
    }

    // Reallocates on the general heap within the sandbox's memory cap.
    static void* allocate(void* user, void* block, size_t oldSize, size_t newSize)
    {
        auto* sandbox = static_cast<Sandbox*>(user);
        if (newSize == 0)
        {
            if (block)
            {
                std::free(block);
                sandbox->memory -= oldSize;
            }
            return nullptr;
        }
        const size_t held = block ? oldSize : 0;
        if (newSize > held && sandbox->memory - held + newSize > ScriptEntity::kMemoryLimit)
            return nullptr;
        void* grown = std::realloc(block, newSize);
        if (grown)
            sandbox->memory = sandbox->memory - held + newSize;
        return grown;
    }

    static int panic(lua_State*) { return 0; }

    // Every 1000 instructions: past the budget the running call fails.
    static void countHook(lua_State* state, lua_Debug*)
    {
        Sandbox* sandbox = sandboxOf(state);
        if (sandbox->instructionsLeft <= 1000)
        {
            sandbox->instructionsLeft = 0;
            luaL_error(state, "script instruction limit reached");
            return;
        }
        sandbox->instructionsLeft -= 1000;
    }

    // sendEvent(name): the value on top of the stack as text (a number as its text).
    static int sendEvent(lua_State* state)
    {
        const int type = lua_type(state, -1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            return 0;
        lua_pushvalue(state, -1); // converting a number must not change the caller's value
        const char* text = lua_tostring(state, -1);
        const int32_t id = text ? int32_t(fieldNameHash(text)) : 0;
        lua_pop(state, 1);
        if (!text)
            return 0;
        if (ScriptEntity* entity = sandboxOf(state)->entity)
            if (entity->getBus())
                entity->sendEvent(id);
        return 0;
    }

    struct LoadArgs
    {
        const char* code;
        size_t length;
        ScriptEntity* entity;
    };

    // Registers sendEvent, runs the chunk and collects the keys of "inevents".
    static int load(lua_State* state)
    {
        auto* args = static_cast<LoadArgs*>(lua_touserdata(state, 1));
        lua_pushcfunction(state, &sendEvent);
        lua_setglobal(state, "sendEvent");
        if (luaL_loadbuffer(state, args->code, args->length, "=Code") != 0)
            return lua_error(state);
        lua_call(state, 0, LUA_MULTRET);
        lua_settop(state, 1);
        if (!args->entity)
            return 0;
        lua_getglobal(state, "inevents");
        if (!lua_istable(state, -1))
            return 0;
        lua_pushnil(state);
        while (lua_next(state, -2) != 0)
        {
            lua_pop(state, 1); // the value
            const int type = lua_type(state, -1);
            if (type == LUA_TSTRING || type == LUA_TNUMBER)
            {
                lua_pushvalue(state, -1); // a copy: converting the key itself would break next
                size_t length = 0;
                const char* name = lua_tolstring(state, -1, &length);
                if (name)
                    args->entity->appendEvent(name, length);
                lua_pop(state, 1);
            }
        }
        return 0;
    }

    static int callHandler(lua_State* state)
    {
        const char* name = static_cast<const char*>(lua_touserdata(state, 1));
        lua_getglobal(state, name);
        lua_call(state, 0, 0);
        return 0;
    }
};

namespace
{

bool isPrecompiled(const char* code, size_t length)
{
    return length > 0 && code[0] == LUA_SIGNATURE[0];
}

lua_State* newSandbox(ScriptEntityAccess::Sandbox* sandbox)
{
    lua_State* state = lua_newstate(&ScriptEntityAccess::allocate, sandbox);
    if (!state)
        return nullptr;
    lua_atpanic(state, &ScriptEntityAccess::panic);
    lua_sethook(state, &ScriptEntityAccess::countHook, LUA_MASKCOUNT, 1000);
    return state;
}

// Runs function(argument) protected with a fresh instruction budget; the stack top is restored
// whatever happens.
bool runProtected(lua_State* state, ScriptEntityAccess::Sandbox* sandbox, lua_CFunction function,
                  void* argument)
{
    const int top = lua_gettop(state);
    if (sandbox->depth == 0)
        sandbox->instructionsLeft = ScriptEntity::kInstructionBudget;
    ++sandbox->depth;
    const bool ok = lua_cpcall(state, function, argument) == 0;
    --sandbox->depth;
    lua_settop(state, top);
    return ok;
}

} // namespace

ScriptEntity::ScriptEntity(const EntityCreationInfo& info, ScriptEntityData* data)
    : LogicEntity(info, data)
{
    auto* sandbox = static_cast<ScriptEntityAccess::Sandbox*>(
        g_defaultAllocator.alloc(sizeof(ScriptEntityAccess::Sandbox), 16));
    if (!sandbox)
        return;
    new (sandbox) ScriptEntityAccess::Sandbox();
    sandbox->entity = this;
    m_state = newSandbox(sandbox);
    if (!m_state)
    {
        g_defaultAllocator.free(sandbox);
        return;
    }
    const CString& code = data->m_code;
    const char* text = code.c_str() ? code.c_str() : "";
    const size_t length = std::strlen(text);
    if (isPrecompiled(text, length))
        return;
    ScriptEntityAccess::LoadArgs args{text, length, this};
    m_loaded = runProtected(m_state, sandbox, &ScriptEntityAccess::load, &args);
    if (!m_loaded)
        m_events.clear(); // a script that failed handles nothing
}

ScriptEntity::~ScriptEntity()
{
    if (m_state)
    {
        ScriptEntityAccess::Sandbox* sandbox = ScriptEntityAccess::sandboxOf(m_state);
        lua_close(m_state);
        g_defaultAllocator.free(sandbox);
    }
    m_events.clear();
}

void ScriptEntity::appendEvent(const char* name, size_t length)
{
    HandledEvent record;
    record.name.assign(name, uint32_t(length));
    record.hash = fieldNameHash(record.name.c_str());
    m_events.push_back(record);
}

void ScriptEntity::onEvent(EntityEvent& event)
{
    if (!m_state || !m_loaded)
        return;
    for (const HandledEvent& record : m_events)
        if (int32_t(record.hash) == event.m_id)
        {
            // A failing handler (missing, erroring or over budget) is ignored.
            runProtected(m_state, ScriptEntityAccess::sandboxOf(m_state),
                         &ScriptEntityAccess::callHandler, const_cast<char*>(record.name.c_str()));
            return;
        }
}

size_t ScriptEntity::memoryInUse() const
{
    return m_state ? ScriptEntityAccess::sandboxOf(m_state)->memory : 0;
}

bool ScriptEntity::runSandboxed(const char* code, size_t length)
{
    if (isPrecompiled(code, length))
        return false;
    ScriptEntityAccess::Sandbox sandbox;
    lua_State* state = newSandbox(&sandbox);
    if (!state)
        return false;
    ScriptEntityAccess::LoadArgs args{code, length, nullptr};
    const bool ok = runProtected(state, &sandbox, &ScriptEntityAccess::load, &args);
    lua_close(state);
    return ok;
}

// ---- AnimTrackData

void AnimTrackData::release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Allocator* allocator = m_allocator;
    if (m_buffer)
        allocator->free(m_buffer);
    this->~AnimTrackData();
    allocator->free(this);
}

// ---- DeferredCompletionList

void DeferredCompletionList::process()
{
    qvstl::fixed_vector<Record, 128, true, ContainerAllocator> waiting;
    do
    {
        while (!m_records.empty())
        {
            const Record record = m_records.back();
            m_records.pop_back();
            if (!record.test || record.test(record.argument))
            {
                if (record.target)
                    record.target->complete();
                if (record.listener)
                    record.listener->onCompleted(record.target);
            }
            else
                waiting.push_back(record);
        }
    } while (!m_records.empty());
    for (const Record& record : waiting)
        m_records.push_back(record);
}

} // namespace km
