// The view frustum of a camera or light and the culling tests against it. Six world-space
// planes with outward normals (0 far, 1 near, 2 right, 3 left, 4 top, 5 bottom); a point is
// inside when n.p + w <= 0 for all six (on a plane counts as inside). Corners, centre, radius
// and bounds are cached and recomputed only when the stale flag is set by a plane change.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <cstdint>

namespace km
{

// Classification codes.
enum : uint32_t
{
    FrustumIntersecting = 0,
    FrustumInside = 1,
    FrustumOutside = 2,
};

// Corner numbers per face: bottom, top, left, right, near, far.
extern const uint8_t frustumFaceCorners[6][4];

// Corner i: bit 2 right (else left), bit 1 top (else bottom), bit 0 far (else near).
void computeFrustumCorners(const Plane planes[6], Vec3 corners[8]);

class Frustum
{
public:
    void setFromProjection(const LinearTransform& camera, const Mat4& projection);
    void setPerspective(float fovY, float aspect, float nearZ, float farZ,
                        const LinearTransform& camera, bool rightHanded);
    void setOrthographic(float width, float height, float nearZ, float farZ,
                         const LinearTransform& camera, bool rightHanded);
    void setPlanes(const Plane viewPlanes[6], const LinearTransform& camera);
    // Moves the stored planes by the stored transform and marks the cache stale.
    void transformPlanes();
    void updateBounds();

    const AxisAlignedBox& getBounds();
    const Plane& plane(int i) const { return m_planes[i]; }
    const Plane* planes() const { return m_planes; }
    const Vec3* corners() const { return m_corners; }
    const Vec3& centre() const { return m_centre; }
    float radius() const { return m_radius; }
    float radiusSquared() const { return m_radiusSquared; }
    const LinearTransform& transform() const { return m_transform; }
    bool isRightHanded() const { return m_rightHanded != 0; }
    bool isStale() const { return m_stale != 0; }

    // Conservative: may report a box near an edge or corner as visible.
    bool intersectsBox(const AxisAlignedBox& box);
    uint32_t classifyBox(const AxisAlignedBox& box) const;
    uint32_t classifyTransformedBox(const AxisAlignedBox& localBox,
                                    const LinearTransform& transform) const;
    bool isTransformedBoxVisible(const AxisAlignedBox& localBox,
                                 const LinearTransform& transform) const;

private:
    LinearTransform m_transform;
    AxisAlignedBox m_bounds;
    Vec3 m_corners[8];
    Vec3 m_centre;
    Plane m_planes[6];
    float m_radius = 0.0f;
    float m_radiusSquared = 0.0f;
    uint8_t m_rightHanded = 0;
    uint8_t m_stale = 1;
};

// Eight planes as four-lane structures of arrays: vectors 0-3 are all x, y, z, w of planes
// 0-3; vectors 4-7 of the second group (planes 4, 5, 4, 5 when built from six).
struct alignas(16) FrustumPlanesSoA
{
    float v[8][4];

    static FrustumPlanesSoA fromPlanes(const Plane planes[6]);
    static FrustumPlanesSoA fromFrustum(const Frustum& frustum);
    uint32_t classifyBox(const AxisAlignedBox& box) const;
    uint32_t classifyTransformedBox(const AxisAlignedBox& localBox,
                                    const LinearTransform& transform) const;
    bool isTransformedBoxVisible(const AxisAlignedBox& localBox,
                                 const LinearTransform& transform) const;
};
static_assert(sizeof(FrustumPlanesSoA) == 128);

} // namespace km
