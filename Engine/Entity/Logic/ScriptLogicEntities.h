// The script entity and the level-structure logic pieces: the sub-level entity that keeps a
// sub-level's bus alive, the trajectory entity, the assert entity, the reference-counted
// animation track data and the deferred completion list.
//
// A script entity runs its data's Code in a Lua 5.1 state of its own: the events it handles are
// the keys of the script's global table "inevents", each handled by the global function of the
// same name, and the script sends events by calling sendEvent(name). The state is a sandbox: no
// standard library (so no io, os, package or debug), text chunks only (precompiled chunks are
// refused), a memory cap and an instruction budget per call. Lua errors are caught at the
// protected calls; no C++ object with a destructor lives across one.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/Logic/LogicEntity.h"
#include "External/Qv/qvstl/Vector.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace km
{

class Allocator;

class ScriptEntity : public LogicEntity<ScriptEntityData>
{
    KM_REFLECTED_CLASS(ScriptEntity)
public:
    // Bytes one script's state may hold.
    static constexpr size_t kMemoryLimit = 1u << 20;
    // Lua instructions one protected call may run.
    static constexpr uint32_t kInstructionBudget = 1000000;

    struct HandledEvent
    {
        uint32_t hash;
        CString name;
    };

    ScriptEntity(const EntityCreationInfo& info, ScriptEntityData* data);
    ~ScriptEntity() override;

    void onEvent(EntityEvent& event) override;

    // True when the code loaded and ran; an entity whose code failed ignores every event.
    bool loaded() const { return m_loaded; }
    uint32_t handledEventCount() const { return uint32_t(m_events.size()); }
    const HandledEvent& handledEvent(uint32_t i) const { return m_events[i]; }
    lua_State* state() const { return m_state; }
    // Bytes the script's state holds now.
    size_t memoryInUse() const;

    // Runs code in a fresh sandboxed state as a script entity's construction does, without an
    // entity around it (sendEvent sends nothing); answers whether it loaded and ran.
    static bool runSandboxed(const char* code, size_t length);

private:
    friend struct ScriptEntityAccess;

    void appendEvent(const char* name, size_t length);

    lua_State* m_state = nullptr;
    qvstl::vector<HandledEvent, ContainerAllocator> m_events;
    bool m_loaded = false;
};

class SubLevelEntityData : public EntityData
{
    KM_REFLECTED_CLASS(SubLevelEntityData)
};

// Holds one count on the bus of its sub-level while it lives.
class SubLevelEntity : public LogicEntity<SubLevelEntityData>
{
    KM_REFLECTED_CLASS(SubLevelEntity)
public:
    using LogicEntity::LogicEntity;
    void setSubLevelBus(EntityBus* bus) { m_subLevelBus.assign(bus); }
    EntityBus* subLevelBus() const { return m_subLevelBus.get(); }

private:
    EntityBusRef m_subLevelBus;
};

class TrajectoryEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TrajectoryEntityData)
public:
    LinearTransform m_outTransform = LinearTransform::identity();
};

class TrajectoryEntity : public LogicEntity<TrajectoryEntityData>
{
    KM_REFLECTED_CLASS(TrajectoryEntity)
public:
    using LogicEntity::LogicEntity;
};

// A development aid that checks nothing here: it keeps live copies of its seven typed values
// for the connections that read them, and passes every event it receives on to its bus.
class AssertEntityData : public EntityData
{
    KM_REFLECTED_CLASS(AssertEntityData)
public:
    static constexpr uint32_t kFloatValue = fieldNameHash("FloatValue");
    static constexpr uint32_t kIntValue = fieldNameHash("IntValue");
    static constexpr uint32_t kTransformValue = fieldNameHash("TransformValue");
    static constexpr uint32_t kVec2Value = fieldNameHash("Vec2Value");
    static constexpr uint32_t kVec3Value = fieldNameHash("Vec3Value");
    static constexpr uint32_t kBoolValue = fieldNameHash("BoolValue");
    static constexpr uint32_t kStringValue = fieldNameHash("StringValue");

    AssertEntityData();
    Realm getRealm() const override { return m_realm; }

    LinearTransform m_transformValue = LinearTransform::identity();
    Vec2 m_vec2Value = {0, 0};
    Vec3 m_vec3Value = {0, 0, 0, 0};
    CString m_assertPrefix; // "AssertEntity"
    int32_t m_intValue = 0;
    float m_floatValue = 0.0f;
    Realm m_realm = Realm_Client;
    CString m_stringValue;
    bool m_boolValue = false;
    bool m_enabled = true;
};

class AssertEntity : public LogicEntity<AssertEntityData>
{
    KM_REFLECTED_CLASS(AssertEntity)
public:
    AssertEntity(const EntityCreationInfo& info, AssertEntityData* data);

    // Sent on from the entity itself, under the same id, through its bus.
    void onEvent(EntityEvent& event) override { sendEventObject(event); }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

    // The value cells, in the order FloatValue, IntValue, TransformValue, Vec2Value,
    // Vec3Value, BoolValue, StringValue (null where nothing reads the value).
    static constexpr uint32_t kCellCount = 7;
    ListenerList* cell(uint32_t i) const { return m_cells[i]; }

private:
    ListenerList* m_cells[kCellCount] = {};
};

// The key block of an animation track resource, counted; the last release frees the block
// through its allocator and deletes the object (which must come from that allocator).
class AnimTrackData
{
    KM_REFLECTED_ROOT_CLASS(AnimTrackData)
public:
    AnimTrackData(Allocator* allocator, void* buffer, uint32_t size)
        : m_allocator(allocator), m_buffer(buffer), m_size(size)
    {
    }
    virtual ~AnimTrackData() = default;
    virtual void addRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    virtual void release();

    const void* buffer() const { return m_buffer; }
    uint32_t size() const { return m_size; }
    int32_t count() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_count{0};
    Allocator* m_allocator;
    void* m_buffer;
    uint32_t m_size;
};

class DeferredCompletionTarget
{
public:
    virtual ~DeferredCompletionTarget() = default;
    virtual void complete() = 0;
};

class DeferredCompletionListener
{
public:
    virtual ~DeferredCompletionListener() = default;
    virtual void onCompleted(DeferredCompletionTarget* target) = 0;
};

// Completions waiting for a readiness test; processed last in, first out. Records whose test
// answers false stay for the next process call; handlers may add records while it runs.
class DeferredCompletionList
{
public:
    using ReadinessTest = bool (*)(void* argument);
    struct Record
    {
        DeferredCompletionTarget* target;
        ReadinessTest test; // null: ready
        DeferredCompletionListener* listener;
        void* argument;
    };

    void add(const Record& record) { m_records.push_back(record); }
    void process();
    uint32_t size() const { return uint32_t(m_records.size()); }

private:
    qvstl::vector<Record, ContainerAllocator> m_records;
};

} // namespace km
