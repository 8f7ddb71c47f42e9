// The realm-neutral base of every entity placed in a level's world. A game entity is active or
// not (flag 0x8000): activation puts it into its realm's spatial query manager and entity world
// and, for a non-zero update interval, into the updaters of the passes its class wants. Its
// transform is its own, or the entity transform of its component block when it has components
// (flag 0x20000); the component walks below cover the block's records. "Enable" and "Disable"
// events and the "Enabled" property (read through the bus's property overrides) switch it on
// and off; "OnEnabled" and "OnDisabled" tell the bus. Only the realm's thread touches an entity.
#pragma once

#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityUpdater.h"
#include "Engine/Game/Entity/EntityUpdatePass.h"

#include <cstdint>

namespace km
{

class GameEntityData;

namespace game
{

class ComponentBlock;

enum GameEntityFlags : uint32_t
{
    GameEntityFlag_HasComponents = 0x20000,
    GameEntityFlag_Destroying = 0x40000,
};

// What deactivate reads: destroying set leaves the entity-world state alone.
struct DeactivationRecord
{
    uint8_t destroying = 0;
};

class GameEntity : public SpatialEntity
{
    KM_REFLECTED_CLASS(GameEntity)
public:
    static constexpr int32_t kEnableEvent = int32_t(fieldNameHash("Enable"));
    static constexpr int32_t kDisableEvent = int32_t(fieldNameHash("Disable"));
    static constexpr int32_t kOnEnabledEvent = int32_t(fieldNameHash("OnEnabled"));
    static constexpr int32_t kOnDisabledEvent = int32_t(fieldNameHash("OnDisabled"));
    static constexpr uint32_t kEnabledField = fieldNameHash("Enabled");

    // The bus when the info has one, the data, and the component block when the entity has
    // components (its entity transform is then the entity's transform). The info's transform,
    // when given, becomes the entity's transform.
    GameEntity(const EntityCreationInfo& info, GameObjectData* data,
               ComponentBlock* block = nullptr);
    ~GameEntity() override;

    EntityBus* getBus() const override { return m_bus; }
    GameObjectData* getData() const override { return m_data; }
    EntityBus* getEventBus() const override { return m_bus; }
    LinearTransform* getTransform(LinearTransform* out) override;
    LinearTransform* getWorldTransform(LinearTransform* out) override { return getTransform(out); }
    void onCreate(const EntityCreationInfo& info) override;
    void prepareDestroy() override { setFlags(GameEntityFlag_Destroying); }
    // Shutdown: a destroying deactivation when active, onShutdown, then off the bus.
    void deinit(EntityDeinitInfo& info) override;
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void onEvent(EntityEvent& event) override;
    // The top-level components' bounds in entity space; all zero without any.
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override;

    // Named run-time objects (by the name hash of their name): none in the base.
    virtual uint32_t findRuntimeObject(uint32_t nameHash, void** out)
    {
        (void)nameHash;
        *out = nullptr;
        return 0;
    }
    // Realm classes initialise the entity when it never was, then activateAndNotify.
    virtual void enable(const LinearTransform* transform, uintptr_t argument, bool notify) = 0;
    virtual bool wantsUpdatePass0() const { return false; }
    virtual void updatePass0(const UpdateInfo& info) { (void)info; }
    virtual bool wantsUpdatePass1() const { return false; }
    virtual void updatePass1(const UpdateInfo& info) { (void)info; }
    virtual bool wantsUpdatePass2() const { return false; }
    virtual void updatePass2(const UpdateInfo& info) { (void)info; }
    virtual bool wantsUpdatePass3() const { return false; }
    virtual void updatePass3(const UpdateInfo& info) { (void)info; }
    virtual void activate(uintptr_t argument);
    virtual void deactivate(const DeactivationRecord& record);
    virtual void onShutdown(EntityDeinitInfo& info) { (void)info; }
    virtual void onTransformChanged(const LinearTransform& old, bool notify);
    virtual void onComponentEvent() {}
    virtual void onComponentFlagsChanged() {}
    virtual void onComponentBoundsChanged() {}
    virtual EntityPassUpdater* createUpdater(uint32_t pass);
    // The class's updater table; null (no updaters) unless a class gives one.
    virtual EntityUpdaterTable* getUpdaterTable() { return nullptr; }
    virtual void initialiseChild(const EntityInitInfo& info, Entity* child);

    bool wantsUpdatePass(uint32_t pass) const;
    void runUpdatePass(uint32_t pass, const UpdateInfo& info);

    // Transforms.
    void setTransform(const LinearTransform& transform, bool notify = true);
    void setPosition(const Vec3& position, bool notify = false);
    const LinearTransform& transform() const { return *m_transformStorage; }

    // Activation.
    void activateAndNotify(const LinearTransform* transform, uintptr_t argument, bool notify);
    void deactivateAndNotify(bool notify);
    bool isActive() const { return hasFlag(EntityFlag_Active); }

    // Update passes: the updater of (realm, pass), made and queued on first use (null without a
    // table); registration for each wanted pass.
    EntityPassUpdater* getUpdater(uint32_t realm, uint32_t pass);
    void registerUpdaters(uint32_t realm, uint32_t interval);
    void unregisterUpdaters(uint32_t realm);
    void setUpdateInterval(uint32_t interval);
    uint32_t updateInterval() const { return m_updateInterval; }

    // Child entity lists, owned by the derived class that holds them.
    void initialiseChildren(const EntityInitInfo& info, Entity* const* children, uint32_t count);
    void shutdownChildren(EntityDeinitInfo& info, Entity* const* children, uint32_t count);
    void destroyChildren(Entity**& children, uint8_t& count);

    // Component walks (nothing without a block).
    ComponentBlock* componentBlock() const;
    void enableComponents();
    void disableComponents();
    void destroyComponents();
    void forwardToFlaggedComponents(uintptr_t argument);
    void updateComponentFlags(bool force);
    void updateComponentWorldTransforms();

protected:
    EntityBus* m_bus;
    GameObjectData* m_data;
    uint32_t m_updateInterval = 0;
    LinearTransform* m_transformStorage; // the own transform, or the block's entity transform
    ComponentBlock* m_block = nullptr;
    LinearTransform m_ownTransform;
};

} // namespace game
} // namespace km
