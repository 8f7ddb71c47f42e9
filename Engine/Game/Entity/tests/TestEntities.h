// Small fixtures shared by the game entity tests: a bus that records what is sent on it, a game
// entity class with its own updater table that counts its pass updates, and a component that
// records its notifications.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Game/Entity/Component.h"
#include "Engine/Game/Entity/GameEntity.h"

#include <new>
#include <string>
#include <vector>

namespace km::game::test
{

class RecordingBus final : public EntityBus
{
public:
    RecordingBus(EntityOwner* owner, std::vector<int32_t>* sent)
        : EntityBus(owner, nullptr), m_sent(sent)
    {
    }
    bool hasEventConnectionsFrom(DataContainer*) const override { return false; }
    bool sendEvent(DataContainer*, EntityEvent& event) override
    {
        m_sent->push_back(event.m_id);
        return true;
    }
    void connectEventTarget(DataContainer*, EntityBusPeer*) override {}
    void disconnectEventTarget(DataContainer*, EntityBusPeer*) override {}
    void getPropertyContext(EntityPropertyContext&) const override {}
    EntityBusPeer* findPeer(DataContainer*) const override { return nullptr; }
    LinearTransform* getWorldTransform(LinearTransform* out) const override { return out; }
    uint8_t connectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t) override { return 0; }
    void disconnectPropertyTarget(DataContainer*, EntityBusPeer*, int8_t) override {}
    bool forwardsPropertyChanges() const override { return false; }
    PropertyConnectionState* getPropertyState() override { return nullptr; }

private:
    std::vector<int32_t>* m_sent;
};

// A game entity that wants the passes given and counts its updates per pass.
class PassEntity : public GameEntity
{
public:
    PassEntity(const EntityCreationInfo& info, GameObjectData* data, uint32_t passMask,
               EntityUpdaterTable* table, ComponentBlock* block = nullptr)
        : GameEntity(info, data, block), m_passMask(passMask), m_table(table)
    {
    }
    void enable(const LinearTransform* transform, uintptr_t argument, bool notify) override
    {
        ++enableCalls;
        activateAndNotify(transform, argument, notify);
    }
    bool wantsUpdatePass0() const override { return (m_passMask & 1u) != 0; }
    bool wantsUpdatePass1() const override { return (m_passMask & 2u) != 0; }
    bool wantsUpdatePass2() const override { return (m_passMask & 4u) != 0; }
    bool wantsUpdatePass3() const override { return (m_passMask & 8u) != 0; }
    void updatePass0(const UpdateInfo& info) override { record(0, info); }
    void updatePass1(const UpdateInfo& info) override { record(1, info); }
    void updatePass2(const UpdateInfo& info) override { record(2, info); }
    void updatePass3(const UpdateInfo& info) override { record(3, info); }
    EntityUpdaterTable* getUpdaterTable() override { return m_table; }
    void onComponentFlagsChanged() override { ++flagsChanged; }
    void onComponentBoundsChanged() override { ++boundsChanged; }

    void record(uint32_t pass, const UpdateInfo& info)
    {
        ++updates[pass];
        lastDelta = info.deltaTime;
        if (onUpdate)
            onUpdate(this);
    }

    uint32_t updates[4] = {};
    float lastDelta = 0.0f;
    uint32_t enableCalls = 0;
    uint32_t flagsChanged = 0;
    uint32_t boundsChanged = 0;
    void (*onUpdate)(PassEntity*) = nullptr;
    void* user = nullptr;

private:
    uint32_t m_passMask;
    EntityUpdaterTable* m_table;
};

// A component whose flags and bounds the test sets, recording what it is told.
class TestComponent : public Component
{
public:
    TestComponent(ComponentCreationParams& params, std::vector<std::string>* log, const char* name)
        : Component(params, nullptr), m_log(log), m_name(name)
    {
    }
    ~TestComponent() override
    {
        if (m_log)
            m_log->push_back(std::string("~") + m_name);
        // A child goes while its parent's record still names the parent.
        const uint8_t parent = record().parent;
        if (m_log && parent != kNoParentComponent && block()->record(parent).component == nullptr)
            m_log->push_back(std::string("orphan ") + m_name);
    }
    void prepareDestroy() override
    {
        if (m_log)
            m_log->push_back(std::string("pre ") + m_name);
    }
    bool queryFlag0() override { return (own & 1u) != 0; }
    bool queryFlag1() override { return (own & 2u) != 0; }
    bool queryFlag2() override { return (own & 4u) != 0; }
    bool queryFlag3() override { return (own & 8u) != 0; }
    bool queryFlag4() override { return (own & 16u) != 0; }
    void onFlag0Changed(bool v) override { note("f0", v); }
    void onFlag1Changed(bool v) override { note("f1", v); }
    void onFlag2Changed(bool v) override { note("f2", v); }
    void onFlag3Changed(bool v) override { note("f3", v); }
    void onFlag4Changed(bool v) override { note("f4", v); }
    void onEnable() override { note("enable", true); }
    void onDisable() override { note("disable", true); }
    void onChainNotify(uintptr_t) override { note("chain", true); }
    void onIndexChanged(uint32_t oldIndex) override
    {
        if (m_log)
            m_log->push_back(std::string("moved ") + m_name + " " + std::to_string(oldIndex));
    }
    void onWorldTransformChanged() override
    {
        note((record().state & ComponentState_DeferredNotify) ? "moved-deferred" : "moved-now",
             true);
    }
    void onForwarded(uintptr_t) override { note("forwarded", true); }
    bool getLocalBounds(AxisAlignedBox* out) override
    {
        if (!hasBounds)
            return false;
        *out = bounds;
        return true;
    }
    AxisAlignedBox* getBoundsCache() override { return &cache; }

    void note(const char* what, bool v)
    {
        if (m_log)
            m_log->push_back(std::string(m_name) + " " + what + (v ? "+" : "-"));
    }

    uint32_t own = 0;
    bool hasBounds = false;
    AxisAlignedBox bounds{};
    AxisAlignedBox cache{};

private:
    std::vector<std::string>* m_log;
    const char* m_name;
};

// A block of the capacity in engine memory, freed by the fixture.
inline ComponentBlock* makeBlock(uint32_t capacity)
{
    void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(capacity), 16);
    return ComponentBlock::init(memory, capacity, nullptr);
}

template <class T, class... A> T* make(A&&... args)
{
    void* memory = g_defaultAllocator.alloc(uint32_t(sizeof(T)), 16);
    return new (memory) T(static_cast<A&&>(args)...);
}

inline LinearTransform translation(float x, float y, float z)
{
    LinearTransform t = LinearTransform::identity();
    t.trans = Vec3{x, y, z, t.trans.w};
    return t;
}

} // namespace km::game::test
