// Offering contact sets to the contact output, and contacts from closest-point pairs.
#include "External/Qv/Collision/kernels/PointPairContacts.h"

#include <cmath>

namespace zw::collision
{

namespace vpu = zw::math::vpu;

bool IsFinite3(const Vector4* v)
{
    // x - x is 0 for a finite lane and NaN for an infinite or NaN one.
    const __m128 d = _mm_sub_ps(v->v, v->v);
    return (_mm_movemask_ps(_mm_cmpeq_ps(d, _mm_setzero_ps())) & 0x7) == 0x7;
}

ContactOffer OfferContactPairs(ContactOutput* out, const Vector3* n, const VecFloat* radiusA,
                               const VecFloat* radiusB, const Vector3* coreA, const Vector3* coreB,
                               uint32_t count)
{
    constexpr uint32_t MaxPairs = 4;
    if (count > MaxPairs)
        count = MaxPairs;
    Vector3 pointsA[MaxPairs], pointsB[MaxPairs];
    bool finite = IsFinite3(n);
    for (uint32_t i = 0; i < count; ++i)
    {
        pointsA[i].v = _mm_sub_ps(coreA[i].v, _mm_mul_ps(n->v, radiusA->v));
        pointsB[i].v = _mm_add_ps(coreB[i].v, _mm_mul_ps(n->v, radiusB->v));
        finite = finite && IsFinite3(&pointsA[i]) && IsFinite3(&pointsB[i]);
    }
    if (!finite)
        return ContactOffer::NotFinite;
    if (out->SetNormal(n) == 0)
        return ContactOffer::Refused;
    for (uint32_t i = 0; i < count; ++i)
        out->AddContact(n, &pointsA[i], &pointsB[i]);
    return ContactOffer::Added;
}

void AddContactsFromPointPairs(ContactOutput* out, const Vector3* normal, const VecFloat* distance,
                               const VecFloat* minDistanceSquared, const VecFloat* maxDistance,
                               const VecFloat* radiusA, const VecFloat* radiusB,
                               const Vector3* pointsA, const Vector3* pointsB, uint32_t count)
{
    if (count == 0)
        return;
    Vector3 n = *normal;
    float d = distance->Get();
    if (count <= 2)
    {
        __m128 e = _mm_sub_ps(pointsA[0].v, pointsB[0].v);
        float g = _mm_cvtss_f32(vpu::Dot3(e, n.v));
        if (count == 2)
        {
            const __m128 e1 = _mm_sub_ps(pointsA[1].v, pointsB[1].v);
            const float g1 = _mm_cvtss_f32(vpu::Dot3(e1, n.v));
            if (g1 < g)
            {
                e = e1;
                g = g1;
            }
        }
        if (double(g) > 0.0)
        {
            d = g;
            const __m128 lengthSquared = vpu::Dot3(e, e);
            if (_mm_cvtss_f32(lengthSquared) > minDistanceSquared->Get())
            {
                const __m128 length = vpu::Sqrt(lengthSquared);
                if (g < _mm_cvtss_f32(length))
                {
                    n.v = _mm_mul_ps(e, vpu::ReciprocalRefined(length));
                    d = _mm_cvtss_f32(length);
                }
            }
        }
    }
    if (double(d) > double(maxDistance->Get()) || std::isnan(d))
        return;
    for (uint32_t first = 0; first < count; first += 4)
    {
        const uint32_t batch = count - first < 4 ? count - first : 4;
        if (first == 0)
        {
            if (OfferContactPairs(out, &n, radiusA, radiusB, pointsA, pointsB, batch) !=
                ContactOffer::Added)
                return;
            continue;
        }
        // Later pairs share the accepted normal; a non-finite one is skipped on its own.
        for (uint32_t i = first; i < first + batch; ++i)
        {
            Vector3 a(_mm_sub_ps(pointsA[i].v, _mm_mul_ps(n.v, radiusA->v)));
            Vector3 b(_mm_add_ps(pointsB[i].v, _mm_mul_ps(n.v, radiusB->v)));
            if (IsFinite3(&a) && IsFinite3(&b))
                out->AddContact(&n, &a, &b);
        }
    }
}

} // namespace zw::collision
