// The geometry of the character's pose shapes; see the header.
#include "Engine/Physics/Character/CharacterPoseShapes.h"

#include <cmath>
#include <mutex>

namespace km
{

namespace
{

constexpr float kPi = 3.14159265358979f;

struct PencilGeometry
{
    std::once_flag once;
    Vec4 points[kPencilPointCount];
};

PencilGeometry g_pencils[CharacterPoseTypeCount];

void buildPencil(Vec4* points, int32_t poseType, const CharacterPoseData& pose, float r,
                 float maxAscendAngleDegrees)
{
    const float s = pose.m_stepHeight;
    float h = pose.m_height;
    // A prone pencil never gets flatter than its own width.
    if (poseType == CharacterPoseType_Prone && 2.0f * r >= h)
        h = 2.05f * r;
    const float a = maxAscendAngleDegrees * kPi / 180.0f;
    int32_t n = 0;
    points[n++] = Vec4{0.0f, h, 0.0f, 0.0f};
    for (int32_t i = 0; i < 8; ++i)
    {
        const float b = float(i) * kPi / 4.0f;
        points[n++] = Vec4{-r * std::sin(b), h - r * std::tan(a), r * std::cos(b), 0.0f};
        points[n++] = Vec4{-r * std::sin(b), s, r * std::cos(b), 0.0f};
    }
    points[n++] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
}

} // namespace

void capsuleEndPoints(float radius, float height, Vec4& a, Vec4& b)
{
    a = Vec4{0.0f, radius, 0.0f, 0.0f};
    const float top = height - radius;
    b = Vec4{0.0f, top > radius + 0.001f ? top : radius + 0.001f, 0.0f, 0.0f};
}

void capsuleCollisionSpheres(const Vec4& a, float radius, Vec4 out[kCapsuleSphereCount])
{
    out[0] = Vec4{a.x, a.y - radius, a.z, 0.01f};
    for (int32_t i = 0; i < 6; ++i)
    {
        const float angle = float(i) * kPi / 3.0f;
        out[1 + i] =
            Vec4{a.x + radius * std::cos(angle), a.y, a.z + radius * std::sin(angle), 0.01f};
    }
}

const Vec4* pencilPoints(int32_t poseType, const CharacterPoseData& pose, float physicalRadius,
                         float maxAscendAngleDegrees)
{
    if (poseType < 0 || poseType >= CharacterPoseTypeCount)
        return nullptr;
    PencilGeometry& pencil = g_pencils[poseType];
    std::call_once(
        pencil.once,
        [&] { buildPencil(pencil.points, poseType, pose, physicalRadius, maxAscendAngleDegrees); });
    return pencil.points;
}

} // namespace km
