// The transform logic entities.
#include "Engine/Entity/Logic/TransformLogicEntities.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Entity/SpatialTransforms.h"

#include <cstring>

namespace km
{

KM_ENUM(ModifierAxis, EntityLogic,
        KM_ENUM_VALUE(maLeft) KM_ENUM_VALUE(maUp) KM_ENUM_VALUE(maForward))

KM_CLASS(TransformHubEntityData, EntityData, EntityLogic,
         KM_FIELD(m_in1, "In1") KM_FIELD(m_in2, "In2") KM_FIELD(m_in3, "In3") KM_FIELD(m_in4, "In4")
             KM_FIELD(m_in5, "In5") KM_FIELD(m_in6, "In6") KM_FIELD(m_in7, "In7")
                 KM_FIELD(m_in8, "In8") KM_FIELD(m_realm, "Realm"))
KM_CLASS(TransformMultiplierEntityData, EntityData, EntityLogic,
         KM_FIELD(m_in1, "In1") KM_FIELD(m_in2, "In2") KM_FIELD(m_realm, "Realm"))
KM_CLASS(TransformBlendEntityData, EntityData, EntityLogic,
         KM_FIELD(m_in1, "In1") KM_FIELD(m_in2, "In2") KM_FIELD(m_blendValue, "BlendValue")
             KM_FIELD(m_blendValue2, "BlendValue2") KM_FIELD(m_realm, "Realm")
                 KM_FIELD(m_blendTranslation, "BlendTranslation")
                     KM_FIELD(m_blendRotation, "BlendRotation"))
KM_CLASS(TransformSplitterEntityData, EntityData, EntityLogic,
         KM_FIELD(m_transform, "Transform") KM_FIELD(m_realm, "Realm"))
KM_CLASS(VecSplitterEntityData, EntityData, EntityLogic,
         KM_FIELD(m_vec3, "Vec3") KM_FIELD(m_vec4, "Vec4") KM_FIELD(m_realm, "Realm"))
KM_CLASS(TransformModifierEntityData, EntityData, EntityLogic,
         KM_FIELD(m_in, "In") KM_FIELD(m_realm, "Realm") KM_FIELD(m_left, "Left")
             KM_FIELD(m_up, "Up") KM_FIELD(m_forward, "Forward")
                 KM_FIELD(m_invertLeft, "InvertLeft") KM_FIELD(m_invertUp, "InvertUp")
                     KM_FIELD(m_invertForward, "InvertForward"))
KM_CLASS(TransformEntityData, EntityData, EntityLogic,
         KM_FIELD(m_defaultTransform, "DefaultTransform") KM_FIELD(m_realm, "Realm"))
KM_CLASS(LocatorEntityData, SpatialEntityData, EntityLogic, KM_FIELD(m_realm, "Realm"))

KM_CLASS(TransformHubEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TransformMultiplierEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TransformBlendEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TransformSplitterEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(VecSplitterEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TransformModifierEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(TransformEntity, LogicEntityBase, EntityLogic, )
KM_CLASS(LocatorEntity, SpatialEntity, EntityLogic, )

namespace
{

constexpr uint32_t kOut = fieldNameHash("Out");
constexpr uint32_t kTransform = fieldNameHash("Transform");
constexpr uint32_t kBlueprintTransform = fieldNameHash("BlueprintTransform");
constexpr uint32_t kDynamicTransform = fieldNameHash("DynamicTransform");

Vec3 lerpRow(const Vec3& a, const Vec3& b, float t)
{
    return {a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t,
            a.w * (1.0f - t) + b.w * t};
}

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

const Vec3& rowOf(const LinearTransform& t, int32_t index)
{
    switch (index)
    {
    case 0:
        return t.right;
    case 1:
        return t.up;
    case 2:
        return t.forward;
    default:
        return t.trans;
    }
}

Vec3 negated(const Vec3& v, bool negate)
{
    return negate ? Vec3{-v.x, -v.y, -v.z, -v.w} : v;
}

} // namespace

LinearTransform& TransformHubEntityData::in(uint32_t i)
{
    LinearTransform* fields[kInputs] = {&m_in1, &m_in2, &m_in3, &m_in4,
                                        &m_in5, &m_in6, &m_in7, &m_in8};
    return *fields[i < kInputs ? i : 0];
}

LinearTransform blendTransforms(const LinearTransform& a, const LinearTransform& b, float t,
                                bool blendRotation, bool blendTranslation)
{
    const Quat qa = Quat::fromMatrix(a);
    LinearTransform out = quatToRows(blendRotation ? quatSlerp(qa, Quat::fromMatrix(b), t) : qa);
    out.trans = blendTranslation ? lerpRow(a.trans, b.trans, t) : a.trans;
    return out;
}

// ---- TransformHubEntity

TransformHubEntity::TransformHubEntity(const EntityCreationInfo& info, TransformHubEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(kOut, input(fieldNameHash("In1"), data->m_in1), false);
}

void TransformHubEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    for (uint32_t i = 0; i < TransformHubEntityData::kInputs; ++i)
        if (id == indexedNameHash("In", int32_t(i + 1)))
        {
            writeOutput(m_out, input(id, data()->in(i)));
            return;
        }
}

// ---- TransformMultiplierEntity

TransformMultiplierEntity::TransformMultiplierEntity(const EntityCreationInfo& info,
                                                     TransformMultiplierEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(kOut, product(), false);
}

LinearTransform TransformMultiplierEntity::product() const
{
    const LinearTransform& a = input(fieldNameHash("In1"), data()->m_in1);
    const LinearTransform& b = input(fieldNameHash("In2"), data()->m_in2);
    LinearTransform out = multiplyTransforms(a, b);
    if (hasWorldTransformMarker(a) || hasWorldTransformMarker(b))
        setWorldTransformMarker(out);
    return out;
}

void TransformMultiplierEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    writeOutput(m_out, product());
}

// ---- TransformBlendEntity

TransformBlendEntity::TransformBlendEntity(const EntityCreationInfo& info,
                                           TransformBlendEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(kOut, LinearTransform::identity(), false);
    m_outBlendValue = createOutput(fieldNameHash("OutBlendValue"), 0.0f, false);
}

void TransformBlendEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    const float x = input(fieldNameHash("BlendValue"), data()->m_blendValue);
    const float y = input(fieldNameHash("BlendValue2"), data()->m_blendValue2);
    const LinearTransform& a = input(fieldNameHash("In1"), data()->m_in1);
    const LinearTransform& b = input(fieldNameHash("In2"), data()->m_in2);
    const bool rotation = input(fieldNameHash("BlendRotation"), data()->m_blendRotation);
    const bool translation = input(fieldNameHash("BlendTranslation"), data()->m_blendTranslation);
    const bool secondConnected = isConnected(fieldNameHash("BlendValue2"));
    if (!secondConnected && y < kThreshold)
    {
        writeOutput(m_out, blendTransforms(a, b, clamp01(x), rotation, translation));
        writeOutput(m_outBlendValue, x);
    }
    else if (x < kThreshold && y < kThreshold)
        writeOutput(m_outBlendValue, 0.0f);
    else if (x < kThreshold)
    {
        writeOutput(m_out, b);
        writeOutput(m_outBlendValue, y);
    }
    else if (y >= kThreshold)
    {
        const float sum = x + y;
        writeOutput(m_out, blendTransforms(a, b, clamp01(y / sum), rotation, translation));
        writeOutput(m_outBlendValue, sum);
    }
    else
    {
        writeOutput(m_out, a);
        writeOutput(m_outBlendValue, x);
    }
}

// ---- Splitters and the modifier

TransformSplitterEntity::TransformSplitterEntity(const EntityCreationInfo& info,
                                                 TransformSplitterEntityData* data)
    : LogicEntity(info, data)
{
    const LinearTransform& t = input(kTransform, data->m_transform);
    const char* names[4] = {"Left", "Up", "Forward", "Trans"};
    for (int32_t i = 0; i < 4; ++i)
        m_rows[i] = createOutput(fieldNameHash(names[i]), rowOf(t, i), false);
}

void TransformSplitterEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    const LinearTransform t = input(kTransform, data()->m_transform);
    for (int32_t i = 0; i < 4; ++i)
        writeOutput(m_rows[i], rowOf(t, i));
}

VecSplitterEntity::VecSplitterEntity(const EntityCreationInfo& info, VecSplitterEntityData* data)
    : LogicEntity(info, data)
{
    const Vec4 v = current();
    const float lanes[4] = {v.x, v.y, v.z, v.w};
    const char* names[4] = {"X", "Y", "Z", "W"};
    for (int32_t i = 0; i < 4; ++i)
        m_lanes[i] = createOutput(fieldNameHash(names[i]), lanes[i], false);
}

Vec4 VecSplitterEntity::current() const
{
    if (isConnected(fieldNameHash("Vec3")))
    {
        const Vec3& v = input(fieldNameHash("Vec3"), data()->m_vec3);
        return Vec4{v.x, v.y, v.z, 0.0f};
    }
    return input(fieldNameHash("Vec4"), data()->m_vec4);
}

void VecSplitterEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    const Vec4 v = current();
    const float lanes[4] = {v.x, v.y, v.z, v.w};
    for (int32_t i = 0; i < 4; ++i)
        writeOutput(m_lanes[i], lanes[i]);
}

TransformModifierEntity::TransformModifierEntity(const EntityCreationInfo& info,
                                                 TransformModifierEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(kOut, modified(), false);
}

LinearTransform TransformModifierEntity::modified() const
{
    const LinearTransform t = input(fieldNameHash("In"), data()->m_in);
    LinearTransform out;
    out.right = negated(rowOf(t, data()->m_left), data()->m_invertLeft);
    out.up = negated(rowOf(t, data()->m_up), data()->m_invertUp);
    out.forward = negated(rowOf(t, data()->m_forward), data()->m_invertForward);
    out.trans = t.trans;
    return out;
}

void TransformModifierEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    (void)event;
    writeOutput(m_out, modified());
}

TransformEntity::TransformEntity(const EntityCreationInfo& info, TransformEntityData* data)
    : LogicEntity(info, data)
{
    m_out = createOutput(fieldNameHash("Transform"), data->m_defaultTransform, true);
}

// ---- LocatorEntity

LocatorEntity::LocatorEntity(const EntityCreationInfo& info, LocatorEntityData* data)
    : TypedEntity(info, data)
{
    if (info.transform)
        std::memcpy(static_cast<void*>(&m_transform), info.transform, sizeof(LinearTransform));
    else if (m_bus)
        computeRelativeTransform(data, &m_transform, m_bus);
    else
        m_transform = data->m_transform;
    setWorldTransformMarker(m_transform);
    m_out = readProperty(m_data, int32_t(kDynamicTransform), &m_transform,
                         typeInfoOf<LinearTransform>(), true, false);
}

void LocatorEntity::recompute()
{
    if (!m_bus)
        return;
    computeRelativeTransform(static_cast<SpatialEntityData*>(m_data), &m_transform, m_bus);
    writeProperty(m_out, &m_transform, uint32_t(sizeof(LinearTransform)));
}

void LocatorEntity::onPropertyChanged(const PropertyChangeEvent* event)
{
    const uint32_t id = uint32_t(event->userData);
    if (id == kTransform || id == kBlueprintTransform)
        recompute();
}

void LocatorEntity::onEvent(EntityEvent& event)
{
    (void)event;
    recompute();
}

LinearTransform* LocatorEntity::computeTransform(LinearTransform* out)
{
    std::memcpy(static_cast<void*>(out), &m_transform, sizeof(LinearTransform));
    return out;
}

void LocatorEntity::setTransform(const LinearTransform& transform)
{
    m_transform = transform;
    setWorldTransformMarker(m_transform);
    writeProperty(m_out, &m_transform, uint32_t(sizeof(LinearTransform)));
}

} // namespace km
