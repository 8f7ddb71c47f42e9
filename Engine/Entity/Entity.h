// The entity base classes. An Entity is a live object made from one data object and sitting on
// one entity bus; it holds a count on its bus and a reference on its data from construction to
// destruction. Its flags word carries its realm and its life-cycle state (below). The one field
// other threads touch is the weak-handle holder: the address of a shared block (target, count)
// with bit 0 as a spin lock; destroying the entity nulls the block's target so weak handles see
// it gone.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/ListenerList.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Entity/EntityData.h"

#include <atomic>
#include <cstdint>

namespace km
{

class GhostStreamReader;
class Entity;
class EntityBus;
class EntityEvent;

enum EntityFlags : uint32_t
{
    EntityFlag_Server = 0x1, // realm: set = server, clear = client
    EntityFlag_Attached = 0x4,
    EntityFlag_Initialised = 0x8,
    EntityFlag_Enabled = 0x10,
    EntityFlag_InWorld = 0x20,
    EntityFlag_DeferredDeinit = 0x40,
    EntityFlag_HasUid = 0x80,
    EntityFlag_Deinitialised = 0x100,
    EntityFlag_WorldOwned = 0x400,
    EntityFlag_WasInitialised = 0x800,
    EntityFlag_SpatialA = 0x1000,
    EntityFlag_SpatialB = 0x2000,
    EntityFlag_SpatialQuery = 0x4000,
    EntityFlag_Active = 0x8000,
};

// What an entity constructor reads of its creation context.
struct EntityCreationInfo
{
    EntityBus* bus = nullptr;
    void* unused[2] = {};
    uint32_t flags = 0;    // bit 0: the realm
    uint8_t hasBus = 0;    // 0: no bus even when bus is set
    uint32_t identity = 0; // 1: the entity has a path identity (flag 0x80)
    // Set when the entity is made from a ghost stream: its state is read from here.
    GhostStreamReader* ghostReader = nullptr;
    // The world transform the creator places the entity at, when it gives one.
    const LinearTransform* transform = nullptr;
    // Effects: the parent effect a child effect is made under (null for a top effect), and
    // whether the level defers the entity's placement (then it is neither culled nor enabled).
    Entity* parentEffect = nullptr;
    uint32_t deferred = 0;
};

// Passed to init. The client's initialisation reads the owner word, the argument handed to
// every component, the object passed down the component tree, and whether activation follows
// the data's Enabled field or is forced.
struct EntityInitInfo
{
    EntityInitInfo() = default;
    explicit EntityInitInfo(uintptr_t owner) : m_owner(owner), m_currentObject(owner) {}

    uintptr_t m_owner = 0;
    uint32_t realm = 0; // 0 client, 1 server
    uint32_t m_componentArgument = 0;
    uintptr_t m_currentObject = 0;
    bool m_readEnabled = true;
    bool m_forceActivate = false;
    // Set when the entity is made from a ghost stream: its state is read from here.
    GhostStreamReader* ghostReader = nullptr;
};

// Answers true once the entity may be destroyed.
using EntityDestroyCallback = bool (*)(void* argument);

// Passed to deinit and deinitDeferred; the entity may leave a completion callback in it.
struct EntityDeinitInfo
{
    uint32_t realm = 0;
    EntityDestroyCallback callback = nullptr;
    void* argument = nullptr;
};

// A run-time property holder an entity may expose.
struct EntityPropertyInfo
{
    const TypeInfo* type = nullptr;
    void* instance = nullptr;
};

// The block weak handles share: the target (null once the entity is gone) and the count of
// handles.
struct WeakHandleBlock
{
    std::atomic<Entity*> target{nullptr};
    std::atomic<int32_t> count{0};
};

struct WeakHandleOwner
{
    // Locks the holder (bit 0), nulls the block's target, drops the entity's count on it (freeing
    // it at 0) and stores 0 into the holder.
    static void invalidate(std::atomic<uintptr_t>& holder);
};

// A handle that does not keep its entity alive and reads null once the entity is destroyed.
class EntityWeakHandle
{
public:
    EntityWeakHandle() = default;
    explicit EntityWeakHandle(Entity* entity) { reset(entity); }
    EntityWeakHandle(const EntityWeakHandle& other);
    EntityWeakHandle& operator=(const EntityWeakHandle& other);
    ~EntityWeakHandle() { reset(nullptr); }

    void reset(Entity* entity);
    Entity* get() const
    {
        return m_block ? m_block->target.load(std::memory_order_acquire) : nullptr;
    }
    WeakHandleBlock* block() const { return m_block; }

private:
    WeakHandleBlock* m_block = nullptr;
};

// Everything that can be connected on a bus as an event or property target.
class EntityBusPeer : public PropertyListener
{
    KM_REFLECTED_ROOT_CLASS(EntityBusPeer)
public:
    ~EntityBusPeer() override = default;

    void onPropertyChanged(const PropertyChangeEvent* event) override { (void)event; }
    virtual bool wantsPropertyChanges() const { return false; }
    // Every event delivered to this peer; the event is valid during the call only.
    virtual void onEvent(EntityEvent& event) { (void)event; }
    virtual EntityBus* getBus() const { return nullptr; }
    virtual GameObjectData* getData() const { return nullptr; }
    virtual LinearTransform* getTransform(LinearTransform* out) { return out; }
    virtual EntityBus* getEventBus() const { return getBus(); }
    // Link targets answered at run time: writes the linked entity, returns its data.
    virtual GameObjectData* getLinkTarget(int32_t fieldId, Entity** out)
    {
        (void)fieldId;
        *out = nullptr;
        return nullptr;
    }
    virtual void getPropertyInfo(EntityPropertyInfo* out) { (void)out; }
    virtual void prepareDestroy() {}
    virtual void onCreate(const EntityCreationInfo& info) { (void)info; }
    virtual void init(const EntityInitInfo& info) { (void)info; }
    virtual void deinit(EntityDeinitInfo& info) { (void)info; }
    virtual void deinitDeferred(EntityDeinitInfo& info) { (void)info; }

    // Registers this peer on the bus as attaching does, without touching any flag.
    uint8_t connectToBus(EntityBus* bus, GameObjectData* data);
    void disconnectFromBus(EntityBus* bus, GameObjectData* data);
};

class Entity : public EntityBusPeer
{
    KM_REFLECTED_CLASS(Entity)
public:
    explicit Entity(const EntityCreationInfo& info);
    ~Entity() override;

    EntityBus* getBus() const override = 0;
    GameObjectData* getData() const override = 0;

    static void addBusAndDataRefs(EntityBus* bus, GameObjectData* data);
    // The last entity released from a bus destroys the bus before the data is released.
    static void releaseBusAndDataRefs(EntityBus* bus, GameObjectData* data);
    // Runs the deleting destructor: destroys the entity and frees its block through the
    // allocator that owns it.
    static void destroy(Entity* entity);

    uint8_t attachToBus(EntityBus* bus, GameObjectData* data);
    void detachFromBus(EntityBus* bus, GameObjectData* data);

    bool sendEvent(int32_t eventId);
    bool sendEventObject(EntityEvent& event);
    bool sendEventWithId(int32_t eventId, EntityEvent& event);

    // The value cell of (object, fieldId) in the bus's property state: the record a property
    // connection reads from when that output is its source, or null when there is none (or no
    // bus). With a cell, the initial value is copied in and, with notify, propagated at once;
    // without notify a cell that held no value yet stays unwritten. create asks the state to
    // make the cell when nothing names it yet.
    ListenerList* readProperty(DataContainer* object, int32_t fieldId, const void* initial,
                               const TypeInfo* type, bool notify, bool create);
    // The same for outputs holding an object reference: the cell receives the pointer itself
    // when it holds no value yet or notify is set (a null reference is the written mark alone).
    ListenerList* readPropertyValue(DataContainer* object, int32_t fieldId, void* reference,
                                    bool notify);

    // The entity's path identity: MD5 over IndexInBlueprint of its data and of the interface data
    // of each bus up to the root, each as 2 bytes big-endian; Id is the first four digest bytes
    // read little-endian.
    EntityUid* getBusContext(EntityUid* out) const;

    // init only while not initialised; answers the flags.
    uint32_t initialiseOnce(const EntityInitInfo& info);
    // True when the entity is deinitialised now; false when its deinitialisation is deferred.
    bool deinitialise(EntityDeinitInfo& info);
    void setEnabledInWorld(bool enabled);

    uint32_t flags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlags(uint32_t flags) { m_flags |= flags; }
    void clearFlags(uint32_t flags) { m_flags &= ~flags; }
    uint32_t realm() const { return m_flags & EntityFlag_Server; }
    std::atomic<uintptr_t>& weakHandleHolder() { return m_weakHandleHolder; }

private:
    bool realmPasses(EntityBus* bus, GameObjectData* data) const;

    std::atomic<uintptr_t> m_weakHandleHolder{0};
    uint32_t m_flags;
};

// One hit shape of a spatial entity: where it is and how it is turned.
struct EntityHitShape
{
    Vec3 position;
    Quat rotation;
};

// What an entity's ray test receives: the segment, how many hits to fill (at most five), the ray
// flags and the block mask.
struct EntityRayRecord
{
    Vec4 from;
    Vec4 to;
    uint32_t maxResults;
    uint32_t rayFlags;
    uint32_t blockMask;
};

// One hit of an entity's ray test: fraction is the position along the segment (0 at from, 1 at
// to); hitFlags holds the material flags of the surface hit. The other words are the ray
// test's own.
struct EntityHit
{
    float data[4];
    float fraction;
    float extra[2];
    uint32_t hitFlags;
};

constexpr uint32_t kEntityMaxHits = 5;

class SpatialQueryManager;

// The entity's grid handle beside the base: -1 while in no spatial grid. The operations below are
// what the spatial query manager asks of a registered entity.
class SpatialEntity : public Entity
{
    KM_REFLECTED_CLASS(SpatialEntity)
public:
    explicit SpatialEntity(const EntityCreationInfo& info) : Entity(info) {}

    // Registers with the realm's world as a spatial object when flag 0x1000 or 0x2000 is set.
    void init(const EntityInitInfo& info) override;
    void deinit(EntityDeinitInfo& info) override;

    // The data's Transform as the bus sees it times the bus's world transform (the data's own
    // value without a bus), ending in 1.0 (no marker is read or written). Identity for data that
    // is no SpatialEntityData.
    virtual LinearTransform* computeTransform(LinearTransform* out);
    LinearTransform* getTransform(LinearTransform* out) override { return computeTransform(out); }

    // The entity's own getTransform, into the caller's value.
    virtual LinearTransform* getWorldTransform(LinearTransform* out) { return getTransform(out); }
    virtual float getCullSize() const { return 0.02f; }
    // The entity's bounds in its own space; an empty box at the origin unless overridden.
    virtual AxisAlignedBox* getLocalBounds(AxisAlignedBox* out)
    {
        *out = AxisAlignedBox{};
        return out;
    }
    virtual Vec3 getLinearVelocity() const { return Vec3{}; }
    virtual uint32_t getHitShapeCount() const { return 0; }
    // Writes the current hit shapes (at most getHitShapeCount) and answers how many.
    virtual uint32_t writeHitShapes(EntityHitShape* out)
    {
        (void)out;
        return 0;
    }
    // Entities of the physics entity base answer true and their motion byte (high nibble 0x20:
    // kept still); every other entity answers false.
    virtual bool getPhysicsMotion(uint8_t* motion) const
    {
        (void)motion;
        return false;
    }

    // Tests the ray against the entity's own geometry: fills at most ray.maxResults (never more
    // than five) hits and answers how many. The base entity has no geometry.
    virtual uint32_t rayTest(const EntityRayRecord& ray, EntityHit* hits)
    {
        (void)ray;
        (void)hits;
        return 0;
    }
    // Physics entities may switch their ray test off for queries that ask for it (flag 0x20).
    virtual bool rayTestEnabled() const { return true; }

    int32_t m_spatialGridHandle = -1;
    SpatialQueryManager* m_spatialManager = nullptr;
};

// The layer every concrete entity class puts between its base (Entity or SpatialEntity) and
// itself: the bus and the data, counted, attached on create and detached on deinit.
template <class Base = Entity> class TypedEntity : public Base
{
public:
    TypedEntity(const EntityCreationInfo& info, GameObjectData* data)
        : Base(info), m_bus(info.hasBus ? info.bus : nullptr), m_data(data)
    {
        Entity::addBusAndDataRefs(m_bus, m_data);
    }
    ~TypedEntity() override { Entity::releaseBusAndDataRefs(m_bus, m_data); }

    EntityBus* getBus() const override { return m_bus; }
    GameObjectData* getData() const override { return m_data; }
    EntityBus* getEventBus() const override { return m_bus; }
    void onCreate(const EntityCreationInfo& info) override
    {
        Base::onCreate(info);
        this->attachToBus(m_bus, m_data);
    }
    void deinit(EntityDeinitInfo& info) override
    {
        this->detachFromBus(m_bus, m_data);
        Base::deinit(info);
    }

protected:
    EntityBus* m_bus;
    GameObjectData* m_data;
};

} // namespace km
