// Link bindings: a ResourceBinding resolves one link field of one object through the link
// connections of the blueprint instances it crosses, until it reaches a data object, and then
// answers the live peer that stands for that object on its bus. A field id of 0 stands for the
// object itself. Every link record of the field after the first gives an extra binding.
//
// Resolution descends into the blueprint a reference object places: through the inner bus when
// it is live, otherwise through a temporary property state made from the blueprint, which the
// binding keeps (one node each) until it is cleared, so that resolution can climb back out.
// A reference that names no blueprint of its own (a sub-world reference names its content by
// bundle) is entered through the blueprint the installed SubWorldBlueprintSource finds for it.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Entity/EntityBus.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Allocator;
class Blueprint;
class EntityOwner;
class ReferenceObjectData;
class ResourceBinding;
class TypeInfo;

// Finds the blueprint a placed reference stands for when its data carries none: sub-world
// references name their content by bundle, and only the level code knows them and the
// resource compartments their content loads into. The level code installs one at start-up.
class SubWorldBlueprintSource
{
public:
    virtual ~SubWorldBlueprintSource() = default;
    // The blueprint to descend into for reference, whose live entity sits on a bus of owner;
    // null when reference is no sub-world reference or its content is not loaded.
    virtual Blueprint* findSubWorldBlueprint(const ReferenceObjectData* reference,
                                             const EntityOwner* owner) = 0;
};

// Installs the source bindings ask (null: none; references without a blueprint resolve to
// nothing). The caller keeps it alive while bindings may resolve.
void setSubWorldBlueprintSource(SubWorldBlueprintSource* source);
SubWorldBlueprintSource* subWorldBlueprintSource();

using ResourceBindingList = qvstl::vector<ResourceBinding*, ContainerAllocator>;

class ResourceBinding
{
public:
    // Resolves at once; extra bindings (from further link records of the field) are made with
    // allocator and appended to extras when given (those that resolve to nothing are dropped).
    ResourceBinding(Allocator* allocator, DataContainer* object, int32_t fieldId,
                    const TypeInfo* expectedType, const EntityPropertyContext& context,
                    EntityBus* bus, ResourceBindingList* extras = nullptr);
    // The same bus, context and data object; a live object an entity supplied is not copied,
    // nor the temporary states (a context that reads through one of them keeps no state).
    ResourceBinding(const ResourceBinding& other);
    ResourceBinding& operator=(const ResourceBinding&) = delete;
    ~ResourceBinding() { clear(); }

    // Null without a bus; the live object when an entity answered the link itself; otherwise
    // the peer the bus has registered for the resolved data object.
    EntityBusPeer* get() const;
    // Clears the context and frees the temporary states.
    void clear();

    DataContainer* resolved() const { return m_resolved; }
    Entity* liveObject() const { return m_live; }
    EntityBus* bus() const { return m_bus; }

    // Destroys and frees an extra binding made by the resolution.
    static void destroy(ResourceBinding* binding);

    // One binding per link record of (object, fieldId), each made with allocator and appended
    // to out when it resolves (with the extra bindings its own resolution gives); when object
    // is the context's creation argument, also the binding that resolves the field through the
    // parent. Answers the data object of the last binding appended, or null.
    static DataContainer* assign(Allocator* allocator, DataContainer* object, int32_t fieldId,
                                 const TypeInfo* expectedType, const EntityPropertyContext& context,
                                 EntityBus* bus, ResourceBindingList& out);

    const EntityPropertyContext& context() const { return m_context; }
    uint32_t temporaryStateCount() const;

private:
    // A temporary property state of a blueprint instance without a live bus, with the context
    // and bus it was entered from.
    struct Node
    {
        Node* next;
        PropertyConnectionState state;
        EntityPropertyContext outer;
        EntityBus* outerBus;
        GameObjectData* reference;
    };
    struct ForkTag
    {
    };
    struct UnresolvedTag
    {
    };
    ResourceBinding(Allocator* allocator, const TypeInfo* expectedType,
                    const EntityPropertyContext& context, EntityBus* bus, UnresolvedTag);
    // An extra binding: the full context of the source, whose temporary states it may read
    // while it resolves.
    ResourceBinding(const ResourceBinding& source, ForkTag);
    const Node* findNode(const PropertyConnectionState* state) const;
    void dropForeignState(const ResourceBinding& source);
    void descend(ReferenceObjectData* reference, Blueprint* blueprint, EntityBus* inner,
                 int32_t fieldId, ResourceBindingList* extras, uint32_t depth);

    void resolve(DataContainer* object, int32_t fieldId, ResourceBindingList* extras,
                 uint32_t depth);
    void resolveTarget(DataContainer* target, int32_t fieldId, ResourceBindingList* extras,
                       uint32_t depth);
    bool resolveInParent(int32_t fieldId, ResourceBindingList* extras, uint32_t depth);
    bool found() const { return m_resolved != nullptr || m_live != nullptr; }

    Allocator* m_allocator;
    const TypeInfo* m_expectedType;
    EntityBus* m_bus;
    EntityPropertyContext m_context;
    DataContainer* m_resolved = nullptr;
    Entity* m_live = nullptr;
    Node* m_nodes = nullptr;
    const ResourceBinding* m_forkedFrom = nullptr;
};

} // namespace km
