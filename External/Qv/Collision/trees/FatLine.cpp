#include "External/Qv/Collision/trees/FatLine.h"

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constexpr float RelativeEpsilon = 1.0e-6f;

void Store3(float* out, __m128 v)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    out[0] = lanes[0];
    out[1] = lanes[1];
    out[2] = lanes[2];
}

} // namespace

void FatLine::Init(const Vector3& start, const Vector3& end, const Vector4& padding,
                   const BoundingBox& box)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 g =
        Mul(Splat(RelativeEpsilon), Max(Max(Abs(box.m_min.v), Abs(box.m_max.v)), Abs(start.v)));
    const __m128 h = Mul(Sub(end.v, start.v), Splat(0.5f));
    const __m128 absH = Abs(h);
    // The lengthening per end: g - |h| on axes shorter than 2g, else 0.
    const __m128 grow = _mm_and_ps(_mm_cmplt_ps(absH, g), Sub(g, absH));
    const __m128 negative = _mm_cmplt_ps(h, zero);
    const __m128 extension =
        _mm_or_ps(_mm_andnot_ps(negative, grow), _mm_and_ps(negative, Sub(zero, grow)));

    const __m128 b = Sub(start.v, extension);
    const __m128 d = Sub(Add(end.v, extension), b);
    const __m128 inverse = ReciprocalRefined2(d);
    Store3(base, b);
    Store3(delta, d);
    Store3(inverseDelta, inverse);
    Store3(margin, Add(padding.v, grow));
    for (int axis = 0; axis < 3; ++axis)
        positive[axis] = inverseDelta[axis] > 0.0f ? 1u : 0u;
}

FatLine* FatLine::InitFattened(const Vector3& start, const Vector3& end, const VecFloat& fatness,
                               const BoundingBox& box)
{
    const __m128 padding =
        Add(Mul(Splat(RelativeEpsilon), Max(Abs(start.v), Abs(end.v))), fatness.v);
    Init(start, end, Vector4(padding), box);
    return this;
}

FatLine* FatLine::InitThin(const Vector3& start, const Vector3& end, const BoundingBox& box)
{
    return InitFattened(start, end, VecFloat(0.0f), box);
}

} // namespace zw::collision
