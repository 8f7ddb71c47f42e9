// Entity buses: creation, the three kinds' routing and connection bookkeeping, world transforms
// and destruction. Events and the interface bridge live here too: a bus's routing and its bridge
// are one mechanism.
#include "Engine/Entity/EntityBus.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/NetworkIdRegistry.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Platform/System/System.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace km
{

KM_CLASS(EntityEvent, EntityEvent, Entity, )
KM_CLASS(ComponentParameterEvent, EntityEvent, Entity, )
KM_CLASS(IntParameterEvent, EntityEvent, Entity, )
KM_CLASS(FloatParameterEvent, EntityEvent, Entity, )
KM_CLASS(StringParameterEvent, EntityEvent, Entity, )
KM_CLASS(TransformParameterEvent, EntityEvent, Entity, )
KM_CLASS(MoveParameterEvent, EntityEvent, Entity, )
KM_CLASS(PlayerEntityEvent, EntityEvent, Entity, )
KM_CLASS(EntityBusBridge, EntityBusPeer, Entity, )

namespace
{

NetworkedEventHook s_networkedEventHook = nullptr;

thread_local uint32_t t_eventRoutingDepth = 0;
std::atomic<uint64_t> s_droppedEvents{0};

struct RoutingDepth
{
    RoutingDepth() { ++t_eventRoutingDepth; }
    ~RoutingDepth() { --t_eventRoutingDepth; }
    RoutingDepth(const RoutingDepth&) = delete;
    RoutingDepth& operator=(const RoutingDepth&) = delete;
};

// A stored transform whose fourth translation word holds this pattern is already a world
// transform.

const LinearTransform& identityTransform()
{
    static const LinearTransform s_identity = LinearTransform::identity();
    return s_identity;
}

int8_t interfaceByte(const GameObjectData* iface)
{
    return iface ? iface->m_isPropertyConnectionTarget : int8_t(Realm_None);
}

// Where the placing object's BlueprintTransform lives as the parent's state sees it.
const LinearTransform* transformSourceOf(EntityBus* parent, GameObjectData* iface)
{
    if (!parent || !iface || !iface->getType()->isKindOf(&ReferenceObjectData::s_typeInfo))
        return &identityTransform();
    PropertyConnectionState* state = parent->getPropertyState();
    return static_cast<ReferenceObjectData*>(iface)->getBlueprintTransform(
        state ? state->lookup() : FieldValueLookup{});
}

// world = local x parent with row vectors.
LinearTransform* worldFrom(const LinearTransform* local, const EntityBus* parent,
                           LinearTransform* out)
{
    if (!parent)
    {
        *out = identityTransform();
        return out;
    }
    if (hasWorldTransformMarker(*local))
    {
        *out = *local;
        return out;
    }
    LinearTransform p;
    parent->getWorldTransform(&p);
    *out = multiplyTransforms(*local, p);
    return out;
}

// Holds a reference on an event's source while it is routed (none for an object nobody owns).
class SourceHold
{
public:
    explicit SourceHold(DataContainer* source)
        : m_source(source && !isTaggedReference(source) && source->tryAddRef() ? source : nullptr)
    {
    }
    ~SourceHold()
    {
        if (m_source)
            m_source->release();
    }
    SourceHold(const SourceHold&) = delete;
    SourceHold& operator=(const SourceHold&) = delete;

private:
    DataContainer* m_source;
};

} // namespace

void setNetworkedEventHook(NetworkedEventHook hook)
{
    s_networkedEventHook = hook;
}

NetworkedEventHook networkedEventHook()
{
    return s_networkedEventHook;
}

uint64_t droppedEventCount()
{
    return s_droppedEvents.load(std::memory_order_relaxed);
}

EntityEvent* EntityEvent::clone(Allocator* allocator) const
{
    void* memory = allocator->alloc(sizeof(EntityEvent), 16);
    return memory ? new (memory) EntityEvent(m_id) : nullptr;
}

namespace
{
// Every clone is 16-byte aligned: transforms keep their SIMD layout.
template <class E, class... Args> EntityEvent* cloneEvent(Allocator* allocator, Args&&... args)
{
    void* memory = allocator->alloc(sizeof(E), 16);
    return memory ? new (memory) E(static_cast<Args&&>(args)...) : nullptr;
}
} // namespace

EntityEvent* ComponentParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<ComponentParameterEvent>(allocator, m_id, m_component);
}

EntityEvent* IntParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<IntParameterEvent>(allocator, m_id, m_parameter);
}

EntityEvent* FloatParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<FloatParameterEvent>(allocator, m_id, m_value);
}

EntityEvent* StringParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<StringParameterEvent>(allocator, m_id, CString(m_value));
}

EntityEvent* TransformParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<TransformParameterEvent>(allocator, m_id, m_transform);
}

EntityEvent* PlayerEntityEvent::clone(Allocator* allocator) const
{
    return cloneEvent<PlayerEntityEvent>(allocator, m_id, m_player);
}

MoveParameterEvent::MoveParameterEvent(const LinearTransform& transform, uint32_t p0, uint32_t p1,
                                       uint32_t p2, uint32_t p3, int32_t id)
    : EntityEvent(id), m_transformCount(1), m_params{p0, p1, p2, p3}
{
    m_transforms[0] = transform;
}

MoveParameterEvent::MoveParameterEvent(const MoveParameterEvent& other,
                                       const LinearTransform& transform, int32_t id)
    : EntityEvent(id), m_transformCount(1), m_params{other.m_params[0], other.m_params[1],
                                                     other.m_params[2], other.m_params[3]},
      m_flags(other.m_flags & kApplyFlag)
{
    m_transforms[0] = transform;
}

MoveParameterEvent::MoveParameterEvent(const LinearTransform* begin, const LinearTransform* end,
                                       const uint32_t params[4], int32_t id)
    : EntityEvent(id), m_params{params[0], params[1], params[2], params[3]}
{
    for (const LinearTransform* t = begin; t != end && m_transformCount < kMaxTransforms; ++t)
        m_transforms[m_transformCount++] = *t;
}

EntityEvent* MoveParameterEvent::clone(Allocator* allocator) const
{
    return cloneEvent<MoveParameterEvent>(allocator, m_transforms, m_transforms + m_transformCount,
                                          m_params, m_id);
}

EntityBusData* sharedEmptyBusData()
{
    alignas(EntityBusData) static unsigned char s_storage[sizeof(EntityBusData)];
    static EntityBusData* const s_data = []
    {
        auto* data = new (s_storage) EntityBusData();
        data->addRef(); // never released: the object lives in static storage
        return data;
    }();
    return s_data;
}

// ---- Common part -------------------------------------------------------------------------------

EntityBus::EntityBus(EntityOwner* owner, EntityBus* parent)
    : m_owner(owner), m_parent(parent), m_slotWord(owner->realm() << 30)
{
    if (m_parent)
        m_parent->addRef();
    m_owner->busCreated();
}

EntityBus::~EntityBus()
{
    EntityBus* parent = m_parent;
    m_parent = nullptr;
    m_owner->busDestroyed();
    if (parent)
        release(parent);
}

EntityBus* EntityBus::create(EntityOwner* owner, EntityBus* parent, GameObjectData* interfaceData,
                             EntityBusData* busData, const ClassInfo* busDataType)
{
    if (busDataType && busDataType->isKindOf(&WorldPartData::s_typeInfo))
        return parent;
    DataContainer* creationArgument = nullptr;
    if (busData && busDataType && busDataType->isKindOf(&ObjectBlueprint::s_typeInfo))
        creationArgument = static_cast<ObjectBlueprint*>(busData)->m_object.get();
    Allocator* allocator = owner->allocator();
    EntityBus* bus = nullptr;
    if (busData && busData->needsFullBus())
    {
        void* memory = allocator->alloc(sizeof(BlueprintEntityBus), 16);
        if (memory)
            bus = new (memory)
                BlueprintEntityBus(owner, parent, interfaceData, busData, creationArgument);
    }
    else if (void* memory = allocator->alloc(sizeof(ReferenceEntityBus), 16))
        bus = new (memory) ReferenceEntityBus(owner, parent, interfaceData, creationArgument);
    // Buses the network names by their data take the data's network object id.
    if (bus && busData && busData->m_needNetworkId)
        bus->setNetworkId(
            NetworkIdRegistry::instance().findId(NetworkIdRegistry::spaceOf(busData), busData));
    return bus;
}

EntityBus* EntityBus::createFor(EntityOwner* owner, EntityBus* parent,
                                GameObjectData* interfaceData, EntityBusData* busData)
{
    if (!busData)
    {
        void* memory = owner->allocator()->alloc(sizeof(ReferenceEntityBus), 16);
        return memory ? new (memory) ReferenceEntityBus(owner, parent, nullptr, nullptr) : nullptr;
    }
    return create(owner, parent, interfaceData, busData, busData->getType());
}

void EntityBus::release(EntityBus* bus)
{
    if (bus && --bus->m_entityCount == 0)
        destroy(bus);
}

void EntityBus::destroy(EntityBus* bus)
{
    const uint32_t index = bus->index();
    if (bus->realm() == Realm_Server && index != 0)
        ServerBusIndexAllocator::instance().releaseIndex(index);
    else if (index != 0)
        ClientBusTable::instance().clearEntry(index);
    bus->m_slotWord = (bus->m_slotWord & kIndexMask) | (kDeadRealm << 30);
    Allocator* allocator = bus->m_owner->allocator();
    bus->~EntityBus();
    allocator->free(bus);
}

bool EntityBus::sendEventWithId(DataContainer* source, int32_t eventId, EntityEvent& event)
{
    const int32_t saved = event.m_id;
    event.m_id = eventId;
    const bool matched = sendEvent(source, event);
    event.m_id = saved;
    return matched;
}

DataContainer* EntityBus::findInParents(const EntityBus* bus)
{
    for (; bus && bus->m_parent; bus = bus->m_parent)
    {
        EntityPropertyContext context;
        bus->m_parent->getPropertyContext(context);
        if (DataContainer* found =
                ReferenceObjectData::findOverride(bus->getInterfaceData(), context.lookup()))
            return found;
    }
    return nullptr;
}

void EntityBusRef::assign(EntityBus* bus)
{
    if (bus)
        bus->addRef();
    EntityBus* old = m_bus;
    m_bus = bus;
    EntityBus::release(old);
}

// ---- Blueprint buses ---------------------------------------------------------------------------

BlueprintEntityBus::BlueprintEntityBus(EntityOwner* owner, EntityBus* parent,
                                       GameObjectData* interfaceData, EntityBusData* busData,
                                       DataContainer* creationArgument)
    : EntityBus(owner, parent), m_propertyListeners(ContainerAllocator(owner->allocator())),
      m_targets(ContainerAllocator(owner->allocator())),
      m_eventConnections(ContainerAllocator(owner->allocator())), m_interfaceData(interfaceData),
      m_busData(busData)
{
    m_propertyState.init(owner->allocator(), busData, parent ? parent->getPropertyState() : nullptr,
                         interfaceData, busData->m_descriptor.get(), creationArgument);
    m_transformSource = transformSourceOf(parent, interfaceData);

    for (const EventConnection& connection : busData->m_eventConnections)
    {
        const int32_t type = connection.m_targetType;
        if ((realm() == Realm_Client && type == EventConnectionTargetType_Server) ||
            (realm() == Realm_Server && type == EventConnectionTargetType_Client))
            continue;
        auto after = [](const EventConnection* c, const EventConnection* key)
        {
            const auto a = reinterpret_cast<uintptr_t>(c->m_source.get());
            const auto b = reinterpret_cast<uintptr_t>(key->m_source.get());
            return a != b ? b < a : key->m_sourceEvent.m_id < c->m_sourceEvent.m_id;
        };
        auto at = std::find_if(m_eventConnections.begin(), m_eventConnections.end(),
                               [&](const EventConnection* c) { return after(c, &connection); });
        m_eventConnections.insert(at, &connection);
        m_targets.insert(std::make_pair(connection.m_target.get(), nullptr));
    }

    InterfaceDescriptorData* descriptor = busData->m_descriptor.get();
    EntityBusBridge* bridge = nullptr;
    if (descriptor && busData->m_interfaceHasConnections && interfaceData && parent &&
        parent->hasEventConnectionsFrom(interfaceData))
    {
        void* memory = owner->partAllocator()->alloc(sizeof(EntityBusBridge), 16);
        if (memory)
        {
            bridge = new (memory) EntityBusBridge(this);
            m_interfaceLink = reinterpret_cast<uintptr_t>(bridge);
            if (parent->realmPasses(interfaceData->m_isEventConnectionTarget))
                parent->connectEventTarget(interfaceData, bridge);
            m_targets[descriptor] = bridge;
        }
    }
    if (creationArgument)
    {
        if (bridge)
            bridge->m_creationArgument = creationArgument;
        else
            m_interfaceLink = reinterpret_cast<uintptr_t>(creationArgument) | 1;
    }
    for (const LinkConnection& link : busData->m_linkConnections)
        m_targets.insert(std::make_pair(link.m_target.get(), nullptr));

    if (parent)
    {
        m_forwardsPropertyChanges = parent->forwardsPropertyChanges();
        if (parent->connectPropertyTarget(interfaceData, this, interfaceByte(interfaceData)))
            m_forwardsPropertyChanges = true;
    }
}

BlueprintEntityBus::~BlueprintEntityBus()
{
    if (m_parent)
        m_parent->disconnectPropertyTarget(m_interfaceData, this, interfaceByte(m_interfaceData));
    if (EntityBusBridge* b = bridge())
    {
        if (m_parent && m_interfaceData &&
            m_parent->realmPasses(m_interfaceData->m_isEventConnectionTarget))
            m_parent->disconnectEventTarget(m_interfaceData, b);
        b->~EntityBusBridge();
        m_owner->partAllocator()->free(b);
    }
    m_interfaceLink = 0;
    m_propertyState.release();
}

EntityBusBridge* BlueprintEntityBus::bridge() const
{
    return m_interfaceLink && !(m_interfaceLink & 1)
               ? reinterpret_cast<EntityBusBridge*>(m_interfaceLink)
               : nullptr;
}

DataContainer* BlueprintEntityBus::taggedCreationArgument() const
{
    return (m_interfaceLink & 1) ? reinterpret_cast<DataContainer*>(m_interfaceLink & ~uintptr_t(1))
                                 : nullptr;
}

void BlueprintEntityBus::onPropertyChanged(const PropertyChangeEvent* event)
{
    const auto field = uint32_t(event->userData);
    if (field != ReferenceObjectData::kObjectVariationHash &&
        field != ReferenceObjectData::kBlueprintTransformHash)
        return;
    for (size_t i = 0; i < m_propertyListeners.size(); ++i)
        m_propertyListeners[i]->onPropertyChanged(event);
}

uint32_t BlueprintEntityBus::lowerBound(const DataContainer* source, int32_t eventId) const
{
    const auto key = reinterpret_cast<uintptr_t>(source);
    uint32_t lo = 0;
    uint32_t hi = uint32_t(m_eventConnections.size());
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        const EventConnection* c = m_eventConnections[mid];
        const auto s = reinterpret_cast<uintptr_t>(c->m_source.get());
        if (s < key || (s == key && c->m_sourceEvent.m_id < eventId))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool BlueprintEntityBus::hasEventConnectionsFrom(DataContainer* source) const
{
    if (m_targets.find(source) != m_targets.end())
        return true;
    const uint32_t i = lowerBound(source, INT32_MIN);
    return i < m_eventConnections.size() && m_eventConnections[i]->m_source.get() == source;
}

bool BlueprintEntityBus::sendEvent(DataContainer* source, EntityEvent& event)
{
    if (t_eventRoutingDepth >= kMaxEventRoutingDepth)
    {
        s_droppedEvents.fetch_add(1, std::memory_order_relaxed);
        Platform::debugOutput("Entity event dropped: routing deeper than 128 buses\n");
        return false;
    }
    RoutingDepth depth;
    EntityBus* const savedBus = event.m_currentBus;
    const int32_t savedId = event.m_id;
    event.m_currentBus = this;
    SourceHold hold(source);

    bool matched = false;
    for (uint32_t i = lowerBound(source, savedId); i < m_eventConnections.size(); ++i)
    {
        const EventConnection* c = m_eventConnections[i];
        if (c->m_source.get() != source || c->m_sourceEvent.m_id != savedId)
            break;
        matched = true;
        event.m_id = c->m_targetEvent.m_id;
        const int32_t type = c->m_targetType;
        if (realm() == Realm_Server && (type == EventConnectionTargetType_NetworkedClient ||
                                        type == EventConnectionTargetType_NetworkedClientAndServer))
        {
            if (s_networkedEventHook)
                s_networkedEventHook(this, uint32_t(c - m_busData->m_eventConnections.data()),
                                     event);
            if (type == EventConnectionTargetType_NetworkedClient)
                continue;
        }
        if (EntityBusPeer* peer = findPeer(c->m_target.get()))
            peer->onEvent(event);
    }
    event.m_id = savedId;

    if (m_parent)
    {
        if (EntityBusBridge* b = bridge())
        {
            const InterfaceDescriptorData* descriptor = m_busData->m_descriptor.get();
            if (source == b->m_creationArgument &&
                !(descriptor && descriptor->hasOutputEvent(event.m_id)))
                m_parent->sendEvent(m_interfaceData, event);
        }
        else if ((m_interfaceLink & 1) ? source == taggedCreationArgument() : source == nullptr)
            m_parent->sendEvent(m_interfaceData, event);
    }
    event.m_currentBus = savedBus;
    return matched;
}

bool BlueprintEntityBus::deliverByConnectionIndex(uint32_t index, EntityEvent& event)
{
    // The index comes from the network: it must name a connection of this bus's data.
    if (index >= m_busData->m_eventConnections.size())
        return false;
    const EventConnection& c = m_busData->m_eventConnections[index];
    EntityBus* const savedBus = event.m_currentBus;
    const int32_t savedId = event.m_id;
    event.m_id = c.m_targetEvent.m_id;
    event.m_currentBus = this;
    EntityBusPeer* peer = findPeer(c.m_target.get());
    if (peer)
        peer->onEvent(event);
    event.m_id = savedId;
    event.m_currentBus = savedBus;
    return peer != nullptr;
}

void BlueprintEntityBus::connectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    bool createMissing = false;
    if (taggedCreationArgument() == data && data && m_interfaceData && m_parent)
    {
        if (m_parent->realmPasses(m_interfaceData->m_isEventConnectionTarget))
            m_parent->connectEventTarget(m_interfaceData, peer);
        createMissing = m_interfaceData->m_isPropertyConnectionTarget != 0;
    }
    if (EntityBusBridge* b = bridge(); b && b->m_creationArgument == data)
        b->m_innerTarget = peer;
    auto it = m_targets.find(data);
    if (it != m_targets.end())
    {
        if (peer)
            it->second = peer;
    }
    else if (createMissing)
        m_targets.insert(std::make_pair(data, peer));
}

void BlueprintEntityBus::disconnectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    if (taggedCreationArgument() == data && data && m_interfaceData && m_parent &&
        m_parent->realmPasses(m_interfaceData->m_isEventConnectionTarget))
        m_parent->disconnectEventTarget(m_interfaceData, peer);
    if (EntityBusBridge* b = bridge();
        b && b->m_creationArgument == data && b->m_innerTarget == peer)
        b->m_innerTarget = nullptr;
    auto it = m_targets.find(data);
    if (it != m_targets.end() && it->second == peer)
        it->second = nullptr;
}

void BlueprintEntityBus::collectEventTargets(DataContainer* source, int32_t eventId,
                                             EventTargetList& out)
{
    const bool any = eventId == kAnyEvent;
    for (uint32_t i = lowerBound(source, any ? INT32_MIN : eventId); i < m_eventConnections.size();
         ++i)
    {
        const EventConnection* c = m_eventConnections[i];
        if (c->m_source.get() != source || (!any && c->m_sourceEvent.m_id != eventId))
            break;
        if (EntityBusPeer* peer = findPeer(c->m_target.get()))
            out.push_back(EventTarget{c->m_target.get(), peer, c->m_targetEvent.m_id});
    }
}

bool BlueprintEntityBus::hasEventConnection(DataContainer* source, int32_t eventId) const
{
    const bool any = eventId == kAnyEvent;
    const uint32_t i = lowerBound(source, any ? INT32_MIN : eventId);
    if (i >= m_eventConnections.size())
        return false;
    const EventConnection* c = m_eventConnections[i];
    return c->m_source.get() == source && (any || c->m_sourceEvent.m_id == eventId);
}

void BlueprintEntityBus::getPropertyContext(EntityPropertyContext& out) const
{
    out.state = const_cast<PropertyConnectionState*>(&m_propertyState);
    out.interfaceData = nullptr;
    EntityBusBridge* b = bridge();
    out.creationArgument = b ? b->m_creationArgument : taggedCreationArgument();
}

EntityBusPeer* BlueprintEntityBus::findPeer(DataContainer* data) const
{
    auto it = m_targets.find(data);
    return it != m_targets.end() ? it->second : nullptr;
}

LinearTransform* BlueprintEntityBus::getWorldTransform(LinearTransform* out) const
{
    return worldFrom(m_transformSource, m_parent, out);
}

uint8_t BlueprintEntityBus::connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                                  int8_t realmByte)
{
    uint8_t result = 0;
    if (realmPasses(realmByte))
        result = m_propertyState.connectTarget(data, peer);
    if (m_forwardsPropertyChanges && peer->wantsPropertyChanges())
        m_propertyListeners.push_back(peer);
    return result;
}

void BlueprintEntityBus::disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                                  int8_t realmByte)
{
    if (realmPasses(realmByte))
        m_propertyState.disconnectTarget(data, peer);
    for (size_t i = 0; i < m_propertyListeners.size(); ++i)
        if (m_propertyListeners[i] == peer)
        {
            m_propertyListeners[i] = m_propertyListeners.back();
            m_propertyListeners.pop_back();
            break;
        }
}

// ---- Reference buses ---------------------------------------------------------------------------

ReferenceEntityBus::ReferenceEntityBus(EntityOwner* owner, EntityBus* parent,
                                       GameObjectData* interfaceData,
                                       DataContainer* creationArgument)
    : EntityBus(owner, parent), m_interfaceData(interfaceData),
      m_creationArgument(creationArgument),
      m_transformSource(transformSourceOf(parent, interfaceData))
{
}

int8_t ReferenceEntityBus::interfaceRealmByte() const
{
    return interfaceByte(m_interfaceData);
}

bool ReferenceEntityBus::hasEventConnectionsFrom(DataContainer* source) const
{
    return source == m_creationArgument && m_parent &&
           m_parent->hasEventConnectionsFrom(m_interfaceData);
}

bool ReferenceEntityBus::sendEvent(DataContainer* source, EntityEvent& event)
{
    if ((source != m_creationArgument && source != nullptr) || !m_parent)
        return false;
    EntityBus* const savedBus = event.m_currentBus;
    event.m_currentBus = this;
    const bool matched = m_parent->sendEvent(m_interfaceData, event);
    event.m_currentBus = savedBus;
    return matched;
}

void ReferenceEntityBus::connectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    if (m_interfaceData && m_parent && data == m_creationArgument &&
        m_parent->realmPasses(m_interfaceData->m_isEventConnectionTarget))
        m_parent->connectEventTarget(m_interfaceData, peer);
}

void ReferenceEntityBus::disconnectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    if (m_interfaceData && m_parent && data == m_creationArgument &&
        m_parent->realmPasses(m_interfaceData->m_isEventConnectionTarget))
        m_parent->disconnectEventTarget(m_interfaceData, peer);
}

void ReferenceEntityBus::getPropertyContext(EntityPropertyContext& out) const
{
    out.state = m_parent ? m_parent->getPropertyState() : nullptr;
    out.interfaceData = m_interfaceData;
    out.creationArgument = m_creationArgument;
}

EntityBusPeer* ReferenceEntityBus::findPeer(DataContainer* data) const
{
    (void)data;
    return m_parent ? m_parent->findPeer(m_interfaceData) : nullptr;
}

LinearTransform* ReferenceEntityBus::getWorldTransform(LinearTransform* out) const
{
    return worldFrom(m_transformSource, m_parent, out);
}

uint8_t ReferenceEntityBus::connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                                  int8_t realmByte)
{
    (void)realmByte;
    if (!m_parent || (data != m_creationArgument && !peer->wantsPropertyChanges()))
        return 0;
    return m_parent->connectPropertyTarget(m_interfaceData, peer, interfaceRealmByte());
}

void ReferenceEntityBus::disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                                  int8_t realmByte)
{
    (void)realmByte;
    if (!m_parent || (data != m_creationArgument && !peer->wantsPropertyChanges()))
        return;
    m_parent->disconnectPropertyTarget(m_interfaceData, peer, interfaceRealmByte());
}

bool ReferenceEntityBus::forwardsPropertyChanges() const
{
    return m_parent && m_parent->forwardsPropertyChanges();
}

PropertyConnectionState* ReferenceEntityBus::getPropertyState()
{
    return &PropertyConnectionState::sharedEmpty();
}

// ---- Single-entity buses -----------------------------------------------------------------------

SingleEntityBus::SingleEntityBus(EntityOwner* owner, EntityBus* parent, GameObjectData* data)
    : EntityBus(owner, parent), m_data(data)
{
}

bool SingleEntityBus::hasEventConnectionsFrom(DataContainer* source) const
{
    return m_parent && m_parent->hasEventConnectionsFrom(source);
}

bool SingleEntityBus::sendEvent(DataContainer* source, EntityEvent& event)
{
    EntityBus* const savedBus = event.m_currentBus;
    event.m_currentBus = this;
    bool matched = false;
    if (savedBus == m_parent || savedBus == this)
    {
        if (m_peer)
        {
            m_peer->onEvent(event);
            matched = true;
        }
    }
    else if (m_parent)
        matched = m_parent->sendEvent(source, event);
    event.m_currentBus = savedBus;
    return matched;
}

void SingleEntityBus::connectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    m_connectedData = data;
    m_peer = peer;
}

void SingleEntityBus::disconnectEventTarget(DataContainer* data, EntityBusPeer* peer)
{
    if (m_connectedData == data && m_peer == peer)
    {
        m_connectedData = nullptr;
        m_peer = nullptr;
    }
}

void SingleEntityBus::getPropertyContext(EntityPropertyContext& out) const
{
    if (m_parent)
        m_parent->getPropertyContext(out);
    else
        out = EntityPropertyContext{};
}

EntityBusPeer* SingleEntityBus::findPeer(DataContainer* data) const
{
    (void)data;
    return m_peer;
}

LinearTransform* SingleEntityBus::getWorldTransform(LinearTransform* out) const
{
    if (m_parent)
        return m_parent->getWorldTransform(out);
    *out = identityTransform();
    return out;
}

uint8_t SingleEntityBus::connectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                               int8_t realmByte)
{
    return m_parent ? m_parent->connectPropertyTarget(data, peer, realmByte) : 0;
}

void SingleEntityBus::disconnectPropertyTarget(DataContainer* data, EntityBusPeer* peer,
                                               int8_t realmByte)
{
    if (m_parent)
        m_parent->disconnectPropertyTarget(data, peer, realmByte);
}

bool SingleEntityBus::forwardsPropertyChanges() const
{
    return m_parent && m_parent->forwardsPropertyChanges();
}

PropertyConnectionState* SingleEntityBus::getPropertyState()
{
    return m_parent ? m_parent->getPropertyState() : &PropertyConnectionState::sharedEmpty();
}

// ---- Bridges -----------------------------------------------------------------------------------

void EntityBusBridge::onEvent(EntityEvent& event)
{
    if (event.m_currentBus == m_innerBus)
    {
        if (EntityBus* parent = m_innerBus->parent())
            parent->sendEvent(m_innerBus->getInterfaceData(), event);
        return;
    }
    InterfaceDescriptorData* descriptor = m_innerBus->busData()->m_descriptor.get();
    const bool matched = m_innerBus->sendEvent(descriptor, event);
    if (!matched && m_innerTarget && !(descriptor && descriptor->hasInputEvent(event.m_id)))
        m_innerTarget->onEvent(event);
}

} // namespace km
