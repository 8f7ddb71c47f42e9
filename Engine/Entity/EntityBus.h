// Entity buses: the live instance of one piece of bus data. Entities made from the data's objects
// sit on the bus; it routes their events by the data's event connections, keeps the property and
// link connections in its property-connection state, holds a count on its parent bus (the bus of
// the blueprint that placed it) and computes its world transform from the placing object.
//
// Counts are plain: entities, child buses and holders add one each, and the release that brings
// the count to 0 destroys the bus (its index goes back to its realm's table). The slot word
// holds the bus's table index + 1 in bits 0-29 and its realm in bits 30-31; the realm becomes 2
// when the bus is destroyed. Buses belong to their realm's thread; nothing here locks.
//
// Three kinds: BlueprintEntityBus (bus data with connections), ReferenceEntityBus (no
// connections: forwards everything to its parent in the name of its interface data) and
// SingleEntityBus (one entity spawned at run time).
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Reflection/PropertyTables.h"
#include "Engine/Entity/BlueprintData.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityEvent.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class EntityBus;
class EntityOwner;
class EntityBusBridge;

// The field-reading context a bus gives its objects.
struct EntityPropertyContext
{
    PropertyConnectionState* state = nullptr;
    GameObjectData* interfaceData = nullptr;
    DataContainer* creationArgument = nullptr;

    // The view field getters read through: in a reference bus's context the creation argument
    // is answered as the interface object of the parent's state.
    FieldValueLookup lookup() const
    {
        return FieldValueLookup{state ? state->table() : nullptr, interfaceData, creationArgument};
    }
};

// The value cell of (object, fieldId) in the bus's property state (see Entity::readProperty);
// null without a bus, a state or a cell.
ListenerList* readBusProperty(EntityBus* bus, DataContainer* object, int32_t fieldId,
                              const void* initial, const TypeInfo* type, bool notify, bool create);

// A start bus and data object with the root of the start bus's parent chain and the root's
// interface data, for reading a property at either end.
class ParentChainCursor
{
public:
    void init(EntityBus* bus, DataContainer* data);
    // Through the start bus with the data object, or through the root bus with its interface
    // data.
    ListenerList* readProperty(bool useStart, uint32_t fieldNameHash, const void* initial,
                               const TypeInfo* type, bool notify, bool create) const;
    EntityBus* root() const { return m_root; }
    GameObjectData* rootInterface() const { return m_rootInterface; }

private:
    EntityBus* m_start = nullptr;
    DataContainer* m_data = nullptr;
    EntityBus* m_root = nullptr;
    GameObjectData* m_rootInterface = nullptr;
};

struct EventTarget
{
    DataContainer* target;
    EntityBusPeer* peer;
    int32_t targetEvent;
};
using EventTargetList = qvstl::vector<EventTarget, ContainerAllocator>;

// Installed by the server's replication layer: (bus, connection index, event).
using NetworkedEventHook = void (*)(EntityBus* bus, uint32_t connectionIndex, EntityEvent& event);
void setNetworkedEventHook(NetworkedEventHook hook);
NetworkedEventHook networkedEventHook();

// Routing nests (a handler may send further events); data whose connections form a cycle would
// recurse without end, so a blueprint bus drops an event routed deeper than this on its thread
// and reports it ("Entity event dropped: routing deeper than 128 buses") instead.
constexpr uint32_t kMaxEventRoutingDepth = 128;
// How many events were dropped that way in this process.
uint64_t droppedEventCount();

// Buses listen to their parents' property changes like any other peer.
class EntityBus : public EntityBusPeer
{
public:
    static constexpr uint32_t kIndexMask = 0x3FFFFFFF;
    static constexpr uint32_t kDeadRealm = 2;
    static constexpr int32_t kAnyEvent = int32_t(0x80000000u);

    ~EntityBus() override;
    ClassInfo* getType() const override { return nullptr; }
    virtual bool hasConnections() const { return false; }
    virtual bool hasEventConnectionsFrom(DataContainer* source) const = 0;
    virtual bool sendEvent(DataContainer* source, EntityEvent& event) = 0;
    // The receiving end of an event that arrived over the network; false when the index names
    // no connection.
    virtual bool deliverByConnectionIndex(uint32_t index, EntityEvent& event)
    {
        (void)index;
        (void)event;
        return false;
    }
    virtual void connectEventTarget(DataContainer* data, EntityBusPeer* peer) = 0;
    virtual void disconnectEventTarget(DataContainer* data, EntityBusPeer* peer) = 0;
    virtual void collectEventTargets(DataContainer* source, int32_t eventId, EventTargetList& out)
    {
        (void)source;
        (void)eventId;
        (void)out;
    }
    virtual bool hasEventConnection(DataContainer* source, int32_t eventId) const
    {
        (void)source;
        (void)eventId;
        return false;
    }
    virtual void getPropertyContext(EntityPropertyContext& out) const = 0;
    virtual GameObjectData* getInterfaceData() const { return nullptr; }
    virtual bool isSingle() const { return false; }
    virtual EntityBusPeer* findPeer(DataContainer* data) const = 0;
    virtual LinearTransform* getWorldTransform(LinearTransform* out) const = 0;
    virtual uint8_t connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                          int8_t realmByte) = 0;
    virtual void disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                          int8_t realmByte) = 0;
    virtual bool forwardsPropertyChanges() const = 0;
    virtual PropertyConnectionState* getPropertyState() = 0;

    // The bus for a blueprint instance: the parent itself for world parts, else a new bus (count
    // 0: the caller's first holder adds the first count); null without memory.
    static EntityBus* create(EntityOwner* owner, EntityBus* parent, GameObjectData* interfaceData,
                             EntityBusData* busData, const ClassInfo* busDataType);
    static EntityBus* createFor(EntityOwner* owner, EntityBus* parent,
                                GameObjectData* interfaceData, EntityBusData* busData);
    static void release(EntityBus* bus);
    // Releases the index, marks the bus dead, destroys and frees it.
    static void destroy(EntityBus* bus);

    bool sendEventWithId(DataContainer* source, int32_t eventId, EntityEvent& event);
    // The object variation that applies to the bus: walking up from the bus, the first override
    // of a bus's interface data in its parent's property context (ReferenceObjectData::
    // findOverride); null when none.
    static DataContainer* findInParents(const EntityBus* bus);

    void addRef() { ++m_entityCount; }
    uint32_t entityCount() const { return m_entityCount; }
    EntityOwner* owner() const { return m_owner; }
    EntityBus* parent() const { return m_parent; }
    uint32_t networkId() const { return m_networkId; }
    void setNetworkId(uint32_t id) { m_networkId = id; }
    uint32_t slotWord() const { return m_slotWord; }
    uint32_t realm() const { return m_slotWord >> 30; }
    uint32_t index() const { return m_slotWord & kIndexMask; }
    void setIndex(uint32_t index)
    {
        m_slotWord = (m_slotWord & ~kIndexMask) | (index & kIndexMask);
    }
    // A realm byte passes when it is the bus's realm or Realm_ClientAndServer.
    bool realmPasses(int32_t realmByte) const
    {
        return realmByte == int32_t(realm()) || realmByte == Realm_ClientAndServer;
    }

protected:
    EntityBus(EntityOwner* owner, EntityBus* parent);

    EntityOwner* m_owner;
    EntityBus* m_parent;
    uint32_t m_networkId = 0;
    uint32_t m_entityCount = 0;
    uint32_t m_slotWord;
};

// The one-word holder of a count on a bus.
class EntityBusRef
{
public:
    EntityBusRef() = default;
    EntityBusRef(const EntityBusRef&) = delete;
    EntityBusRef& operator=(const EntityBusRef&) = delete;
    ~EntityBusRef() { assign(nullptr); }
    void assign(EntityBus* bus);
    EntityBus* get() const { return m_bus; }

private:
    EntityBus* m_bus = nullptr;
};

class BlueprintEntityBus final : public EntityBus
{
public:
    BlueprintEntityBus(EntityOwner* owner, EntityBus* parent, GameObjectData* interfaceData,
                       EntityBusData* busData, DataContainer* creationArgument);
    ~BlueprintEntityBus() override;

    void onPropertyChanged(const PropertyChangeEvent* event) override;
    bool hasConnections() const override { return true; }
    bool hasEventConnectionsFrom(DataContainer* source) const override;
    bool sendEvent(DataContainer* source, EntityEvent& event) override;
    bool deliverByConnectionIndex(uint32_t index, EntityEvent& event) override;
    void connectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void disconnectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void collectEventTargets(DataContainer* source, int32_t eventId, EventTargetList& out) override;
    bool hasEventConnection(DataContainer* source, int32_t eventId) const override;
    void getPropertyContext(EntityPropertyContext& out) const override;
    GameObjectData* getInterfaceData() const override { return m_interfaceData; }
    EntityBusPeer* findPeer(DataContainer* data) const override;
    LinearTransform* getWorldTransform(LinearTransform* out) const override;
    uint8_t connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    void disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    bool forwardsPropertyChanges() const override { return m_forwardsPropertyChanges; }
    PropertyConnectionState* getPropertyState() override { return &m_propertyState; }

    EntityBusData* busData() const { return m_busData; }
    uint32_t eventConnectionCount() const { return uint32_t(m_eventConnections.size()); }
    const EventConnection* eventConnectionAt(uint32_t i) const { return m_eventConnections[i]; }
    bool hasTargetEntry(DataContainer* data) const
    {
        return m_targets.find(data) != m_targets.end();
    }
    EntityBusBridge* bridge() const;
    DataContainer* taggedCreationArgument() const;
    uint32_t propertyListenerCount() const { return uint32_t(m_propertyListeners.size()); }

private:
    using TargetMap = qvstl::hash_map<DataContainer*, EntityBusPeer*, qvstl::hash<DataContainer*>,
                                      std::equal_to<DataContainer*>, ContainerAllocator>;

    // First position of (source, eventId) in the sorted list.
    uint32_t lowerBound(const DataContainer* source, int32_t eventId) const;

    qvstl::vector<EntityBusPeer*, ContainerAllocator> m_propertyListeners;
    TargetMap m_targets;
    qvstl::vector<const EventConnection*, ContainerAllocator> m_eventConnections;
    PropertyConnectionState m_propertyState;
    GameObjectData* m_interfaceData;
    EntityBusData* m_busData;
    const LinearTransform* m_transformSource;
    uintptr_t m_interfaceLink = 0; // a bridge, or the creation argument | 1, or 0
    bool m_forwardsPropertyChanges = false;
};

class ReferenceEntityBus final : public EntityBus
{
public:
    ReferenceEntityBus(EntityOwner* owner, EntityBus* parent, GameObjectData* interfaceData,
                       DataContainer* creationArgument);

    bool hasEventConnectionsFrom(DataContainer* source) const override;
    bool sendEvent(DataContainer* source, EntityEvent& event) override;
    void connectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void disconnectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void getPropertyContext(EntityPropertyContext& out) const override;
    GameObjectData* getInterfaceData() const override { return m_interfaceData; }
    EntityBusPeer* findPeer(DataContainer* data) const override;
    LinearTransform* getWorldTransform(LinearTransform* out) const override;
    uint8_t connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    void disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    bool forwardsPropertyChanges() const override;
    PropertyConnectionState* getPropertyState() override;

private:
    int8_t interfaceRealmByte() const;

    GameObjectData* m_interfaceData;
    DataContainer* m_creationArgument;
    const LinearTransform* m_transformSource;
};

class SingleEntityBus final : public EntityBus
{
public:
    SingleEntityBus(EntityOwner* owner, EntityBus* parent, GameObjectData* data);

    bool hasEventConnectionsFrom(DataContainer* source) const override;
    bool sendEvent(DataContainer* source, EntityEvent& event) override;
    void connectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void disconnectEventTarget(DataContainer* data, EntityBusPeer* peer) override;
    void getPropertyContext(EntityPropertyContext& out) const override;
    bool isSingle() const override { return true; }
    EntityBusPeer* findPeer(DataContainer* data) const override;
    LinearTransform* getWorldTransform(LinearTransform* out) const override;
    uint8_t connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    void disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                  int8_t realmByte) override;
    bool forwardsPropertyChanges() const override;
    PropertyConnectionState* getPropertyState() override;

    GameObjectData* data() const { return m_data; }

private:
    GameObjectData* m_data;
    DataContainer* m_connectedData = nullptr;
    EntityBusPeer* m_peer = nullptr;
};

// The interface of an inner blueprint bus inside its parent: the parent's target for the
// placing object, passing events down into the inner bus and up out of it.
class EntityBusBridge final : public EntityBusPeer
{
    KM_REFLECTED_CLASS(EntityBusBridge)
public:
    explicit EntityBusBridge(BlueprintEntityBus* innerBus) : m_innerBus(innerBus) {}

    void onEvent(EntityEvent& event) override;
    EntityBus* getBus() const override { return m_innerBus; }

    BlueprintEntityBus* m_innerBus;
    DataContainer* m_creationArgument = nullptr;
    EntityBusPeer* m_innerTarget = nullptr;
};

// Bus data without connections or descriptor, for buses that need bus data but have none.
EntityBusData* sharedEmptyBusData();

} // namespace km
