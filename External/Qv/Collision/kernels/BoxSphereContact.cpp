// Box-sphere contact: projections, clamps and residuals per axis, then the outside normal or the
// face of least penetration.
#include "External/Qv/Collision/kernels/BoxSphereContact.h"

#include "External/Qv/Collision/kernels/PointPairContacts.h"

#include <cstring>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

int32_t BoxSphereContact(ContactOutput* out, const Vector3* center, const Vector3* axisX,
                         const Vector3* axisY, const Vector3* axisZ, const VecFloat* halfX,
                         const VecFloat* halfY, const VecFloat* halfZ, const VecFloat* boxRadius,
                         const Vector3* sphereCenter, const VecFloat* sphereRadius,
                         const VecFloat* tolerance, const VecFloat* minDistanceSquared)
{
    const __m128 axes[3] = {axisX->v, axisY->v, axisZ->v};
    const __m128 halves[3] = {halfX->v, halfY->v, halfZ->v};
    const __m128 offset = _mm_sub_ps(center->v, sphereCenter->v);
    __m128 k[3], clamped[3], residual[3];
    for (int i = 0; i < 3; ++i)
    {
        k[i] = vpu::Dot3(offset, axes[i]);
        const __m128 negativeHalf = _mm_xor_ps(halves[i], _mm_set1_ps(-0.0f));
        clamped[i] = _mm_min_ps(halves[i], _mm_max_ps(negativeHalf, k[i]));
        residual[i] = _mm_sub_ps(k[i], clamped[i]);
    }
    const __m128 s = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(residual[1], residual[1]), _mm_mul_ps(residual[0], residual[0])),
        _mm_mul_ps(residual[2], residual[2]));
    const __m128 reach = _mm_add_ps(_mm_add_ps(boxRadius->v, tolerance->v), sphereRadius->v);
    const float s0 = _mm_cvtss_f32(s);
    if (double(_mm_cvtss_f32(_mm_mul_ps(reach, reach))) < double(s0))
        return 1;

    Vector3 n, boxPoint;
    if (double(s0) > double(minDistanceSquared->Get()))
    {
        const __m128 direction = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(residual[1], axes[1]), _mm_mul_ps(residual[0], axes[0])),
            _mm_mul_ps(residual[2], axes[2]));
        n.v = _mm_mul_ps(direction, vpu::ReciprocalSqrtRefined(s));
        boxPoint.v = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(center->v, _mm_mul_ps(clamped[0], axes[0])),
                                           _mm_mul_ps(clamped[1], axes[1])),
                                _mm_mul_ps(clamped[2], axes[2]));
    }
    else
    {
        float depth[3];
        for (int i = 0; i < 3; ++i)
            depth[i] = _mm_cvtss_f32(_mm_sub_ps(halves[i], vpu::Abs(clamped[i])));
        int face = 2;
        if (depth[0] < depth[1] && depth[0] < depth[2])
            face = 0;
        else if (depth[1] < depth[2])
            face = 1;
        // The sign bit of the projection chooses the side: +0 takes the positive axis.
        const float kFace = _mm_cvtss_f32(k[face]);
        uint32_t bits;
        std::memcpy(&bits, &kFace, sizeof bits);
        n.v = (bits >> 31) ? _mm_xor_ps(axes[face], _mm_set1_ps(-0.0f)) : axes[face];
        boxPoint.v = _mm_sub_ps(center->v, _mm_mul_ps(halves[face], n.v));
        for (int i = 0; i < 3; ++i)
            if (i != face)
                boxPoint.v = _mm_sub_ps(boxPoint.v, _mm_mul_ps(clamped[i], axes[i]));
    }
    (void)OfferContactPairs(out, &n, boxRadius, sphereRadius, &boxPoint, sphereCenter, 1);
    return 1;
}

} // namespace zw::collision
