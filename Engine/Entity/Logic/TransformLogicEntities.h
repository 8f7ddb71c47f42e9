// Logic entities that compute transforms and vectors: a transform hub, multiplier and blend,
// splitters of transforms and vectors, an axis modifier, a transform holder and the locator
// that places itself relative to its blueprint.
//
// Transforms are LinearTransform rows (right, up, forward, translation) combined as row vectors;
// a transform whose last word holds the world marker is already a world transform.
#pragma once

#include "Engine/Entity/Logic/LogicEntity.h"

#include <cstdint>

namespace km
{

enum ModifierAxis : int32_t
{
    maLeft = 0,
    maUp = 1,
    maForward = 2,
};
KM_DECLARE_REFLECTED_ENUM(ModifierAxis)

class TransformHubEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformHubEntityData)
public:
    static constexpr uint32_t kInputs = 8;
    Realm getRealm() const override { return m_realm; }
    // Input i (0 to 7) is the field "In" followed by i + 1.
    LinearTransform& in(uint32_t i);
    LinearTransform m_in1 = LinearTransform::identity();
    LinearTransform m_in2 = LinearTransform::identity();
    LinearTransform m_in3 = LinearTransform::identity();
    LinearTransform m_in4 = LinearTransform::identity();
    LinearTransform m_in5 = LinearTransform::identity();
    LinearTransform m_in6 = LinearTransform::identity();
    LinearTransform m_in7 = LinearTransform::identity();
    LinearTransform m_in8 = LinearTransform::identity();
    Realm m_realm = Realm_Client;
};

class TransformMultiplierEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformMultiplierEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_in1 = LinearTransform::identity();
    LinearTransform m_in2 = LinearTransform::identity();
    Realm m_realm = Realm_Client;
};

class TransformBlendEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformBlendEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_in1 = LinearTransform::identity();
    LinearTransform m_in2 = LinearTransform::identity();
    float m_blendValue = 0.0f;
    float m_blendValue2 = 0.0f;
    Realm m_realm = Realm_Server;
    bool m_blendTranslation = true;
    bool m_blendRotation = true;
};

class TransformSplitterEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformSplitterEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_transform = LinearTransform::identity();
    Realm m_realm = Realm_Client;
};

class VecSplitterEntityData : public EntityData
{
    KM_REFLECTED_CLASS(VecSplitterEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Vec3 m_vec3{};
    Vec4 m_vec4{};
    Realm m_realm = Realm_Client;
};

class TransformModifierEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformModifierEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_in = LinearTransform::identity();
    Realm m_realm = Realm_Client;
    ModifierAxis m_left = maLeft;
    ModifierAxis m_up = maUp;
    ModifierAxis m_forward = maForward;
    bool m_invertLeft = false;
    bool m_invertUp = false;
    bool m_invertForward = false;
};

class TransformEntityData : public EntityData
{
    KM_REFLECTED_CLASS(TransformEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    LinearTransform m_defaultTransform = LinearTransform::identity();
    Realm m_realm = Realm_Server;
};

class LocatorEntityData : public SpatialEntityData
{
    KM_REFLECTED_CLASS(LocatorEntityData)
public:
    Realm getRealm() const override { return m_realm; }
    Realm m_realm = Realm_ClientAndServer;
};

// blend(a, b, t) of the transform blend: rotations along the shorter arc (linear weights when
// nearly equal), translations linearly; a part that is not blended is a's.
LinearTransform blendTransforms(const LinearTransform& a, const LinearTransform& b, float t,
                                bool blendRotation, bool blendTranslation);

class TransformHubEntity : public LogicEntity<TransformHubEntityData>
{
    KM_REFLECTED_CLASS(TransformHubEntity)
public:
    TransformHubEntity(const EntityCreationInfo& info, TransformHubEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    ListenerList* m_out = nullptr;
};

class TransformMultiplierEntity : public LogicEntity<TransformMultiplierEntityData>
{
    KM_REFLECTED_CLASS(TransformMultiplierEntity)
public:
    TransformMultiplierEntity(const EntityCreationInfo& info, TransformMultiplierEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    LinearTransform product() const;

private:
    ListenerList* m_out = nullptr;
};

class TransformBlendEntity : public LogicEntity<TransformBlendEntityData>
{
    KM_REFLECTED_CLASS(TransformBlendEntity)
public:
    static constexpr float kThreshold = 0.0001f;

    TransformBlendEntity(const EntityCreationInfo& info, TransformBlendEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    ListenerList* m_out = nullptr;
    ListenerList* m_outBlendValue = nullptr;
};

class TransformSplitterEntity : public LogicEntity<TransformSplitterEntityData>
{
    KM_REFLECTED_CLASS(TransformSplitterEntity)
public:
    TransformSplitterEntity(const EntityCreationInfo& info, TransformSplitterEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    ListenerList* m_rows[4] = {};
};

class VecSplitterEntity : public LogicEntity<VecSplitterEntityData>
{
    KM_REFLECTED_CLASS(VecSplitterEntity)
public:
    VecSplitterEntity(const EntityCreationInfo& info, VecSplitterEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;

private:
    Vec4 current() const;
    ListenerList* m_lanes[4] = {};
};

class TransformModifierEntity : public LogicEntity<TransformModifierEntityData>
{
    KM_REFLECTED_CLASS(TransformModifierEntity)
public:
    TransformModifierEntity(const EntityCreationInfo& info, TransformModifierEntityData* data);
    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    LinearTransform modified() const;

private:
    ListenerList* m_out = nullptr;
};

class TransformEntity : public LogicEntity<TransformEntityData>
{
    KM_REFLECTED_CLASS(TransformEntity)
public:
    TransformEntity(const EntityCreationInfo& info, TransformEntityData* data);

private:
    ListenerList* m_out = nullptr;
};

// A point of the level placed relative to its blueprint; "DynamicTransform" carries its world
// transform (always marked).
class LocatorEntity : public TypedEntity<SpatialEntity>
{
    KM_REFLECTED_CLASS(LocatorEntity)
public:
    // Placed at the creation info's transform, or where its data puts it when none is given.
    LocatorEntity(const EntityCreationInfo& info, LocatorEntityData* data);

    bool wantsPropertyChanges() const override { return true; }
    void onPropertyChanged(const PropertyChangeEvent* event) override;
    void onEvent(EntityEvent& event) override;
    LinearTransform* computeTransform(LinearTransform* out) override;
    void setTransform(const LinearTransform& transform);

private:
    void recompute();

    alignas(16) LinearTransform m_transform;
    ListenerList* m_out = nullptr;
};

} // namespace km
