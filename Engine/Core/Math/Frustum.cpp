// Frustum builders, cached corners and bounds, and the SIMD box classification. The
// classification is straight-line code: eight corners against four planes per operation, the
// result reduced from lane masks with ORs, so the repeated planes 4 and 5 change nothing.
#include "Engine/Core/Math/Frustum.h"

#include "Engine/Core/Math/Geometry.h"
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Math/Transform.h"
#include "Engine/Core/Math/VecOps.h"

#include <cmath>

namespace km
{

const uint8_t frustumFaceCorners[6][4] = {{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1},
                                          {4, 5, 7, 6}, {0, 4, 6, 2}, {7, 5, 1, 3}};

namespace
{

enum
{
    PlaneFar,
    PlaneNear,
    PlaneRight,
    PlaneLeft,
    PlaneTop,
    PlaneBottom
};

Plane normalisedPlane(float x, float y, float z, float w)
{
    const float len = float(std::sqrt(double(y) * y + double(x) * x + double(z) * z));
    return {x / len, y / len, z / len, w / len};
}

// Corner k of the box transformed to world space (or not, with a null transform).
void boxCorners(const AxisAlignedBox& box, const LinearTransform* t, Vec128 out[8])
{
    const Vec128 lo = vecLoad(box.min), hi = vecLoad(box.max);
    for (uint32_t k = 0; k < 8; ++k)
    {
        const Vec128 c =
            vecSelect(lo, hi, vecLaneMask((k & 4) != 0, (k & 2) != 0, (k & 1) != 0, false));
        if (t)
            out[k] = vecLoad(transformPoint(toVec3(c), *t));
        else
            out[k] = c;
    }
}

uint32_t classifyCorners(const FrustumPlanesSoA& p, const Vec128 corners[8])
{
    Vec128 allOut0 = vecSplatBits(0xFFFFFFFFu), allOut1 = allOut0;
    Vec128 anyOut = vecZero();
    const Vec128 x0 = vecLoad(p.v[0]), y0 = vecLoad(p.v[1]), z0 = vecLoad(p.v[2]),
                 w0 = vecLoad(p.v[3]);
    const Vec128 x1 = vecLoad(p.v[4]), y1 = vecLoad(p.v[5]), z1 = vecLoad(p.v[6]),
                 w1 = vecLoad(p.v[7]);
    for (int k = 0; k < 8; ++k)
    {
        const Vec128 cx = vecSplatX(corners[k]), cy = vecSplatY(corners[k]),
                     cz = vecSplatZ(corners[k]);
        const Vec128 d0 = vecAdd(
            vecAdd(vecAdd(vecMultiply(x0, cx), vecMultiply(y0, cy)), vecMultiply(z0, cz)), w0);
        const Vec128 d1 = vecAdd(
            vecAdd(vecAdd(vecMultiply(x1, cx), vecMultiply(y1, cy)), vecMultiply(z1, cz)), w1);
        const Vec128 out0 = vecGreater(d0, vecZero()), out1 = vecGreater(d1, vecZero());
        allOut0 = vecAnd(allOut0, out0);
        allOut1 = vecAnd(allOut1, out1);
        anyOut = vecOr(anyOut, vecOr(out0, out1));
    }
    const uint32_t someAllOut = vecGetXBits(vecAnyBits(vecOr(allOut0, allOut1)));
    const uint32_t someOut = vecGetXBits(vecAnyBits(anyOut));
    return someAllOut ? FrustumOutside : (someOut ? FrustumIntersecting : FrustumInside);
}

} // namespace

void computeFrustumCorners(const Plane planes[6], Vec3 corners[8])
{
    for (uint32_t i = 0; i < 8; ++i)
    {
        const Plane& n1 = planes[(i & 4) ? PlaneRight : PlaneLeft];
        const Plane& n2 = planes[(i & 2) ? PlaneTop : PlaneBottom];
        const Plane& n3 = planes[(i & 1) ? PlaneFar : PlaneNear];
        threePlaneIntersection(corners[i], n1, n2, n3);
    }
}

void Frustum::setFromProjection(const LinearTransform& camera, const Mat4& m)
{
    m_rightHanded = 1;
    m_transform = camera;
    const float c1[4] = {m.m11, m.m21, m.m31, m.m41};
    const float c2[4] = {m.m12, m.m22, m.m32, m.m42};
    const float c3[4] = {m.m13, m.m23, m.m33, m.m43};
    const float c4[4] = {m.m14, m.m24, m.m34, m.m44};
    float p[6][4];
    for (int i = 0; i < 4; ++i)
    {
        p[PlaneFar][i] = c3[i] - c4[i];
        p[PlaneNear][i] = -c3[i];
        p[PlaneRight][i] = c1[i] - c4[i];
        p[PlaneLeft][i] = -(c4[i] + c1[i]);
        p[PlaneTop][i] = c2[i] - c4[i];
        p[PlaneBottom][i] = -(c4[i] + c2[i]);
    }
    for (int k = 0; k < 6; ++k)
        m_planes[k] = normalisedPlane(p[k][0], p[k][1], p[k][2], p[k][3]);
    transformPlanes();
}

void Frustum::setPerspective(float fovY, float aspect, float nearZ, float farZ,
                             const LinearTransform& camera, bool rightHanded)
{
    m_rightHanded = rightHanded ? 1 : 0;
    const float ty = mathTan(fovY * 0.5f);
    const float tx = aspect * ty;
    const float lx = float(std::sqrt(1.0 + double(tx) * tx));
    const float ly = float(std::sqrt(1.0 + double(ty) * ty));
    const float zx = rightHanded ? tx : -tx;
    const float zy = rightHanded ? ty : -ty;
    const float nz = rightHanded ? 1.0f : -1.0f;
    m_planes[PlaneNear] = {0.0f, 0.0f, nz, nearZ};
    m_planes[PlaneFar] = {0.0f, 0.0f, -nz, -farZ};
    m_planes[PlaneLeft] = {-1.0f / lx, 0.0f, zx / lx, 0.0f};
    m_planes[PlaneRight] = {1.0f / lx, 0.0f, zx / lx, 0.0f};
    m_planes[PlaneTop] = {0.0f, 1.0f / ly, zy / ly, 0.0f};
    m_planes[PlaneBottom] = {0.0f, -1.0f / ly, zy / ly, 0.0f};
    m_transform = camera;
    transformPlanes();
}

void Frustum::setOrthographic(float width, float height, float nearZ, float farZ,
                              const LinearTransform& camera, bool rightHanded)
{
    m_rightHanded = rightHanded ? 1 : 0;
    m_planes[PlaneLeft] = {-1.0f, 0.0f, 0.0f, -width * 0.5f};
    m_planes[PlaneRight] = {1.0f, 0.0f, 0.0f, -width * 0.5f};
    m_planes[PlaneBottom] = {0.0f, -1.0f, 0.0f, -height * 0.5f};
    m_planes[PlaneTop] = {0.0f, 1.0f, 0.0f, -height * 0.5f};
    const float nz = rightHanded ? 1.0f : -1.0f;
    m_planes[PlaneNear] = {0.0f, 0.0f, nz, nearZ};
    m_planes[PlaneFar] = {0.0f, 0.0f, -nz, -farZ};
    m_transform = camera;
    transformPlanes();
}

void Frustum::setPlanes(const Plane viewPlanes[6], const LinearTransform& camera)
{
    for (int i = 0; i < 6; ++i)
        m_planes[i] = viewPlanes[i];
    m_transform = camera;
    transformPlanes();
}

void Frustum::transformPlanes()
{
    for (Plane& p : m_planes)
        p = transformPlane(p, m_transform);
    m_stale = 1;
}

void Frustum::updateBounds()
{
    computeFrustumCorners(m_planes, m_corners);
    Vec128 sum = vecLoad(m_corners[0]);
    for (int i = 1; i < 8; ++i)
        sum = vecAdd(sum, vecLoad(m_corners[i]));
    const Vec128 centre = vecScale(sum, 0.125f);
    vecStore(m_centre, centre);
    float r2 = 0.0f;
    m_bounds.setEmpty();
    for (int i = 0; i < 8; ++i)
    {
        const float d2 = vecGetX(vecDistanceSquared3(vecLoad(m_corners[i]), centre));
        if (d2 > r2)
            r2 = d2;
        m_bounds.expand(m_corners[i]);
    }
    m_radiusSquared = r2;
    m_radius = float(std::sqrt(double(r2)));
    m_stale = 0;
}

const AxisAlignedBox& Frustum::getBounds()
{
    if (m_stale)
        updateBounds();
    return m_bounds;
}

bool Frustum::intersectsBox(const AxisAlignedBox& box)
{
    const AxisAlignedBox& b = getBounds();
    const Vec128 sep = vecMax(vecSubtract(vecLoad(b.min), vecLoad(box.max)),
                              vecSubtract(vecLoad(box.min), vecLoad(b.max)));
    if ((vecMoveMask(vecLess(sep, vecZero())) & 7) != 7)
        return false;
    const Vec128 lo = vecLoad(box.min), hi = vecLoad(box.max);
    float worst = -kEmptyBoxMax;
    for (const Plane& p : m_planes)
    {
        const Vec128 n = vecLoad(p);
        const Vec128 corner = vecWithW1(vecSelect(lo, hi, vecLess(n, vecZero())));
        const float d = vecGetX(vecDot4(n, corner));
        if (d > worst)
            worst = d;
    }
    return worst <= 0.0f;
}

uint32_t Frustum::classifyBox(const AxisAlignedBox& box) const
{
    return FrustumPlanesSoA::fromFrustum(*this).classifyBox(box);
}

uint32_t Frustum::classifyTransformedBox(const AxisAlignedBox& localBox,
                                         const LinearTransform& transform) const
{
    return FrustumPlanesSoA::fromFrustum(*this).classifyTransformedBox(localBox, transform);
}

bool Frustum::isTransformedBoxVisible(const AxisAlignedBox& localBox,
                                      const LinearTransform& transform) const
{
    return classifyTransformedBox(localBox, transform) != FrustumOutside;
}

FrustumPlanesSoA FrustumPlanesSoA::fromPlanes(const Plane planes[6])
{
    FrustumPlanesSoA s;
    const int order[8] = {0, 1, 2, 3, 4, 5, 4, 5};
    for (int g = 0; g < 2; ++g)
        for (int lane = 0; lane < 4; ++lane)
        {
            const Plane& p = planes[order[g * 4 + lane]];
            s.v[g * 4 + 0][lane] = p.x;
            s.v[g * 4 + 1][lane] = p.y;
            s.v[g * 4 + 2][lane] = p.z;
            s.v[g * 4 + 3][lane] = p.w;
        }
    return s;
}

FrustumPlanesSoA FrustumPlanesSoA::fromFrustum(const Frustum& frustum)
{
    return fromPlanes(frustum.planes());
}

uint32_t FrustumPlanesSoA::classifyBox(const AxisAlignedBox& box) const
{
    Vec128 corners[8];
    boxCorners(box, nullptr, corners);
    return classifyCorners(*this, corners);
}

uint32_t FrustumPlanesSoA::classifyTransformedBox(const AxisAlignedBox& localBox,
                                                  const LinearTransform& transform) const
{
    Vec128 corners[8];
    boxCorners(localBox, &transform, corners);
    return classifyCorners(*this, corners);
}

bool FrustumPlanesSoA::isTransformedBoxVisible(const AxisAlignedBox& localBox,
                                               const LinearTransform& transform) const
{
    return classifyTransformedBox(localBox, transform) != FrustumOutside;
}

} // namespace km
