// Small fixtures of the client runtime's tests: a client level owner and its client world.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Game/Client/ClientEntityFactory.h"
#include "Engine/Game/Client/ClientRealm.h"

#include <memory>
#include <new>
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

// A recording bus of the owner in engine memory, with one count for the caller.
inline RecordingBus* makeBus(EntityOwner* owner, std::vector<int32_t>* sent)
{
    void* memory = g_defaultAllocator.alloc(uint32_t(sizeof(RecordingBus)), 16);
    auto* bus = new (memory) RecordingBus(owner, sent);
    bus->addRef();
    return bus;
}

// A client-realm level owner, released at the end of the scope.
struct ClientOwner
{
    ClientOwner()
        : owner(EntityOwner::create("level", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0))
    {
    }
    ~ClientOwner() { owner->release(); }
    EntityOwner* owner;
};

// A client entity world over its own level owner.
struct ClientLevel
{
    explicit ClientLevel(GhostManager* ghosts = nullptr, PhysicsManager* physics = nullptr)
        : world(std::make_unique<ClientEntityWorld>(owner.owner, physics, ghosts, 0, 0))
    {
    }
    ClientOwner owner;
    std::unique_ptr<ClientEntityWorld> world;
};

// Every factory of the table, once for the whole program (as the client's start-up does), with
// what the first registration built.
struct Registered
{
    Registered()
    {
        TypeInfo::initializeAll();
        entityBuilt = registerClientEntityFactories();
        referenceBuilt = registerClientReferenceObjectFactories();
        installClientEntityFactories();
    }
    uint32_t entityBuilt;
    uint32_t referenceBuilt;
};

inline Registered& registered()
{
    static Registered r;
    return r;
}

} // namespace km::game::test
