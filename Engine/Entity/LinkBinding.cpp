// Link bindings.
#include "Engine/Entity/LinkBinding.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/BlueprintData.h"

#include <new>

namespace km
{

namespace
{

// Link chains in hostile data could loop; a resolution deeper than this gives nothing.
constexpr uint32_t kMaxDepth = 64;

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
}

void ResourceBinding::clear()
{
    m_context = EntityPropertyContext{};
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
            auto* extra = new (memory) ResourceBinding(*this);
            extra->m_resolved = nullptr;
            extra->m_live = nullptr;
            extra->resolveTarget(link.target, link.targetFieldId, nullptr, depth + 1);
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
    if (!m_bus)
        return false;
    GameObjectData* iface = m_bus->getInterfaceData();
    EntityBus* parent = m_bus->parent();
    if (!iface || !parent)
        return false;
    m_bus = parent;
    parent->getPropertyContext(m_context);
    resolve(iface, fieldId, extras, depth);
    return true;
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
        // A live entity of the reference may answer the link itself.
        EntityBusPeer* peer = m_bus ? m_bus->findPeer(target) : nullptr;
        if (peer)
        {
            Entity* live = nullptr;
            peer->getLinkTarget(fieldId, &live);
            if (live)
            {
                m_live = live;
                return;
            }
        }
        return; // descending into the reference's blueprint is not built yet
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
