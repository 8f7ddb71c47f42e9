// The client realm's component base and the walks the client runs over a component block. A
// client component adds 31 operations to Component, driven by walks: the one-time
// initialisation of the component tree (object inheritance, own and subtree flags, bounds),
// player attachment of a subtree, the two switch bits, the per-pass updates of components that
// raise a component flag, and the notifications of components flagged as changed.
//
// Flag-gated walks mark the record they are in (state 0x200) and descend only into children
// whose object word equals their parent's: a child of another attached object is walked by that
// object's own owner. Only the thread that updates the owner entity runs them.
#pragma once

#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Game/Entity/Component.h"

#include <cstdint>

namespace km
{

class ClientPlayer;

KM_DECLARE_REFLECTION_MODULE(GameClient)

namespace game
{

enum ClientComponentStatusBits : uint8_t
{
    ClientComponentStatus_PlayerAttached = 0x1,
    ClientComponentStatus_SwitchA = 0x4,
    ClientComponentStatus_SwitchB = 0x8,
    ClientComponentStatus_InChangeNotification = 0x10,
};

enum ClientComponentStateBits : uint16_t
{
    ComponentState_WalkInProgress = 0x200,
    ComponentState_SubtreeFlag3 = 0x10,
    ComponentState_OwnFlag3 = 0x20,
    ComponentState_SubtreeFlag4 = 0x40,
    ComponentState_OwnFlag4 = 0x80,
};

enum ClientComponentFlagBits : uint8_t
{
    ComponentFlag_SubtreeFlag2 = 0x1,
    ComponentFlag_OwnFlag2 = 0x2,
};

class ClientComponent;

// Components of other entities attached to an entity (their parents' records are walked too).
struct AttachedComponentList
{
    ClientComponent* const* items = nullptr;
    uint32_t count = 0;
};

class ClientComponent : public Component
{
    KM_REFLECTED_CLASS(ClientComponent)
public:
    ClientComponent(ComponentCreationParams& params, ComponentData* data);

    virtual bool clientQueryA() { return false; }
    virtual bool clientQueryB() { return false; }
    virtual int32_t clientQueryIndex() { return -1; }
    virtual void* clientQueryObject() { return nullptr; }
    virtual void onInit(const EntityInitInfo& info) { (void)info; }
    virtual void onPostInit() {}
    virtual void onClientEventA(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onClientEventB(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onClientEventC(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onClientEventD(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onPass2UpdateB(const UpdateInfo& info, uintptr_t value)
    {
        (void)info;
        (void)value;
    }
    virtual void onPass2UpdateA(const UpdateInfo& info, uintptr_t value)
    {
        (void)info;
        (void)value;
    }
    virtual void onTimeUpdate(float time) { (void)time; }
    virtual void onPass3Update(const UpdateInfo& info) { (void)info; }
    virtual bool clientTestA(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return false; }
    virtual bool clientTestB(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return false; }
    virtual void onPlayerAttached(ClientPlayer* player) { (void)player; }
    virtual void onPlayerDetached(ClientPlayer* player) { (void)player; }
    virtual void onInitArgument(uint32_t value) { (void)value; }
    virtual void onSwitchA(bool value) { (void)value; }
    virtual void onSwitchB(bool value) { (void)value; }
    virtual void onChangedA(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onChangedB(uintptr_t, uintptr_t, uintptr_t) {}
    virtual void onClientValueA(uintptr_t) {}
    virtual void onClientValueB(uintptr_t) {}
    virtual bool clientTestC(uintptr_t, uintptr_t, uintptr_t) { return false; }
    virtual bool clientTestD(uintptr_t, uintptr_t, uintptr_t) { return false; }
    virtual void onChangedC() {}
    virtual void onChangedD() {}
    virtual void onChangedE(uintptr_t argument) { (void)argument; }
    virtual bool wantsTransformNotification() { return true; }

    // Counts the player in the block's header byte and attaches the component and its subtree
    // (a boundary record's own subtree is stepped over); detach undoes it.
    void attachPlayer(ClientPlayer* player);
    void detachPlayer(ClientPlayer* player);
    // Stores the switch bit, tells the component, and recurses into the direct children that are
    // no boundary; then the component's flags are brought up to date.
    void setSwitchA(bool value);
    void setSwitchB(bool value);
    void setRecordReserved(uint8_t value) { record().reserved = value; }
    // Marks the record changed (0x10) and each ancestor as having a changed descendant (0x20),
    // stopping at the first ancestor already marked.
    void markChangedUpward();
    uintptr_t getRecordObject() const { return record().object; }

    // Walk entry points at the component's own record.
    void walkPass2(const UpdateInfo& info, uintptr_t value, uint32_t selector);
    void walkChangedA(uintptr_t a, uintptr_t b, uintptr_t c);
    void walkChangedB(uintptr_t a, uintptr_t b, uintptr_t c);
    void walkChangedC();
    void walkChangedD();
    void walkChangedE(uintptr_t argument);

    bool isPlayerAttached() const { return (m_status & ClientComponentStatus_PlayerAttached) != 0; }
};

// The tree initialisation of record index (its subtree ends at last): bounds bit, object
// inheritance through info.m_currentObject (restored on return), onInit, the listener bit, the
// init argument, own and subtree flags. Answers own | subtree, or 0 for a boundary record.
uint32_t initComponentTree(ComponentBlock& block, uint32_t index, uint32_t last,
                           EntityInitInfo& info);

// Record walks.
void walkPass2(ComponentBlock& block, uint32_t index, const UpdateInfo& info, uintptr_t value,
               uint32_t selector);
void walkPass3(ComponentBlock& block, uint32_t index, const UpdateInfo& info);
void walkTimeUpdate(ComponentBlock& block, uint32_t index, float time);

// Block-wide walks: every top-level record that is no boundary, then the parent record of each
// attached component that has a parent.
void walkTimeUpdate(ComponentBlock& block, float time, const AttachedComponentList* extra);
void walkPass3(ComponentBlock& block, const UpdateInfo& info, const AttachedComponentList* extra);

} // namespace game
} // namespace km
