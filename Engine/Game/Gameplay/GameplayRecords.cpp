#include "Engine/Game/Gameplay/GameplayRecords.h"

#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Entity/MaterialGrid.h"

#include <cmath>

namespace km
{

namespace
{
constexpr uint32_t kIndexBits = 15;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;

// A rotation about Y given by its half angle, sin and cos taken in double precision.
Quat quarterTurnY(double halfAngle)
{
    return {0.0f, float(std::sin(halfAngle)), 0.0f, float(std::cos(halfAngle))};
}
} // namespace

// ---- ImpactRecord
// --------------------------------------------------------------------------------

void ImpactRecord::set(float timeStamp, uint32_t indexA, uint32_t indexB, const Vec3& position,
                       const Vec3& direction, float magnitude)
{
    m_timeStamp = timeStamp;
    m_indexA = indexA;
    m_indexB = indexB;
    m_position = position;
    m_direction = direction;
    m_magnitude = magnitude;
    m_valid = true;
}

void ImpactRecord::write(BitStreamWriter& writer, const Vec3& reference, float now)
{
    if (m_valid && now > float(double(m_timeStamp) + double(kImpactValidSeconds)))
        m_valid = false;
    writer.writeBool(m_valid);
    if (!m_valid)
        return;
    writer.writeQuantisedPosition(m_position, reference, 3);
    writer.writeUnitVector(m_direction, 6);
    writer.writeBitsFast(m_indexA & kIndexMask, kIndexBits);
    writer.writeBitsFast(m_indexB & kIndexMask, kIndexBits);
    float magnitude = std::fabs(m_magnitude);
    magnitude = magnitude < kImpactMinMagnitude   ? kImpactMinMagnitude
                : magnitude > kImpactMaxMagnitude ? kImpactMaxMagnitude
                                                  : magnitude;
    // NaN compares false both ways and would pass the clamp above.
    if (magnitude != magnitude)
        magnitude = kImpactMinMagnitude;
    writer.writeClampedUnitFloat(magnitude, 4, kImpactMaxMagnitude);
}

void ImpactRecord::read(BitStreamReader& reader, const Vec3& reference)
{
    m_valid = reader.readBool();
    if (!m_valid)
        return;
    m_position = reader.readQuantisedPosition(reference, 3);
    m_direction = reader.readUnitVector(6);
    m_indexA = reader.readBits(kIndexBits);
    m_indexB = reader.readBits(kIndexBits);
    m_magnitude = reader.readScaledFloat(4, kImpactMaxMagnitude);
}

void ImpactRecord::resolve(const MaterialGridData& table, ResolvedImpact& out) const
{
    out.m_entryA = IndexedTable::getOrDefault(table, m_indexA);
    out.m_entryB = IndexedTable::getOrDefault(table, m_indexB);
    out.m_position = m_position;
    out.m_direction = m_direction;
    out.m_magnitude = m_magnitude;
}

// ---- EntityQueryInfo
// -----------------------------------------------------------------------------

EntityQueryInfo::EntityQueryInfo(int32_t kind, const Vec3& position, float amount,
                                 const Vec3& direction, void* object, int32_t id, uint32_t,
                                 uint8_t flagA, uint8_t flagB)
    : m_position(position), m_direction(direction), m_amount(amount), m_kind(kind), m_id(id),
      m_flagA(flagA), m_flagB(flagB), m_object(object)
{
}

// ---- WarpAnimationPose
// ---------------------------------------------------------------------------

void transformToWarpChannel(const LinearTransform& transform, int32_t index,
                            WarpAnimationPose& pose)
{
    const QuatTransform split = QuatTransform::fromLinearTransform(transform, true);
    const Vec4 translation = split.getTransAndScale();
    pose.m_positions[index] = {translation.x, translation.y, translation.z, 0.0f};
    pose.m_rotations[index] = quatHamilton(split.getRotation(), quarterTurnY(-M_PI / 4.0));
}

void setWarpPoseFromTransforms(const LinearTransform* transforms, uint32_t count,
                               WarpAnimationPose* pose)
{
    if (pose == nullptr)
        return;
    const uint32_t taken = count < uint32_t(kWarpChannelCount) ? count : kWarpChannelCount;
    pose->m_count = int32_t(taken);
    pose->m_valid = 1;
    for (uint32_t i = 0; i < taken; ++i)
        transformToWarpChannel(transforms[i], int32_t(i), *pose);
}

LinearTransform& warpChannelToTransform(LinearTransform& out, const WarpAnimationPose& pose)
{
    const int32_t channel =
        pose.m_current >= 0 && pose.m_current < kWarpChannelCount ? pose.m_current : 0;
    const Quat r = quatHamilton(pose.m_rotations[channel], quarterTurnY(M_PI / 4.0));
    out = quatToRows(r);
    const Vec3& p = pose.m_positions[channel];
    out.trans = {p.x, p.y, p.z, 1.0f};
    return out;
}

} // namespace km
