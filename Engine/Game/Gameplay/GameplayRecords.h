// Plain value records shared by the entity, vehicle, weapon and soldier code of both realms: the
// impact record a server replicates for a second after an impact, the query record handed to an
// entity's operations, and the warp animation pose with its conversions to and from transforms.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

class BitStreamReader;
class BitStreamWriter;
class MaterialContainerPair;
class MaterialGridData;

// The window, in seconds after set, during which an impact is still sent as valid.
constexpr float kImpactValidSeconds = 1.0f;
constexpr float kImpactMinMagnitude = 0.3125f;
constexpr float kImpactMaxMagnitude = 5.0f;

// What the reading side makes of an ImpactRecord: its two table positions resolved.
struct ResolvedImpact
{
    const MaterialContainerPair* m_entryA = nullptr;
    const MaterialContainerPair* m_entryB = nullptr;
    Vec3 m_position{};
    Vec3 m_direction{};
    Vec3 m_unused{};
    float m_magnitude = 0.0f;
};

struct ImpactRecord
{
    Vec3 m_position{};
    Vec3 m_direction{};
    // Positions in the reader's material table; only the low 15 bits travel.
    uint32_t m_indexA = 0;
    uint32_t m_indexB = 0;
    float m_magnitude = 0.0f;
    bool m_valid = false;
    float m_timeStamp = 0.0f;

    void set(float timeStamp, uint32_t indexA, uint32_t indexB, const Vec3& position,
             const Vec3& direction, float magnitude);
    // Clears the record once now is past the valid window, then writes the valid bit and, when
    // valid, the position against reference, the direction, both positions and the magnitude.
    void write(BitStreamWriter& writer, const Vec3& reference, float now);
    // The inverse of write; m_timeStamp keeps its value.
    void read(BitStreamReader& reader, const Vec3& reference);
    // Entries at the two positions of the material table (its default pair past the end).
    void resolve(const MaterialGridData& table, ResolvedImpact& out) const;
};

struct EntityQueryInfo
{
    EntityQueryInfo(int32_t kind, const Vec3& position, float amount, const Vec3& direction,
                    void* object, int32_t id, uint32_t ignored, uint8_t flagA, uint8_t flagB);

    Vec3 m_position;
    Vec3 m_direction;
    float m_amount;
    int32_t m_kind;
    int32_t m_id; // -1 for none
    uint8_t m_flagA;
    uint8_t m_flagB;
    void* m_object;
};

constexpr int32_t kWarpChannelCount = 5;

struct WarpAnimationPose
{
    Vec3 m_positions[kWarpChannelCount]{};
    Quat m_rotations[kWarpChannelCount]{};
    int32_t m_current = 0; // the channel warpChannelToTransform reads
    int32_t m_count = 0;
    uint8_t m_valid = 0;
};

// Channel index of pose from the transform: its translation, and its rotation turned by -90
// degrees about Y. index must be below kWarpChannelCount.
void transformToWarpChannel(const LinearTransform& transform, int32_t index,
                            WarpAnimationPose& pose);
// One channel per transform, in order; the count becomes the number given (at most five are
// taken) and the pose is marked valid. Nothing without a pose.
void setWarpPoseFromTransforms(const LinearTransform* transforms, uint32_t count,
                               WarpAnimationPose* pose);
// The transform of channel m_current: the quarter turn undone, translation w = 1.
LinearTransform& warpChannelToTransform(LinearTransform& out, const WarpAnimationPose& pose);

} // namespace km
