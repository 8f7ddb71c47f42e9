// Client components: the tree initialisation, player attachment, switches and the flag-gated
// walks over a component block.
#include "Engine/Game/Client/ClientComponent.h"

namespace km
{

KM_REFLECTION_MODULE(GameClient)

namespace game
{

KM_CLASS(ClientComponent, Component, GameClient, )

namespace
{

ClientComponent* clientComponentAt(ComponentBlock& block, uint32_t index)
{
    return static_cast<ClientComponent*>(block.record(index).component);
}

uint32_t subtreeEnd(ComponentBlock& block, uint32_t index)
{
    return index + block.record(index).subtreeSize;
}

// Calls visit(child) for each direct child of index, stepping over the children's subtrees.
template <class Visit> void forEachChild(ComponentBlock& block, uint32_t index, Visit&& visit)
{
    const uint32_t last = subtreeEnd(block, index);
    for (uint32_t child = index + 1; child <= last;
         child += uint32_t(block.record(child).subtreeSize) + 1u)
        visit(child);
}

// The shape of the change walks A and B: call on records flagged changed, descend into the
// children of the same object while a descendant is flagged.
template <class Call> void walkChanged(ComponentBlock& block, uint32_t index, Call&& call)
{
    ComponentRecord& r = block.record(index);
    r.state = uint16_t(r.state | ComponentState_WalkInProgress);
    if ((r.flags & ComponentFlag_Changed) && r.component != nullptr)
        call(*clientComponentAt(block, index));
    if (r.flags & ComponentFlag_AncestorChanged)
        forEachChild(block, index,
                     [&](uint32_t child)
                     {
                         const ComponentRecord& c = block.record(child);
                         if (c.object == r.object &&
                             (c.flags & (ComponentFlag_Changed | ComponentFlag_AncestorChanged)))
                             walkChanged(block, child, call);
                     });
    r.state = uint16_t(r.state & ~ComponentState_WalkInProgress);
}

// The change walks C, D and E: the record's pending transform notification is held back and the
// component marked as inside a notification for the walk's duration.
template <class Call> void walkChangedHeld(ComponentBlock& block, uint32_t index, Call&& call)
{
    ComponentRecord& r = block.record(index);
    const uint16_t saved = uint16_t(r.state & ComponentState_NotifyPending);
    r.state = uint16_t((r.state & ~ComponentState_NotifyPending) | ComponentState_WalkInProgress);
    ClientComponent* component = clientComponentAt(block, index);
    if (component != nullptr)
        component->m_status =
            uint8_t(component->m_status | ClientComponentStatus_InChangeNotification);
    if ((r.flags & ComponentFlag_Changed) && component != nullptr)
        call(*component);
    if (r.flags & ComponentFlag_AncestorChanged)
        forEachChild(block, index,
                     [&](uint32_t child)
                     {
                         const ComponentRecord& c = block.record(child);
                         if (c.object == r.object &&
                             (c.flags & (ComponentFlag_Changed | ComponentFlag_AncestorChanged)))
                             walkChangedHeld(block, child, call);
                     });
    if (component != nullptr)
        component->m_status =
            uint8_t(component->m_status & ~ClientComponentStatus_InChangeNotification);
    r.state = uint16_t((r.state & ~ComponentState_WalkInProgress) | saved);
}

// The flag-gated walk of component flag `flag`: the own flag calls, the subtree flag descends
// into children of the same object whose own or subtree flag is set. With handlePending a
// pending transform notification is delivered here and handed down the tree.
template <class Call>
void walkFlagged(ComponentBlock& block, uint32_t index, uint32_t flag, bool handlePending,
                 Call&& call)
{
    const uint32_t bit = 1u << flag;
    ComponentRecord& r = block.record(index);
    r.state = uint16_t(r.state | ComponentState_WalkInProgress);
    ClientComponent* component = clientComponentAt(block, index);
    if ((readOwnFlags(r) & bit) && component != nullptr)
        call(*component);
    bool pending = false;
    if (handlePending && (r.state & ComponentState_NotifyPending))
    {
        pending = true;
        r.state = uint16_t(r.state & ~ComponentState_NotifyPending);
        if ((r.flags & ComponentFlag_TransformListener) && component != nullptr)
            component->onWorldTransformChanged();
    }
    if (pending || (readSubtreeFlags(r) & bit))
        forEachChild(block, index,
                     [&](uint32_t child)
                     {
                         ComponentRecord& c = block.record(child);
                         if (c.object == r.object &&
                             ((readOwnFlags(c) | readSubtreeFlags(c)) & bit))
                         {
                             if (pending)
                                 c.state = uint16_t(c.state | ComponentState_NotifyPending);
                             walkFlagged(block, child, flag, handlePending, call);
                         }
                         else if (pending)
                         {
                             if (c.flags & ComponentFlag_Boundary)
                                 c.state = uint16_t(c.state | ComponentState_NotifyPending);
                             else
                                 block.notifyTransformListeners(child, true);
                         }
                     });
    r.state = uint16_t(r.state & ~ComponentState_WalkInProgress);
}

uint32_t queryOwnFlags(Component& component)
{
    uint32_t value = 0;
    value |= component.queryFlag4() ? 16u : 0u;
    value |= component.queryFlag3() ? 8u : 0u;
    value |= component.queryFlag2() ? 4u : 0u;
    value |= component.queryFlag1() ? 2u : 0u;
    value |= component.queryFlag0() ? 1u : 0u;
    return value;
}

// The change callbacks of the flags that differ between old and value.
void applyOwnFlagChanges(Component& component, uint32_t old, uint32_t value)
{
    const uint32_t changed = old ^ value;
    if (changed & 1u)
        component.onFlag0Changed((value & 1u) != 0);
    if (changed & 2u)
        component.onFlag1Changed((value & 2u) != 0);
    if (changed & 4u)
        component.onFlag2Changed((value & 4u) != 0);
    if (changed & 8u)
        component.onFlag3Changed((value & 8u) != 0);
    if (changed & 16u)
        component.onFlag4Changed((value & 16u) != 0);
}

template <class Each> void forPlayerSubtree(ClientComponent& root, Each&& each)
{
    ComponentBlock& block = *root.block();
    const uint32_t last = subtreeEnd(block, root.index());
    for (uint32_t i = uint32_t(root.index()) + 1; i <= last;)
    {
        const ComponentRecord& r = block.record(i);
        if (ClientComponent* c = clientComponentAt(block, i))
            each(*c);
        i += (r.flags & ComponentFlag_Boundary) ? uint32_t(r.subtreeSize) + 1u : 1u;
    }
}

} // namespace

ClientComponent::ClientComponent(ComponentCreationParams& params, ComponentData* data)
    : Component(params, data)
{
    m_status = uint8_t(m_status & ~(ClientComponentStatus_SwitchA | ClientComponentStatus_SwitchB |
                                    ClientComponentStatus_InChangeNotification));
}

void ClientComponent::attachPlayer(ClientPlayer* player)
{
    ++m_block->m_attached;
    m_status = uint8_t(m_status | ClientComponentStatus_PlayerAttached);
    onPlayerAttached(player);
    updateFlags(false);
    forPlayerSubtree(*this,
                     [&](ClientComponent& c)
                     {
                         c.m_status = uint8_t(c.m_status | ClientComponentStatus_PlayerAttached);
                         c.onPlayerAttached(player);
                         c.updateFlags(false);
                     });
}

void ClientComponent::detachPlayer(ClientPlayer* player)
{
    --m_block->m_attached;
    m_status = uint8_t(m_status & ~ClientComponentStatus_PlayerAttached);
    onPlayerDetached(player);
    updateFlags(false);
    forPlayerSubtree(*this,
                     [&](ClientComponent& c)
                     {
                         c.m_status = uint8_t(c.m_status & ~ClientComponentStatus_PlayerAttached);
                         c.onPlayerDetached(player);
                         c.updateFlags(false);
                     });
}

void ClientComponent::setSwitchA(bool value)
{
    m_status = uint8_t(value ? (m_status | ClientComponentStatus_SwitchA)
                             : (m_status & ~ClientComponentStatus_SwitchA));
    onSwitchA(value);
    forEachChild(*m_block, m_index,
                 [&](uint32_t child)
                 {
                     if ((m_block->record(child).flags & ComponentFlag_Boundary) == 0)
                         if (ClientComponent* c = clientComponentAt(*m_block, child))
                             c->setSwitchA(value);
                 });
    updateFlags(false);
}

void ClientComponent::setSwitchB(bool value)
{
    m_status = uint8_t(value ? (m_status | ClientComponentStatus_SwitchB)
                             : (m_status & ~ClientComponentStatus_SwitchB));
    onSwitchB(value);
    forEachChild(*m_block, m_index,
                 [&](uint32_t child)
                 {
                     if ((m_block->record(child).flags & ComponentFlag_Boundary) == 0)
                         if (ClientComponent* c = clientComponentAt(*m_block, child))
                             c->setSwitchB(value);
                 });
    updateFlags(false);
}

void ClientComponent::markChangedUpward()
{
    ComponentRecord& own = record();
    own.flags = uint8_t(own.flags | ComponentFlag_Changed);
    uint32_t parent = own.parent;
    while (parent != kNoParentComponent)
    {
        ComponentRecord& p = m_block->record(parent);
        if (p.flags & ComponentFlag_AncestorChanged)
            break;
        p.flags = uint8_t(p.flags | ComponentFlag_AncestorChanged);
        parent = p.parent;
    }
}

void ClientComponent::walkPass2(const UpdateInfo& info, uintptr_t value, uint32_t selector)
{
    game::walkPass2(*m_block, m_index, info, value, selector);
}

void ClientComponent::walkChangedA(uintptr_t a, uintptr_t b, uintptr_t c)
{
    walkChanged(*m_block, m_index, [&](ClientComponent& x) { x.onChangedA(a, b, c); });
}

void ClientComponent::walkChangedB(uintptr_t a, uintptr_t b, uintptr_t c)
{
    walkChanged(*m_block, m_index, [&](ClientComponent& x) { x.onChangedB(a, b, c); });
}

void ClientComponent::walkChangedC()
{
    walkChangedHeld(*m_block, m_index, [](ClientComponent& x) { x.onChangedC(); });
}

void ClientComponent::walkChangedD()
{
    walkChangedHeld(*m_block, m_index, [](ClientComponent& x) { x.onChangedD(); });
}

void ClientComponent::walkChangedE(uintptr_t argument)
{
    walkChangedHeld(*m_block, m_index, [&](ClientComponent& x) { x.onChangedE(argument); });
}

uint32_t initComponentTree(ComponentBlock& block, uint32_t index, uint32_t last,
                           EntityInitInfo& info)
{
    ComponentRecord& r = block.record(index);
    ClientComponent* component = clientComponentAt(block, index);
    const uintptr_t savedObject = info.m_currentObject;
    uint32_t own = 0;
    if (component != nullptr)
    {
        AxisAlignedBox scratch;
        if (component->getLocalBounds(&scratch))
            r.state = uint16_t(r.state | ComponentState_HasBounds);
        else
            r.state = uint16_t(r.state & ~ComponentState_HasBounds);
    }
    if (r.object != 0)
        info.m_currentObject = r.object;
    else
        r.object = info.m_currentObject;
    if (component != nullptr)
    {
        component->onInit(info);
        if (component->wantsTransformNotification())
            r.flags = uint8_t(r.flags | ComponentFlag_TransformListener);
        else
            r.flags = uint8_t(r.flags & ~ComponentFlag_TransformListener);
        if (info.m_componentArgument != 0)
            component->onInitArgument(info.m_componentArgument);
        own = queryOwnFlags(*component);
        packOwnFlags(block.record(index), own);
        applyOwnFlagChanges(*component, 0, own);
    }
    uint32_t subtree = 0;
    for (uint32_t child = index + 1; child <= last && child < block.m_count;
         child += uint32_t(block.record(child).subtreeSize) + 1u)
        subtree |= initComponentTree(block, child, child + block.record(child).subtreeSize, info);
    info.m_currentObject = savedObject;
    ComponentRecord& after = block.record(index);
    packSubtreeFlags(after, subtree & 0x1fu);
    if (after.flags & ComponentFlag_Boundary)
        return 0;
    return (own | subtree) & 0x1fu;
}

void walkPass2(ComponentBlock& block, uint32_t index, const UpdateInfo& info, uintptr_t value,
               uint32_t selector)
{
    walkFlagged(block, index, 2, true,
                [&](ClientComponent& c)
                {
                    if (selector & 0x1u)
                        c.onPass2UpdateA(info, value);
                    if (selector & 0x2u)
                        c.onPass2UpdateB(info, value);
                });
}

void walkPass3(ComponentBlock& block, uint32_t index, const UpdateInfo& info)
{
    walkFlagged(block, index, 4, true, [&](ClientComponent& c) { c.onPass3Update(info); });
}

void walkTimeUpdate(ComponentBlock& block, uint32_t index, float time)
{
    walkFlagged(block, index, 3, false, [&](ClientComponent& c) { c.onTimeUpdate(time); });
}

namespace
{

template <class Walk>
void walkBlock(ComponentBlock& block, const AttachedComponentList* extra, Walk&& walk)
{
    for (uint32_t i = 0; i < block.m_count; i += uint32_t(block.record(i).subtreeSize) + 1u)
        if ((block.record(i).flags & ComponentFlag_Boundary) == 0)
            walk(block, i);
    if (extra == nullptr)
        return;
    for (uint32_t k = 0; k < extra->count; ++k)
    {
        ClientComponent* c = extra->items[k];
        if (c == nullptr || c->record().isTopLevel())
            continue;
        walk(*c->block(), c->record().parent);
    }
}

} // namespace

void walkTimeUpdate(ComponentBlock& block, float time, const AttachedComponentList* extra)
{
    walkBlock(block, extra, [&](ComponentBlock& b, uint32_t i) { walkTimeUpdate(b, i, time); });
}

void walkPass3(ComponentBlock& block, const UpdateInfo& info, const AttachedComponentList* extra)
{
    walkBlock(block, extra, [&](ComponentBlock& b, uint32_t i) { walkPass3(b, i, info); });
}

} // namespace game
} // namespace km
