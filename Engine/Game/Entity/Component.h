// Components and the component block. A game entity whose data declares components owns them in
// one block: a header, then per component a record, a local transform and a world transform, with
// the entity's own transform between the two transform arrays. Records are the component tree
// flattened in pre-order: the children of record i start at i + 1, record i's subtree is the
// subtreeSize records after it, a top-level record has parent 0xff. Counts and indexes are 8-bit,
// so a block holds at most 255 records; a tree that does not fit is refused when the block is
// built, which also bounds the explicit stack of the world transform walk.
//
// Each record keeps five component flags twice: the component's own and the union over its
// subtree (a boundary record is left out of its parent's union and stops upward propagation).
// Bounds are gathered from components that have bounds of their own, with optional per-component
// caches for bounds groups. Only the thread that updates the owner's realm touches a block.
#pragma once

#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Entity/Entity.h"

#include <cstdint>

namespace km
{

class Allocator;
class ComponentData;

KM_DECLARE_REFLECTION_MODULE(GameEntity)

namespace game
{

class Component;
class ComponentBlock;
class GameEntity;

constexpr uint8_t kNoParentComponent = 0xff;
constexpr uint32_t kMaxComponentRecords = 255;

enum ComponentStateBits : uint16_t
{
    ComponentState_DeferredNotify = 0x200,
    ComponentState_NotifyPending = 0x400,
    ComponentState_BoundsCache = 0x800,
    ComponentState_BoundsStale = 0x1000,
    ComponentState_BoundsGroup = 0x4000,
    ComponentState_HasBounds = 0x8000,
};

enum ComponentFlagBits : uint8_t
{
    ComponentFlag_Forwarding = 0x4,
    ComponentFlag_Boundary = 0x8,
    ComponentFlag_Changed = 0x10,
    ComponentFlag_AncestorChanged = 0x20,
    ComponentFlag_PostInit = 0x40,
    ComponentFlag_TransformListener = 0x80,
};

enum ComponentStatusBits : uint8_t
{
    ComponentStatus_Derived = 0x1,
    ComponentStatus_Enabled = 0x2,
};

struct ComponentRecord
{
    Component* component; // null once the component was destroyed
    uintptr_t object;     // attached by derived classes
    uint16_t state;
    uint16_t classId;
    uint8_t reserved;
    uint8_t parent; // kNoParentComponent for a top-level component
    uint8_t subtreeSize;
    uint8_t flags;

    bool hasSubtree() const { return subtreeSize != 0; }
    bool isTopLevel() const { return parent == kNoParentComponent; }
};

// The five flags as one value (flag i in bit i), written into and read from a record's bits.
uint32_t readOwnFlags(const ComponentRecord& record);
uint32_t readSubtreeFlags(const ComponentRecord& record);
void packOwnFlags(ComponentRecord& record, uint32_t value);
void packSubtreeFlags(ComponentRecord& record, uint32_t value);

// The empty box (minimum +FLT_MAX, maximum -FLT_MAX), the all-zero box, the standard box
// transform and the per-axis merge.
AxisAlignedBox emptyBox();
bool isEmptyBox(const AxisAlignedBox& box);
AxisAlignedBox transformBox(const AxisAlignedBox& box, const LinearTransform& transform);
void mergeBox(AxisAlignedBox& into, const AxisAlignedBox& box);

class ComponentBlock
{
public:
    // Storage for a block of the capacity (header, records and transforms, 16-byte aligned).
    static uint32_t blockSize(uint32_t capacity);
    // Lays a block out in memory (blockSize bytes, 16-byte aligned): capacity set, count and the
    // header byte zeroed, entity transform identity. Null for a capacity above 255.
    static ComponentBlock* init(void* memory, uint32_t capacity, GameEntity* owner);

    // Checks a pre-order tree given as the depth of each record (0 for top-level) and writes
    // every record's parent and subtreeSize. False, with nothing written, for more records than
    // the capacity or a depth that is not at most one below its predecessor's.
    bool setTreeFromDepths(const uint8_t* depths, uint32_t count);

    ComponentRecord* records() { return reinterpret_cast<ComponentRecord*>(base() + kHeaderSize); }
    ComponentRecord& record(uint32_t i) { return records()[i]; }
    LinearTransform* localTransforms()
    {
        return reinterpret_cast<LinearTransform*>(base() + localOffset(m_capacity));
    }
    LinearTransform& entityTransform()
    {
        return *reinterpret_cast<LinearTransform*>(base() + entityOffset(m_capacity));
    }
    LinearTransform* worldTransforms()
    {
        return reinterpret_cast<LinearTransform*>(base() + worldOffset(m_capacity));
    }
    // The world transform of a record's parent: the entity transform for a top-level record.
    const LinearTransform& parentWorld(uint32_t index);
    // The last index of the range that holds index's siblings and index itself.
    uint32_t parentRangeEnd(uint32_t index);

    // World transforms of every descendant of the record, in pre-order, with an explicit stack.
    void propagateWorldTransforms(uint32_t index);
    // For the record and every record of its subtree with the listener bit: the component's
    // onWorldTransformChanged with the deferred bit set to the value for the call.
    void notifyTransformListeners(uint32_t index, bool deferredValue);

    // Own flags from the component's queries; the subtree union from the children when forced or
    // changed. Answers subtree | own, bit 31 set when the own flags changed.
    uint32_t updateRecordFlags(uint32_t index, bool force);
    void propagateFlagsUp(uint32_t index);

    void accumulateBounds(uint32_t index, AxisAlignedBox& box, uint32_t pass,
                          const LinearTransform* frame, const LinearTransform* outer);
    void accumulateGroupBounds(uint32_t index, AxisAlignedBox& box, const LinearTransform* outer);

    GameEntity* m_owner;
    uint8_t m_attached; // cleared at initialisation; the client counts attached components here
    uint8_t m_count;
    uint8_t m_capacity;

private:
    static constexpr uint32_t kHeaderSize = 16 * ((sizeof(void*) + 3 + 15) / 16);
    static uint32_t localOffset(uint32_t capacity)
    {
        return (kHeaderSize + capacity * uint32_t(sizeof(ComponentRecord)) + 15u) & ~15u;
    }
    static uint32_t entityOffset(uint32_t capacity)
    {
        return localOffset(capacity) + capacity * uint32_t(sizeof(LinearTransform));
    }
    static uint32_t worldOffset(uint32_t capacity)
    {
        return entityOffset(capacity) + uint32_t(sizeof(LinearTransform));
    }
    uint8_t* base() { return reinterpret_cast<uint8_t*>(this); }
};

// What a component constructor reads: the owner bus, the entity flags, the block, the class id
// and the next record index (advanced by each constructor).
struct ComponentCreationParams
{
    EntityBus* bus = nullptr;
    uint32_t entityFlags = 0;
    ComponentBlock* block = nullptr;
    uint16_t classId = 0;
    uint8_t nextIndex = 0;
};

class Component : public EntityBusPeer
{
    KM_REFLECTED_CLASS(Component)
public:
    // Takes the next record of the block (the creation code sets its parent and, once the
    // subtree exists, its subtreeSize). data may be null.
    Component(ComponentCreationParams& params, ComponentData* data);
    // Disconnects from the bus, releases the references, destroys the direct children (each its
    // own subtree) and clears the record's component.
    ~Component() override;
    // prepareDestroy, then the destructor, then the storage goes back to its heap.
    static void destroy(Component* component);

    EntityBus* getBus() const override;
    GameObjectData* getData() const override;
    LinearTransform* getTransform(LinearTransform* out) override;
    void onCreate(const EntityCreationInfo& info) override;

    // Named run-time objects of the component: none in the base (null and 0).
    virtual uint32_t findRuntimeObject(uint32_t nameHash, void** out)
    {
        (void)nameHash;
        *out = nullptr;
        return 0;
    }
    virtual void setLocalTransform(const LinearTransform& transform);
    virtual bool getLocalBounds(AxisAlignedBox* out)
    {
        (void)out;
        return false;
    }
    virtual bool queryFlag0() { return true; }
    virtual bool queryFlag1() { return queryFlag0(); }
    virtual bool queryFlag2() { return false; }
    virtual bool queryFlag3() { return false; }
    virtual bool queryFlag4() { return false; }
    virtual void onEnable() {}
    virtual void onDisable() {}
    virtual void onRefresh() {}
    virtual void onChainNotify(uintptr_t argument) { (void)argument; }
    virtual void onFlag0Changed(bool value) { (void)value; }
    virtual void onFlag1Changed(bool value) { (void)value; }
    virtual void onFlag2Changed(bool value) { (void)value; }
    virtual void onFlag3Changed(bool value) { (void)value; }
    virtual void onFlag4Changed(bool value) { (void)value; }
    virtual void onWorldTransformChanged() {}
    virtual void onIndexChanged(uint32_t oldIndex) { (void)oldIndex; }
    virtual void onForwarded(uintptr_t argument) { (void)argument; }
    virtual AxisAlignedBox* getBoundsCache() { return nullptr; }

    // Owner services.
    GameEntity* owner() const { return m_block->m_owner; }
    EntityBus* getOwnerBus() const;
    // The allocator of the level that owns the owner's bus (null without a bus).
    Allocator* getOwnerAllocator() const;
    bool sendEventObject(EntityEvent& event);
    bool sendEvent(int32_t eventId);
    void notifyOwner();

    // Record accessors: each sets its bit and answers the field it changed.
    uint16_t* setRecordFlag100();
    uint16_t* enableBoundsCache();
    uint16_t* setRecordFlag2000();
    uint8_t* setRecordFlag40();
    uint8_t* enableForwarding();

    // Tree walks.
    void forwardToDescendants(uintptr_t argument);
    void notifyChain(uintptr_t argument, bool toRoot);
    void getTransformRelativeTo(const Component* ancestor, LinearTransform* out);
    void transformFromAncestor(const Component* ancestor, LinearTransform* inOut);
    // Removes the component with its subtree from a live block and compacts the block.
    static void removeComponent(Component* component);

    // Flags, transforms and bounds.
    void updateFlags(bool force);
    void updateWorldTransform();
    void computeLocalBounds(AxisAlignedBox* out);
    void setBoundsGroup(bool value);
    void invalidateBounds();

    ComponentRecord& record() const { return m_block->record(m_index); }
    const LinearTransform& localTransform() const { return m_block->localTransforms()[m_index]; }
    const LinearTransform& worldTransform() const { return m_block->worldTransforms()[m_index]; }
    ComponentBlock* block() const { return m_block; }
    uint32_t index() const { return m_index; }
    bool isEnabled() const { return (m_status & ComponentStatus_Enabled) != 0; }

    ComponentData* m_data;
    ComponentBlock* m_block;
    uint8_t m_index;
    uint8_t m_status;
    uint8_t m_derived[2] = {};
};

} // namespace game
} // namespace km
