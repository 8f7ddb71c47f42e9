// The client realm's game entity bases. ClientGameEntity activates on initialisation from the
// data's Enabled field (read through the bus's property overrides) or when the init info forces
// it, initialises its component tree, and forwards pass 3 and the time update to the flagged
// components. ClientPhysicsEntity adds a physics entity, a health value and the collision
// listener through which the physics world reports contacts; activation hands its physics
// entity to the physics world at once or through a short deferred queue.
//
// Entity storage belongs to the realm's entity destroyer (the factory that made the entity):
// these classes never free themselves. Only the client realm's thread touches them.
#pragma once

#include "Engine/Game/Client/ClientComponent.h"
#include "Engine/Game/Entity/GameEntity.h"
#include "Engine/Physics/PhysicsEntityInterface.h"

#include <cstdint>

namespace km
{

class PhysicsBody;

namespace game
{

struct ContactRecord;

enum ClientGameEntityFlags : uint32_t
{
    // The physics body's box is scaled by the entity transform's row lengths.
    ClientEntityFlag_ScaledBody = 0x80000,
};

class ClientGameEntity : public GameEntity
{
    KM_REFLECTED_CLASS(ClientGameEntity)
public:
    ClientGameEntity(const EntityCreationInfo& info, GameObjectData* data,
                     ComponentBlock* block = nullptr);

    // The client attaches to the bus later, through attachToBusDeferred.
    void onCreate(const EntityCreationInfo& info) override;
    void init(const EntityInitInfo& info) override;
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    void enable(const LinearTransform* transform, uintptr_t argument, bool notify) override;
    void updatePass3(const UpdateInfo& info) override;
    EntityUpdaterTable* getUpdaterTable() override;

    // The ratio of the physics body's two description values; 0.0 without a body.
    virtual float getSpatialRecordValue();
    virtual PhysicsBody* getPhysicsBody() { return nullptr; }
    virtual void updateComponentsWithTime(float time);
    virtual void attachToBusDeferred(uintptr_t argument);
    // Activates (and fires the enabled event) when the effective Enabled is true or the info
    // forces it.
    virtual void activateOnInit(const EntityInitInfo& info);

    // The component tree's initialisation, the post-init calls and the flags-changed hook;
    // nothing without a component block.
    void initComponents(const EntityInitInfo& info);
};

// The queue through which damageable physics entities reach the physics world when they are not
// added at once; it holds at most 20.
class DeferredPhysicsActivationQueue
{
public:
    static constexpr uint32_t kCapacity = 20;

    bool full() const { return m_count >= kCapacity; }
    uint32_t count() const { return m_count; }
    void push(PhysicsEntityInterface* entity);
    // Adds every queued entity that is still out of the world and empties the queue.
    void flush();
    void clear() { m_count = 0; }
    bool registered() const { return m_registered != 0; }

private:
    PhysicsEntityInterface* m_entries[kCapacity] = {};
    uint32_t m_count = 0;
    uint8_t m_registered = 0;
};

// The client's deferred physics activation queue.
DeferredPhysicsActivationQueue& deferredPhysicsActivations();

class ClientPhysicsEntity : public ClientGameEntity
{
    KM_REFLECTED_CLASS(ClientPhysicsEntity)
public:
    ClientPhysicsEntity(const EntityCreationInfo& info, GameObjectData* data,
                        ComponentBlock* block = nullptr);

    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;
    void activate(uintptr_t argument) override;
    void onTransformChanged(const LinearTransform& old, bool notify) override;
    EntityUpdaterTable* getUpdaterTable() override;

    virtual void onImpact(uintptr_t argument) { (void)argument; }
    virtual PhysicsEntityInterface* getPhysicsEntity() = 0;
    virtual float getHealth() const { return m_health; }
    virtual uintptr_t getPhysicsEntityValue();
    virtual uintptr_t getLevelPhysicsValue();
    virtual uintptr_t getLevelPhysicsValueFor(uintptr_t argument)
    {
        (void)argument;
        return getLevelPhysicsValue();
    }
    // Distance from point to the physics entity's box placed by transform; 0 inside or on it
    // (and without a physics entity).
    virtual float distanceToBounds(const Vec3& point, const LinearTransform& transform);
    virtual void setHealth(float health) { m_health = health; }
    virtual bool isDamageable() { return true; }
    // Plays the contact effect for contacts stronger than 0.1.
    virtual void onContact(const ContactRecord& contact);
    virtual void onPartHit(int32_t part) { (void)part; }
    virtual void adjustContact(uintptr_t, uintptr_t) {}
    virtual void onPhysicsBreak() {}
    virtual uintptr_t getPartHandle() { return 0; }
    virtual bool hasParts() { return false; }
    virtual PhysicsBody* getPartObject(int32_t part)
    {
        (void)part;
        return getPhysicsBody();
    }
    virtual uintptr_t getPartHandleFor(int32_t part)
    {
        (void)part;
        return getPartHandle();
    }

    // The level value for part -1; otherwise the physics entity's part value, else the level
    // value for the argument, else the level value.
    uintptr_t resolveImpactTarget(int32_t part, uintptr_t argument);
    // Builds the contact record of a physics-world contact and hands it to onContact.
    void handleCollision(const PhysicsContact& contact);

    CollisionListener* collisionListener() { return &m_collisionListener; }

protected:
    class Listener final : public CollisionListener
    {
    public:
        explicit Listener(ClientPhysicsEntity* owner) : m_owner(owner) {}
        void onCollision(const PhysicsContact& contact) override
        {
            m_owner->handleCollision(contact);
        }

    private:
        ClientPhysicsEntity* m_owner;
    };

    float m_health = 0.0f;
    Listener m_collisionListener{this};
};

// The client soldier as the access points see it: a physics entity with an embedded physics
// proxy that detailed ray casts report in place of the soldier's physics entity. The soldier
// subsystem replaces it.
class ClientSoldierEntity : public ClientPhysicsEntity
{
    KM_REFLECTED_CLASS(ClientSoldierEntity)
public:
    using ClientPhysicsEntity::ClientPhysicsEntity;
    PhysicsEntityInterface* getPhysicsEntity() override { return nullptr; }

    uintptr_t m_physicsProxy = 0;
};

} // namespace game
} // namespace km
