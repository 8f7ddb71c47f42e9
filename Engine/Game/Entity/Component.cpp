// Components, the component block, and the block's flags, world transforms and bounds.
#include "Engine/Game/Entity/Component.h"

#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Memory/GlobalNew.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityEvent.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SpatialTransforms.h"
#include "Engine/Game/Entity/GameEntity.h"

#include <cassert>
#include <cfloat>
#include <cstring>

namespace km
{

KM_REFLECTION_MODULE(GameEntity)

namespace game
{

KM_CLASS(Component, EntityBusPeer, GameEntity, )

// ---- Flag values -------------------------------------------------------------------------------

namespace
{

// State bits of flags 0, 1, 3 and 4 (own); the subtree bit of each is the own bit shifted down.
constexpr uint16_t kOwnStateBits[5] = {0x2, 0x8, 0, 0x20, 0x80};
constexpr uint16_t kOwnStateMask = 0x2 | 0x8 | 0x20 | 0x80;
constexpr uint8_t kOwnFlag2 = 0x2;

uint32_t readFlags(const ComponentRecord& record, uint32_t shift)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5; ++i)
    {
        if (i == 2)
            value |= ((record.flags >> (1 - shift)) & 1u) << 2;
        else if (record.state & (kOwnStateBits[i] >> shift))
            value |= 1u << i;
    }
    return value;
}

void packFlags(ComponentRecord& record, uint32_t value, uint32_t shift)
{
    uint16_t state = uint16_t(record.state & ~(kOwnStateMask >> shift));
    for (uint32_t i = 0; i < 5; ++i)
        if (i != 2 && (value & (1u << i)))
            state = uint16_t(state | (kOwnStateBits[i] >> shift));
    record.state = state;
    const uint8_t bit = uint8_t(kOwnFlag2 >> shift);
    record.flags = uint8_t((record.flags & ~bit) | ((value & 4u) ? bit : 0));
}

} // namespace

uint32_t readOwnFlags(const ComponentRecord& record)
{
    return readFlags(record, 0);
}
uint32_t readSubtreeFlags(const ComponentRecord& record)
{
    return readFlags(record, 1);
}
void packOwnFlags(ComponentRecord& record, uint32_t value)
{
    packFlags(record, value, 0);
}
void packSubtreeFlags(ComponentRecord& record, uint32_t value)
{
    packFlags(record, value, 1);
}

// ---- Boxes -------------------------------------------------------------------------------------

AxisAlignedBox emptyBox()
{
    AxisAlignedBox box;
    box.min = Vec3{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box.max = Vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    return box;
}

bool isEmptyBox(const AxisAlignedBox& box)
{
    return box.min.x == FLT_MAX && box.min.y == FLT_MAX && box.min.z == FLT_MAX;
}

AxisAlignedBox transformBox(const AxisAlignedBox& box, const LinearTransform& t)
{
    const float inMin[3] = {box.min.x, box.min.y, box.min.z};
    const float inMax[3] = {box.max.x, box.max.y, box.max.z};
    const Vec3* rows[3] = {&t.right, &t.up, &t.forward};
    float outMin[3] = {t.trans.x, t.trans.y, t.trans.z};
    float outMax[3] = {t.trans.x, t.trans.y, t.trans.z};
    for (uint32_t axis = 0; axis < 3; ++axis)
        for (uint32_t in = 0; in < 3; ++in)
        {
            const float m = (&rows[in]->x)[axis];
            const float a = m * inMin[in], b = m * inMax[in];
            outMin[axis] += a < b ? a : b;
            outMax[axis] += a < b ? b : a;
        }
    AxisAlignedBox out;
    out.min = Vec3{outMin[0], outMin[1], outMin[2], 0.0f};
    out.max = Vec3{outMax[0], outMax[1], outMax[2], 0.0f};
    return out;
}

void mergeBox(AxisAlignedBox& into, const AxisAlignedBox& box)
{
    into.min.x = box.min.x < into.min.x ? box.min.x : into.min.x;
    into.min.y = box.min.y < into.min.y ? box.min.y : into.min.y;
    into.min.z = box.min.z < into.min.z ? box.min.z : into.min.z;
    into.max.x = box.max.x > into.max.x ? box.max.x : into.max.x;
    into.max.y = box.max.y > into.max.y ? box.max.y : into.max.y;
    into.max.z = box.max.z > into.max.z ? box.max.z : into.max.z;
}

namespace
{

AxisAlignedBox zeroBox()
{
    AxisAlignedBox box;
    std::memset(static_cast<void*>(&box), 0, sizeof(box));
    return box;
}

LinearTransform inverseOf(const LinearTransform& t)
{
    LinearTransform out;
    invertScaledRigidTransform(t, out);
    return out;
}

} // namespace

// ---- Block -------------------------------------------------------------------------------------

uint32_t ComponentBlock::blockSize(uint32_t capacity)
{
    return worldOffset(capacity) + capacity * uint32_t(sizeof(LinearTransform));
}

ComponentBlock* ComponentBlock::init(void* memory, uint32_t capacity, GameEntity* owner)
{
    if (capacity > kMaxComponentRecords || memory == nullptr)
        return nullptr;
    auto* block = static_cast<ComponentBlock*>(memory);
    block->m_owner = owner;
    block->m_attached = 0;
    block->m_count = 0;
    block->m_capacity = uint8_t(capacity);
    // Parents read as top-level until the creation code places each record.
    std::memset(static_cast<void*>(block->records()), 0, capacity * sizeof(ComponentRecord));
    for (uint32_t i = 0; i < capacity; ++i)
        block->records()[i].parent = kNoParentComponent;
    block->entityTransform() = LinearTransform::identity();
    return block;
}

bool ComponentBlock::setTreeFromDepths(const uint8_t* depths, uint32_t count)
{
    if (count > m_capacity)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (depths[i] > (i == 0 ? 0u : uint32_t(depths[i - 1]) + 1u))
            return false;
    // The open ancestors of the record being placed, by depth (depth < 255 records).
    uint8_t open[kMaxComponentRecords];
    for (uint32_t i = 0; i < count; ++i)
    {
        ComponentRecord& r = records()[i];
        r.parent = depths[i] == 0 ? kNoParentComponent : open[depths[i] - 1];
        r.subtreeSize = 0;
        open[depths[i]] = uint8_t(i);
        for (uint8_t p = r.parent; p != kNoParentComponent; p = records()[p].parent)
            ++records()[p].subtreeSize;
    }
    return true;
}

const LinearTransform& ComponentBlock::parentWorld(uint32_t index)
{
    const uint8_t parent = records()[index].parent;
    return parent == kNoParentComponent ? entityTransform() : worldTransforms()[parent];
}

uint32_t ComponentBlock::parentRangeEnd(uint32_t index)
{
    const uint8_t parent = records()[index].parent;
    return parent == kNoParentComponent ? uint32_t(m_count) - 1u
                                        : uint32_t(parent) + records()[parent].subtreeSize;
}

void ComponentBlock::propagateWorldTransforms(uint32_t index)
{
    struct Frame
    {
        const LinearTransform* parentWorld;
        uint32_t end;
    };
    // One frame per open ancestor: never more than the records of a block.
    Frame stack[kMaxComponentRecords + 1];
    uint32_t depth = 0;
    LinearTransform* world = worldTransforms();
    const LinearTransform* local = localTransforms();
    const uint32_t last = index + records()[index].subtreeSize;
    assert(last < m_count);
    stack[depth++] = {&world[index], last};
    for (uint32_t j = index + 1; j <= last && j < m_count; ++j)
    {
        while (depth > 1 && j > stack[depth - 1].end)
            --depth;
        world[j] = multiplyTransforms(local[j], *stack[depth - 1].parentWorld);
        const uint32_t size = records()[j].subtreeSize;
        if (size != 0)
        {
            if (depth > kMaxComponentRecords)
            {
                assert(false && "component tree deeper than its block");
                return;
            }
            stack[depth++] = {&world[j], j + size};
        }
    }
}

void ComponentBlock::notifyTransformListeners(uint32_t index, bool deferredValue)
{
    const uint32_t last = index + records()[index].subtreeSize;
    for (uint32_t j = index; j <= last && j < m_count; ++j)
    {
        ComponentRecord& r = records()[j];
        if ((r.flags & ComponentFlag_TransformListener) == 0 || r.component == nullptr)
            continue;
        const uint16_t previous = r.state & ComponentState_DeferredNotify;
        r.state = uint16_t((r.state & ~ComponentState_DeferredNotify) |
                           (deferredValue ? ComponentState_DeferredNotify : 0));
        r.component->onWorldTransformChanged();
        ComponentRecord& after = records()[j];
        after.state = uint16_t((after.state & ~ComponentState_DeferredNotify) | previous);
    }
}

uint32_t ComponentBlock::updateRecordFlags(uint32_t index, bool force)
{
    ComponentRecord& r = records()[index];
    const uint32_t oldValue = readOwnFlags(r);
    uint32_t newValue = 0;
    if (Component* c = r.component)
    {
        // Queried from flag 4 down to flag 0.
        newValue |= c->queryFlag4() ? 16u : 0u;
        newValue |= c->queryFlag3() ? 8u : 0u;
        newValue |= c->queryFlag2() ? 4u : 0u;
        newValue |= c->queryFlag1() ? 2u : 0u;
        newValue |= c->queryFlag0() ? 1u : 0u;
    }
    packOwnFlags(r, newValue);
    uint32_t subtree;
    if (newValue != oldValue || force)
    {
        subtree = 0;
        if (r.hasSubtree())
        {
            const uint32_t last = index + r.subtreeSize;
            for (uint32_t child = index + 1; child <= last;
                 child += uint32_t(records()[child].subtreeSize) + 1u)
                if ((records()[child].flags & ComponentFlag_Boundary) == 0)
                    subtree |= updateRecordFlags(child, true);
            packSubtreeFlags(records()[index], subtree & 0x1fu);
        }
    }
    else
    {
        subtree = readSubtreeFlags(r);
    }
    if (Component* c = records()[index].component)
    {
        const uint32_t changed = oldValue ^ newValue;
        if (changed & 1u)
            c->onFlag0Changed((newValue & 1u) != 0);
        if (changed & 2u)
            c->onFlag1Changed((newValue & 2u) != 0);
        if (changed & 4u)
            c->onFlag2Changed((newValue & 4u) != 0);
        if (changed & 8u)
            c->onFlag3Changed((newValue & 8u) != 0);
        if (changed & 16u)
            c->onFlag4Changed((newValue & 16u) != 0);
    }
    return (subtree & 0x1fu) | newValue | (newValue != oldValue ? 0x80000000u : 0u);
}

void ComponentBlock::propagateFlagsUp(uint32_t index)
{
    uint32_t current = index;
    while ((records()[current].flags & ComponentFlag_Boundary) == 0 &&
           !records()[current].isTopLevel())
    {
        const uint32_t parent = records()[current].parent;
        uint32_t u = 0;
        const uint32_t last = parent + records()[parent].subtreeSize;
        for (uint32_t child = parent + 1; child <= last;
             child += uint32_t(records()[child].subtreeSize) + 1u)
            if ((records()[child].flags & ComponentFlag_Boundary) == 0)
                u |= readOwnFlags(records()[child]) | readSubtreeFlags(records()[child]);
        if (u == readSubtreeFlags(records()[parent]))
            return;
        packSubtreeFlags(records()[parent], u);
        current = parent;
    }
    if (m_owner != nullptr)
        m_owner->onComponentFlagsChanged();
}

void ComponentBlock::accumulateBounds(uint32_t index, AxisAlignedBox& box, uint32_t pass,
                                      const LinearTransform* frame, const LinearTransform* outer)
{
    ComponentRecord& r = records()[index];
    const uint32_t group = (r.state & ComponentState_BoundsGroup) ? 1u : 0u;
    if ((r.state & ComponentState_HasBounds) && pass == group && r.component != nullptr)
    {
        AxisAlignedBox local;
        if (r.component->getLocalBounds(&local))
        {
            const LinearTransform& world = worldTransforms()[index];
            LinearTransform t = world;
            if (frame != nullptr)
                t = multiplyTransforms(world, *frame);
            else if (outer != nullptr)
                t = multiplyTransforms(world, *outer);
            mergeBox(box, transformBox(local, t));
        }
    }
    const uint32_t last = index + r.subtreeSize;
    for (uint32_t child = index + 1; child <= last;
         child += uint32_t(records()[child].subtreeSize) + 1u)
    {
        if ((records()[child].state & ComponentState_BoundsGroup) == 0)
            accumulateBounds(child, box, pass, frame, outer);
        else if (pass == 1)
            accumulateGroupBounds(child, box, outer);
    }
}

void ComponentBlock::accumulateGroupBounds(uint32_t index, AxisAlignedBox& box,
                                           const LinearTransform* outer)
{
    ComponentRecord& r = records()[index];
    constexpr uint16_t kCachedStale = ComponentState_BoundsCache | ComponentState_BoundsStale;
    AxisAlignedBox* cache = ((r.state & kCachedStale) == kCachedStale && r.component != nullptr)
                                ? r.component->getBoundsCache()
                                : nullptr;
    if (cache != nullptr)
    {
        const LinearTransform& world = worldTransforms()[index];
        const LinearTransform inverse = inverseOf(world);
        *cache = emptyBox();
        accumulateBounds(index, *cache, 0, &inverse, nullptr);
        if (isEmptyBox(*cache))
            *cache = zeroBox();
        records()[index].state = uint16_t(records()[index].state & ~ComponentState_BoundsStale);
        const LinearTransform t = outer != nullptr ? multiplyTransforms(world, *outer) : world;
        mergeBox(box, transformBox(*cache, t));
    }
    else
    {
        accumulateBounds(index, box, 0, nullptr, outer);
    }
    accumulateBounds(index, box, 1, nullptr, outer);
}

// ---- Component ---------------------------------------------------------------------------------

Component::Component(ComponentCreationParams& params, ComponentData* data)
    : m_data(data), m_block(params.block), m_index(params.nextIndex), m_status(0)
{
    ++params.nextIndex;
    ComponentRecord& r = record();
    r.component = this;
    r.object = 0;
    r.state = ComponentState_BoundsStale;
    r.classId = params.classId;
    r.reserved = 0xff;
    r.subtreeSize = 0;
    r.flags = 0;
    if (uint32_t(m_index) + 1u > m_block->m_count)
        m_block->m_count = uint8_t(m_index + 1u);
    LinearTransform local = LinearTransform::identity();
    if (data != nullptr)
    {
        if (params.bus != nullptr)
        {
            EntityPropertyContext context;
            params.bus->getPropertyContext(context);
            local = data->getTransform(context.lookup());
        }
        else
        {
            local = data->m_transform;
        }
    }
    m_block->localTransforms()[m_index] = local;
    updateWorldTransform();
    Entity::addBusAndDataRefs(params.bus, data);
}

Component::~Component()
{
    EntityBus* bus = getOwnerBus();
    disconnectFromBus(bus, m_data);
    Entity::releaseBusAndDataRefs(bus, m_data);
    ComponentRecord& r = record();
    if (r.hasSubtree())
    {
        const uint32_t last = uint32_t(m_index) + r.subtreeSize;
        uint32_t child = uint32_t(m_index) + 1u;
        while (child <= last)
        {
            const uint32_t next = child + uint32_t(m_block->record(child).subtreeSize) + 1u;
            destroy(m_block->record(child).component);
            child = next;
        }
    }
    record().component = nullptr;
}

void Component::destroy(Component* component)
{
    if (component == nullptr)
        return;
    component->prepareDestroy();
    component->~Component();
    globalRelease(component);
}

EntityBus* Component::getOwnerBus() const
{
    return m_block->m_owner != nullptr ? m_block->m_owner->getBus() : nullptr;
}

Allocator* Component::getOwnerAllocator() const
{
    EntityBus* bus = getOwnerBus();
    return bus != nullptr && bus->owner() != nullptr ? bus->owner()->allocator() : nullptr;
}

EntityBus* Component::getBus() const
{
    return getOwnerBus();
}

GameObjectData* Component::getData() const
{
    return m_data;
}

LinearTransform* Component::getTransform(LinearTransform* out)
{
    *out = worldTransform();
    return out;
}

void Component::onCreate(const EntityCreationInfo& info)
{
    connectToBus(info.hasBus ? info.bus : nullptr, getData());
}

bool Component::sendEventObject(EntityEvent& event)
{
    EntityBus* bus = getOwnerBus();
    return bus != nullptr && bus->sendEvent(m_data, event);
}

bool Component::sendEvent(int32_t eventId)
{
    EntityEvent event(eventId);
    return sendEventObject(event);
}

void Component::notifyOwner()
{
    if (GameEntity* entity = owner())
        entity->onComponentEvent();
}

uint16_t* Component::setRecordFlag100()
{
    record().state = uint16_t(record().state | 0x100u);
    return &record().state;
}

uint16_t* Component::enableBoundsCache()
{
    record().state = uint16_t(record().state | ComponentState_BoundsCache);
    return &record().state;
}

uint16_t* Component::setRecordFlag2000()
{
    record().state = uint16_t(record().state | 0x2000u);
    return &record().state;
}

uint8_t* Component::setRecordFlag40()
{
    record().flags = uint8_t(record().flags | ComponentFlag_PostInit);
    return &record().flags;
}

uint8_t* Component::enableForwarding()
{
    record().flags = uint8_t(record().flags | ComponentFlag_Forwarding);
    return &record().flags;
}

void Component::forwardToDescendants(uintptr_t argument)
{
    const uint32_t last = uint32_t(m_index) + record().subtreeSize;
    for (uint32_t j = uint32_t(m_index) + 1u; j <= last; ++j)
    {
        ComponentRecord& r = m_block->record(j);
        if ((r.flags & ComponentFlag_Forwarding) && r.component != nullptr)
            r.component->onForwarded(argument);
    }
}

void Component::notifyChain(uintptr_t argument, bool toRoot)
{
    uint32_t target = m_index;
    if (toRoot)
        while (!m_block->record(target).isTopLevel())
            target = m_block->record(target).parent;
    if (Component* c = m_block->record(target).component)
        c->onChainNotify(argument);
}

void Component::getTransformRelativeTo(const Component* ancestor, LinearTransform* out)
{
    LinearTransform t = localTransform();
    const uint32_t stop = ancestor != nullptr ? ancestor->m_index : kNoParentComponent;
    for (uint32_t p = record().parent; p != kNoParentComponent && p != stop;
         p = m_block->record(p).parent)
        t = multiplyTransforms(t, m_block->localTransforms()[p]);
    *out = t;
}

void Component::transformFromAncestor(const Component* ancestor, LinearTransform* inOut)
{
    const uint32_t stop = ancestor != nullptr ? ancestor->m_index : kNoParentComponent;
    for (uint32_t p = record().parent; p != kNoParentComponent && p != stop;
         p = m_block->record(p).parent)
        *inOut = multiplyTransforms(*inOut, inverseOf(m_block->localTransforms()[p]));
}

void Component::removeComponent(Component* component)
{
    if (component->isEnabled())
    {
        component->onDisable();
        component->m_status = uint8_t(component->m_status & ~ComponentStatus_Enabled);
    }
    ComponentBlock* block = component->m_block;
    const uint32_t i = component->m_index;
    const uint32_t n = uint32_t(block->record(i).subtreeSize) + 1u;
    const uint8_t firstParent = block->record(i).parent;
    destroy(component);
    for (uint32_t p = firstParent; p != kNoParentComponent; p = block->record(p).parent)
        block->record(p).subtreeSize = uint8_t(block->record(p).subtreeSize - n);
    const uint32_t count = block->m_count;
    for (uint32_t r = i + n; r < count; ++r)
    {
        ComponentRecord moved = block->record(r);
        if (moved.parent != kNoParentComponent && moved.parent > i)
            moved.parent = uint8_t(moved.parent - n);
        block->record(r - n) = moved;
        block->localTransforms()[r - n] = block->localTransforms()[r];
        block->worldTransforms()[r - n] = block->worldTransforms()[r];
        if (Component* c = moved.component)
        {
            c->m_index = uint8_t(c->m_index - n);
            c->onIndexChanged(r);
        }
    }
    block->m_count = uint8_t(count - n);
}

void Component::updateFlags(bool force)
{
    const uint32_t r = m_block->updateRecordFlags(m_index, force);
    packSubtreeFlags(record(), r & 0x1fu);
    if (r & 0x80000000u)
        m_block->propagateFlagsUp(m_index);
}

void Component::setLocalTransform(const LinearTransform& transform)
{
    m_block->localTransforms()[m_index] = transform;
    updateWorldTransform();
    if (record().state & ComponentState_DeferredNotify)
        record().state = uint16_t(record().state | ComponentState_NotifyPending);
    else
        m_block->notifyTransformListeners(m_index, false);
}

void Component::updateWorldTransform()
{
    m_block->worldTransforms()[m_index] =
        multiplyTransforms(localTransform(), m_block->parentWorld(m_index));
    if (record().hasSubtree())
        m_block->propagateWorldTransforms(m_index);
}

void Component::computeLocalBounds(AxisAlignedBox* out)
{
    *out = emptyBox();
    const LinearTransform inverse = inverseOf(worldTransform());
    m_block->accumulateGroupBounds(m_index, *out, &inverse);
    if (isEmptyBox(*out))
        *out = zeroBox();
}

void Component::setBoundsGroup(bool value)
{
    const bool current = (record().state & ComponentState_BoundsGroup) != 0;
    if (current == value)
        return;
    record().state = uint16_t(record().state ^ ComponentState_BoundsGroup);
    record().state = uint16_t(record().state | ComponentState_BoundsStale);
    for (uint32_t p = record().parent; p != kNoParentComponent; p = m_block->record(p).parent)
    {
        ComponentRecord& a = m_block->record(p);
        a.state = uint16_t(a.state | ComponentState_BoundsStale);
        if (a.state & ComponentState_BoundsGroup)
            break;
    }
}

void Component::invalidateBounds()
{
    record().state = uint16_t(record().state | ComponentState_BoundsStale);
    if ((record().state & ComponentState_BoundsGroup) == 0)
        for (uint32_t p = record().parent; p != kNoParentComponent; p = m_block->record(p).parent)
        {
            ComponentRecord& a = m_block->record(p);
            a.state = uint16_t(a.state | ComponentState_BoundsStale);
            if (a.state & ComponentState_BoundsGroup)
                break;
        }
    if (GameEntity* entity = owner())
        entity->onComponentBoundsChanged();
}

} // namespace game
} // namespace km
