// The client realm's access points: the process-wide slots through which client code reaches
// the client entity world (with its spatial query manager, physics manager and ghost manager),
// the client object, the message manager and the level instance managers; the client entity
// world itself; and the small records and services other client subsystems share (contact
// records, the physics world set-up, the network listener). Each slot is written by its object's
// construction and cleared by its destruction; only the client realm's thread reads them.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Messaging/MessageManager.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Game/Entity/EntityWorld.h"

#include <cstdint>

namespace km
{

class ClientNetworkObject;
class ClientNetworkServices;
class Entity;
class GhostManager;
class LevelInstanceManager;
class PhysicsEntityInterface;
struct RealmSecondaryManager;

// The level-wide client physics object of the client realm record: its third field is what the
// client physics entities answer as their level physics value.
class ClientLevelPhysics
{
public:
    uintptr_t m_first = 0;
    uintptr_t m_second = 0;
    uintptr_t m_value = 0;
};

namespace game
{

class ClientEntityWorld;

// The client EntityWorld of the current client level (null between levels).
extern ClientEntityWorld* g_clientEntityWorld;
// The client object (null while none exists).
extern void* g_clientObject;

// The physics-proxy callback of the detailed ray casts.
using PhysicsProxyCallback = void* (*)(PhysicsEntityInterface* physicsEntity);

class ClientEntityWorld : public EntityWorld
{
public:
    // The game world with the level owner and the two sizing values, physics (null: the
    // stand-in) as its physics manager and the ghost manager (null outside a networked game);
    // sets g_clientEntityWorld to this world.
    ClientEntityWorld(EntityOwner* levelOwner, PhysicsManager* physics, GhostManager* ghosts,
                      uintptr_t sizingValue, uintptr_t sizingWord);
    // Clears g_clientEntityWorld when it still names this world.
    ~ClientEntityWorld() override;

    GhostManager* ghostManager() const { return m_ghostManager; }
    PhysicsProxyCallback physicsProxyCallback() const { return m_physicsProxy; }

private:
    GhostManager* m_ghostManager;
    PhysicsProxyCallback m_physicsProxy;
};

// The embedded physics proxy of a ClientSoldierEntity (or subclass) that owns the physics entity;
// null for any other owner or none.
void* getSoldierPhysicsProxy(PhysicsEntityInterface* physicsEntity);

EntityWorld* getClientEntityWorld();
SpatialQueryManager* getClientSpatialQueryManager();
PhysicsManager* getClientPhysicsManager();
MessageManager* getClientMessageManager();
// Removes the entity from the ghost manager's table when there is one; nothing otherwise.
void unregisterClientGhostEntity(Entity* entity);
void setClientInstance(void* client);
LevelInstanceManager* selectLevelInstanceManager(bool secondary);
void clearStartedByte(RealmSecondaryManager* manager);

// A contact as the client hands it to a physics entity's onContact.
struct ContactRecord
{
    ContactRecord();

    PhysicsEntityInterface* m_bodyA;
    PhysicsEntityInterface* m_bodyB;
    Vec3 m_position;
    Vec3 m_normal;
    Vec3 m_third;
    float m_strength;
    uintptr_t m_materialA;
    uintptr_t m_materialB;
    Entity* m_owners[2];
    uintptr_t m_words[3];
    int32_t m_materialIndex;
    uint8_t m_flags; // 0: this entity is the first body; 1: the second
};

// The transform record effects start from.
struct TransformRecord
{
    LinearTransform transform;
    uint32_t words[2];
    int32_t index;
    uint32_t last;
};
void initTransformRecord(TransformRecord& record);

// What the client and server level loads hand to their physics manager.
struct PhysicsWorldSetup
{
    PhysicsWorldSetup();

    Vec3 m_gravity;
    uint32_t m_counts[3];
    uint32_t m_word;
    bool m_enabled;
    bool m_flag;
    uint32_t m_capacity;
};

// Calls one operation of the handler stored at index of a handler array with the remaining
// arguments; nothing for a null handler.
template <class Handler, class Operation, class... Args>
void forwardToIndexedHandler(Handler* const* handlers, uint32_t index, Operation operation,
                             Args&&... args)
{
    if (Handler* handler = handlers[index])
        (handler->*operation)(static_cast<Args&&>(args)...);
}

// The client's two network objects, registered in a small table under the index each reports.
class ClientNetworkPair
{
public:
    static constexpr uint32_t kTableSize = 8;

    // Creates both objects, sets flag 0x1 on each and registers each under its index (an index
    // outside the table is not registered).
    explicit ClientNetworkPair(ClientNetworkServices& services);
    // The network-wide teardown, then both objects are deleted.
    ~ClientNetworkPair();
    ClientNetworkPair(const ClientNetworkPair&) = delete;
    ClientNetworkPair& operator=(const ClientNetworkPair&) = delete;

    // Operation A on each object, then the network-wide step A; B likewise.
    void stepA();
    void stepB();

    ClientNetworkObject* object(uint32_t which) const
    {
        return which < 2 ? m_objects[which] : nullptr;
    }
    ClientNetworkObject* registered(uint32_t index) const
    {
        return index < kTableSize ? m_table[index] : nullptr;
    }

private:
    ClientNetworkServices& m_services;
    ClientNetworkObject* m_objects[2] = {};
    ClientNetworkObject* m_table[kTableSize] = {};
};

// The client object's listener of its three message categories of the client manager.
class ClientNetworkListener : public MessageListener
{
public:
    static constexpr uint32_t kNetworkCategory = fieldNameHash("Network");
    static constexpr uint32_t kDebugCategory = fieldNameHash("Debug");
    // The third category is known by its hash only.
    static constexpr uint32_t kThirdCategory = 0x89062f07u;
    static constexpr uint32_t kCategories[3] = {kNetworkCategory, kDebugCategory, kThirdCategory};

    // Registers with manager (the client message manager when null) for all three categories.
    explicit ClientNetworkListener(MessageManager* manager = nullptr);
    // Unregisters all three.
    virtual ~ClientNetworkListener();
    ClientNetworkListener(const ClientNetworkListener&) = delete;
    ClientNetworkListener& operator=(const ClientNetworkListener&) = delete;

    void onMessage(const Message& message) override { (void)message; }

private:
    MessageManager* m_manager;
};

} // namespace game
} // namespace km
