// Link bindings.
#include "Engine/Entity/LinkBinding.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/BlueprintData.h"

#include <atomic>
#include <new>

namespace km
{

namespace
{

// Link chains in hostile data could loop; a resolution deeper than this gives nothing.
constexpr uint32_t kMaxDepth = 64;

std::atomic<SubWorldBlueprintSource*> s_subWorldSource{nullptr};

bool namesLink(const Array<DynamicLink>& links, int32_t fieldId)
{
    for (uint32_t i = 0; i < links.size(); ++i)
        if (links[i].m_id == fieldId)
            return true;
    return false;
}

// A data object's link field value: the object itself for field 0 or for objects without
// link fields.
DataContainer* linkFieldValue(DataContainer* object, int32_t fieldId)
{
    if (fieldId == 0 || !object->getType()->isKindOf(&GameObjectData::s_typeInfo))
        return object;
    return static_cast<GameObjectData*>(object)->getLinkField(fieldId);
}

} // namespace

void setSubWorldBlueprintSource(SubWorldBlueprintSource* source)
{
    s_subWorldSource.store(source, std::memory_order_release);
}

SubWorldBlueprintSource* subWorldBlueprintSource()
{
    return s_subWorldSource.load(std::memory_order_acquire);
}

ResourceBinding::ResourceBinding(Allocator* allocator, DataContainer* object, int32_t fieldId,
                                 const TypeInfo* expectedType, const EntityPropertyContext& context,
                                 EntityBus* bus, ResourceBindingList* extras)
    : m_allocator(allocator), m_expectedType(expectedType), m_bus(bus), m_context(context)
{
    resolve(object, fieldId, extras, 0);
}

ResourceBinding::ResourceBinding(const ResourceBinding& other)
    : m_allocator(other.m_allocator), m_expectedType(other.m_expectedType), m_bus(other.m_bus),
      m_context(other.m_context), m_resolved(other.m_resolved)
{
    dropForeignState(other);
}

ResourceBinding::ResourceBinding(const ResourceBinding& source, ForkTag)
    : m_allocator(source.m_allocator), m_expectedType(source.m_expectedType), m_bus(source.m_bus),
      m_context(source.m_context), m_forkedFrom(&source)
{
}

ResourceBinding::ResourceBinding(Allocator* allocator, const TypeInfo* expectedType,
                                 const EntityPropertyContext& context, EntityBus* bus,
                                 UnresolvedTag)
    : m_allocator(allocator), m_expectedType(expectedType), m_bus(bus), m_context(context)
{
}

DataContainer* ResourceBinding::assign(Allocator* allocator, DataContainer* object, int32_t fieldId,
                                       const TypeInfo* expectedType,
                                       const EntityPropertyContext& context, EntityBus* bus,
                                       ResourceBindingList& out)
{
    if (!allocator || !object)
        return nullptr;
    DataContainer* last = nullptr;
    // Each binding resolves from the caller's context; those that find nothing are dropped.
    auto attempt = [&](auto&& resolveInto)
    {
        void* memory = allocator->alloc(sizeof(ResourceBinding), alignof(ResourceBinding));
        if (!memory)
            return;
        auto* binding =
            new (memory) ResourceBinding(allocator, expectedType, context, bus, UnresolvedTag{});
        resolveInto(*binding);
        if (!binding->found())
        {
            destroy(binding);
            return;
        }
        out.push_back(binding);
        last = binding->m_resolved;
    };
    if (PropertyConnectionTable* table = context.state ? context.state->table() : nullptr)
        for (const PropertyLinkConnectionEntry& link : table->linkConnections())
            if (link.source == object && link.sourceFieldId == fieldId)
                attempt([&](ResourceBinding& b)
                        { b.resolveTarget(link.target, link.targetFieldId, &out, 1); });
    if (object == context.creationArgument)
        attempt([&](ResourceBinding& b) { b.resolveInParent(fieldId, &out, 1); });
    return last;
}

void ResourceBinding::clear()
{
    m_context = EntityPropertyContext{};
    while (Node* node = m_nodes)
    {
        m_nodes = node->next;
        node->~Node();
        m_allocator->free(node);
    }
}

uint32_t ResourceBinding::temporaryStateCount() const
{
    uint32_t n = 0;
    for (const Node* node = m_nodes; node; node = node->next)
        ++n;
    return n;
}

const ResourceBinding::Node* ResourceBinding::findNode(const PropertyConnectionState* state) const
{
    for (const ResourceBinding* b = this; b; b = b->m_forkedFrom)
        for (const Node* node = b->m_nodes; node; node = node->next)
            if (&node->state == state)
                return node;
    return nullptr;
}

// A state that lives in another binding's nodes would dangle once that binding is cleared.
void ResourceBinding::dropForeignState(const ResourceBinding& source)
{
    if (m_context.state && source.findNode(m_context.state))
        m_context.state = nullptr;
}

void ResourceBinding::destroy(ResourceBinding* binding)
{
    if (!binding)
        return;
    Allocator* allocator = binding->m_allocator;
    binding->~ResourceBinding();
    allocator->free(binding);
}

EntityBusPeer* ResourceBinding::get() const
{
    if (!m_bus)
        return nullptr;
    if (m_live)
        return m_live;
    return m_resolved ? m_bus->findPeer(m_resolved) : nullptr;
}

void ResourceBinding::resolve(DataContainer* object, int32_t fieldId, ResourceBindingList* extras,
                              uint32_t depth)
{
    if (depth > kMaxDepth || !object)
        return;
    PropertyConnectionTable* table = m_context.state ? m_context.state->table() : nullptr;
    bool any = false;
    if (table)
        for (const PropertyLinkConnectionEntry& link : table->linkConnections())
        {
            if (link.source != object || link.sourceFieldId != fieldId)
                continue;
            if (!any)
            {
                any = true;
                resolveTarget(link.target, link.targetFieldId, extras, depth + 1);
                continue;
            }
            if (!extras || !m_allocator)
                continue;
            // Each further record resolves into its own binding from the same starting point.
            void* memory = m_allocator->alloc(sizeof(ResourceBinding), alignof(ResourceBinding));
            if (!memory)
                continue;
            auto* extra = new (memory) ResourceBinding(*this, ForkTag{});
            extra->resolveTarget(link.target, link.targetFieldId, nullptr, depth + 1);
            extra->m_forkedFrom = nullptr;
            extra->dropForeignState(*this);
            if (extra->found())
                extras->push_back(extra);
            else
                destroy(extra);
        }
    if (!any && object == m_context.creationArgument)
        resolveInParent(fieldId, extras, depth + 1);
}

bool ResourceBinding::resolveInParent(int32_t fieldId, ResourceBindingList* extras, uint32_t depth)
{
    // Inside a blueprint instance that has no live bus: back to where the binding entered it.
    if (const Node* node = findNode(m_context.state))
    {
        m_context = node->outer;
        m_bus = node->outerBus;
        resolve(node->reference, fieldId, extras, depth);
        return true;
    }
    if (!m_bus)
        return false;
    GameObjectData* iface = m_bus->getInterfaceData();
    // A single entity's bus stands in its parent for its data object.
    if (!iface && m_bus->isSingle())
        iface = static_cast<SingleEntityBus*>(m_bus)->data();
    EntityBus* parent = m_bus->parent();
    if (!iface || !parent)
        return false;
    m_bus = parent;
    parent->getPropertyContext(m_context);
    resolve(iface, fieldId, extras, depth);
    return true;
}

void ResourceBinding::descend(ReferenceObjectData* reference, Blueprint* blueprint,
                              EntityBus* inner, int32_t fieldId, ResourceBindingList* extras,
                              uint32_t depth)
{
    if (!blueprint || isTaggedReference(blueprint))
        return;
    DataContainer* object = nullptr;
    if (blueprint->getType()->isKindOf(&ObjectBlueprint::s_typeInfo))
        object = static_cast<ObjectBlueprint*>(blueprint)->m_object.get();
    if (object && isTaggedReference(object))
        object = nullptr;

    PropertyConnectionState* state = nullptr;
    EntityPropertyContext innerContext;
    if (inner)
    {
        inner->getPropertyContext(innerContext);
        state = inner->getPropertyState();
    }
    else
    {
        if (!m_allocator)
            return;
        void* memory = m_allocator->alloc(sizeof(Node), alignof(Node));
        if (!memory)
            return;
        Node* node = new (memory) Node{m_nodes, {}, m_context, m_bus, reference};
        m_nodes = node;
        if (!node->state.init(m_allocator, blueprint, m_context.state, reference,
                              blueprint->m_descriptor.get(), object))
            return;
        state = &node->state;
        innerContext = EntityPropertyContext{state, nullptr, object};
    }

    InterfaceDescriptorData* descriptor = blueprint->m_descriptor.get();
    if (descriptor && !isTaggedReference(descriptor) &&
        namesLink(descriptor->m_inputLinks, fieldId))
    {
        m_context = innerContext;
        resolve(descriptor, fieldId, extras, depth + 1);
    }
    if (!found() && object)
    {
        m_context = EntityPropertyContext{state, reference, object};
        m_resolved = linkFieldValue(object, fieldId);
    }
}

void ResourceBinding::resolveTarget(DataContainer* target, int32_t fieldId,
                                    ResourceBindingList* extras, uint32_t depth)
{
    if (!target || depth > kMaxDepth)
        return;
    const TypeInfo* type = target->getType();
    if (type->isKindOf(&InterfaceDescriptorData::s_typeInfo))
    {
        if (namesLink(static_cast<InterfaceDescriptorData*>(target)->m_outputLinks, fieldId))
            resolveInParent(fieldId, extras, depth);
        return;
    }
    if (type->isKindOf(&ReferenceObjectData::s_typeInfo))
    {
        if (fieldId == 0 && (!m_expectedType || type->isKindOf(m_expectedType)))
        {
            m_resolved = target;
            return;
        }
        // A live entity of the reference may answer the link itself; otherwise the binding
        // moves to the peer's bus and descends into the placed blueprint.
        auto* reference = static_cast<ReferenceObjectData*>(target);
        Blueprint* blueprint = reference->m_blueprint.get();
        EntityBus* inner = nullptr;
        if (EntityBusPeer* peer = m_bus ? m_bus->findPeer(target) : nullptr)
        {
            Entity* live = nullptr;
            peer->getLinkTarget(fieldId, &live);
            if (live)
            {
                m_live = live;
                return;
            }
            if (EntityBus* peerBus = peer->getBus())
            {
                m_bus = peerBus;
                if (peerBus->getInterfaceData() == reference && peerBus->parent())
                    inner = peerBus;
            }
            // A sub-world reference's content is the blueprint loaded for the owner of the
            // peer's bus; a peer without a bus gives nothing.
            if (!blueprint)
            {
                EntityBus* peerBus = peer->getBus();
                SubWorldBlueprintSource* source = subWorldBlueprintSource();
                if (!peerBus || !peerBus->owner() || !source)
                    return;
                blueprint = source->findSubWorldBlueprint(reference, peerBus->owner());
            }
        }
        descend(reference, blueprint, inner, fieldId, extras, depth);
        return;
    }
    m_resolved = linkFieldValue(target, fieldId);
    if (!m_resolved && m_bus)
        if (EntityBusPeer* peer = m_bus->findPeer(target))
        {
            Entity* live = nullptr;
            peer->getLinkTarget(fieldId, &live);
            m_live = live;
        }
}

} // namespace km
