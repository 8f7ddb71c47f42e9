// The base of every level object that plays a timed effect (particles, sounds, rumble, camera
// effects): its transform (world, or relative to a parent effect), a tree of child effects, the
// start delay, the "Start" / "Stop" / "Reset" events, culling, and per-frame timing through one
// shared client updater ("Effect", order 8, pass 2). The render, sound and physics sides live
// in the subclasses, which override the virtual operations below.
//
// The effect lock guards the updater pointer and its queued additions and removals; everything
// else runs on the game-loop thread.
#pragma once

#include "Engine/Entity/Blackboard.h"
#include "Engine/Entity/Entity.h"
#include "Engine/Entity/EntityData.h"
#include "Engine/Entity/EntityUpdater.h"

#include <cstdint>

namespace km
{

class EffectEntityData : public SpatialEntityData
{
    KM_REFLECTED_CLASS(EffectEntityData)
public:
    RefArray<GameObjectData> m_components;
    uint32_t m_maxInstanceCount = 1;
    float m_cullDistance = 0.0f;
    float m_startDelay = 0.0f;
    RefArray<ParameterBlackboardAssociation> m_blackboardAssociations;
    bool m_resetInstanceWhenStarted = true;
};

// Named effect parameters: at most 4 entries (name, type, 16-byte value); names compare without
// regard to ASCII case. Names are the caller's texts and must outlive the list.
class NamedFloatList
{
public:
    static constexpr uint32_t kCapacity = 4;
    enum Type : uint32_t
    {
        Type_Float = 1,
        Type_Int = 2,
        Type_Bool = 3,
        Type_Vec4 = 4,
    };
    struct Entry
    {
        const char* name;
        uint32_t type;
        alignas(16) uint8_t value[16];
    };

    // Each append answers the entry's byte offset in the value area (16 x its index), or -1
    // when the list is full (nothing is written past its 4 entries).
    int32_t add(const char* name, float value);
    int32_t addInt(const char* name, int32_t value);
    int32_t addBool(const char* name, bool value);
    int32_t addVec4(const char* name, const Vec4& value);
    int32_t addExtraParam(uint32_t index, const Vec4& value);
    // Overwrite the value of the entry of that name (its type kept), or append.
    void setFloat(const char* name, float value);
    void setInt(const char* name, int32_t value);
    void setBool(const char* name, bool value);
    void setVec4(const char* name, const Vec4& value);
    void setExtraParam(uint32_t index, const Vec4& value);
    // Each entry of other replaces the value and type of the same-named entry, or is appended.
    void merge(const NamedFloatList& other);

    uint32_t count() const { return m_count; }
    const Entry& entry(uint32_t i) const { return m_entries[i]; }
    int32_t find(const char* name) const;

private:
    int32_t append(const char* name, uint32_t type, const void* value, uint32_t size);
    void set(const char* name, uint32_t type, const void* value, uint32_t size);

    Entry m_entries[kCapacity];
    uint32_t m_count = 0;
};

class EffectEntity : public TypedEntity<SpatialEntity>
{
    KM_REFLECTED_CLASS(EffectEntity)
public:
    enum State : uint8_t
    {
        State_OwnsChildren = 0x04,
        State_Culled = 0x08,
        State_StartPending = 0x10,
        State_Playing = 0x20,
        State_Bound = 0x40,
        State_Subclass = 0x80,
    };

    EffectEntity(const EntityCreationInfo& info, EffectEntityData* data);
    ~EffectEntity() override;

    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void onEvent(EntityEvent& event) override;
    void onCreate(const EntityCreationInfo& info) override;
    // The stored transform, times the parent's transform (up the chain) for a child effect.
    LinearTransform* getTransform(LinearTransform* out) override;
    LinearTransform* computeTransform(LinearTransform* out) override;
    LinearTransform* getWorldTransform(LinearTransform* out) override { return getTransform(out); }
    // The unit box around the effect's origin.
    AxisAlignedBox* getLocalBounds(AxisAlignedBox* out) override
    {
        *out = AxisAlignedBox{Vec3{-1, -1, -1, 0}, Vec3{1, 1, 1, 0}};
        return out;
    }

    // Orthonormalises and stores the transform, then re-applies every child's own.
    virtual void setTransform(const LinearTransform& transform);
    virtual bool queryFlag(uint32_t argument);
    virtual void start();
    virtual void stop();
    virtual void cancelPendingStart();
    virtual void reset();
    virtual bool isActive();
    virtual bool isFinished();
    virtual void setBoolParameter(const char* name, bool value);
    virtual void setIntParameter(const char* name, int32_t value);
    virtual void setFloatParameter(const char* name, float value);
    virtual void forwardPair(void* a, void* b);
    virtual void setVec4Parameter(const char* name, const Vec4& value);
    virtual void forwardOne(void* a);
    virtual float queryValue();
    virtual void onParentStarted() {}
    virtual void onParentUpdated() {}

    // Removes the effect from the client entity world (its collection, or the world's pending
    // list) and deletes it.
    virtual void destroy();

    void setCulled(bool culled);
    // One frame of the effect updater.
    void updateEffect(float deltaTime);

    EffectEntityData* effectData() const { return static_cast<EffectEntityData*>(m_data); }
    uint8_t state() const { return m_state; }
    float elapsed() const { return m_elapsed; }
    EffectEntity* parentEffect() const { return m_parent; }
    EffectEntity* firstChild() const { return m_firstChild; }
    EffectEntity* nextSibling() const { return m_nextSibling; }
    const LinearTransform& storedTransform() const { return m_transform; }
    // The handle of the effect's instance in its system (-1 while it has none); kept for the
    // system that drives the effect class.
    int32_t handle() const { return m_handle; }
    void setHandle(int32_t handle) { m_handle = handle; }

    // The client realm's "Effect" updater (null before the first effect starts).
    static EntityListUpdater* updater();

    // A parameter fed from level blackboard fields: the value cells of its fields on the root
    // bus of the effect's bus chain, and the mapping that combines them.
    struct BoundParameter
    {
        const BBMap* mapping = nullptr;
        const ListenerList* firstField = nullptr;
        const ListenerList* secondField = nullptr;
    };
    // For EmitterParameter1..EmitterParameter3.
    const BoundParameter& boundParameter(uint32_t index) const { return m_parameters[index]; }

protected:
    // The parameters of one frame: each bound parameter's value ("EmitterParameter1"..3).
    virtual void collectParameters(NamedFloatList& list);

private:
    bool withinStartDelay() const;
    void applyParameters(const NamedFloatList& list);
    void bindBlackboardAssociations();

    int32_t m_handle = -1;
    alignas(16) LinearTransform m_transform;
    EffectEntity* m_parent = nullptr;
    EffectEntity* m_nextSibling = nullptr;
    EffectEntity* m_firstChild = nullptr;
    float m_elapsed = 0.0f;
    uint8_t m_state = 0;
    void* m_blackboardContext = nullptr;
    alignas(16) LinearTransform m_offset = LinearTransform::identity();
    BoundParameter m_parameters[3];
};

} // namespace km
