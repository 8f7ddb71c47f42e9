// The table-driven triangle-box contact; see TriangleBoxContact.h.
//
// The work happens in the box's frame (the box centred at the origin with its edges along x, y
// and z). Candidate axes carry a separation s along the unnormalised axis and its squared length
// L; scores s*|s|/L are compared by cross-multiplication, so no candidate is divided or rooted
// until the winner is normalised.
#include "External/Qv/Collision/kernels/TriangleBoxContact.h"

#include "External/Qv/Collision/kernels/BoxTriangleAxes.h"
#include "External/Qv/Collision/kernels/Float3.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"

#include <emmintrin.h>

#include <cmath>

namespace zw::collision
{

namespace vpu = zw::math::vpu;
using namespace detail;

namespace
{

struct Inputs
{
    V3 world[3]; // the triangle
    V3 p[3];     // the triangle in the box frame
    V3 c, a[3], h;
    float triangleRadius, boxRadius, reach, k, eps;
};

struct Result
{
    V3 normal;
    Vector4 mask[SlabSlotCount];
    V3 trianglePoint[SlabSlotCount];
    V3 boxPoint[SlabSlotCount];
};

enum Outcome
{
    Outcome_NoAxis,
    Outcome_Apart,
    Outcome_Contact,
};

Inputs Gather(const Vector3* p0, const Vector3* p1, const Vector3* p2, const VecFloat* tr,
              const Vector3* c, const Vector3* a0, const Vector3* a1, const Vector3* a2,
              const VecFloat* h0, const VecFloat* h1, const VecFloat* h2, const VecFloat* br,
              const VecFloat* tol, const VecFloat* k, const VecFloat* eps)
{
    Inputs in;
    in.world[0] = Load(p0);
    in.world[1] = Load(p1);
    in.world[2] = Load(p2);
    in.c = Load(c);
    in.a[0] = Load(a0);
    in.a[1] = Load(a1);
    in.a[2] = Load(a2);
    in.h = {Vector4(h0->v).X(), Vector4(h1->v).Y(), Vector4(h2->v).Z()};
    in.triangleRadius = tr->Get();
    in.boxRadius = br->Get();
    in.reach = in.triangleRadius + tol->Get() + in.boxRadius;
    in.k = k->Get();
    in.eps = eps->Get();
    for (int i = 0; i < 3; ++i)
    {
        const V3 d = in.world[i] - in.c;
        in.p[i] = {Dot(d, in.a[0]), Dot(d, in.a[1]), Dot(d, in.a[2])};
    }
    return in;
}

// Steps 1 to 3: the pre-test and the axis search. Answers false when the pre-test decided.
bool PreTest(const Inputs& in, Candidate* best)
{
    for (int i = 0; i < 3; ++i)
    {
        const V3 v = in.p[i];
        const V3 q = {std::fmin(std::fmax(v.x, -in.h.x), in.h.x),
                      std::fmin(std::fmax(v.y, -in.h.y), in.h.y),
                      std::fmin(std::fmax(v.z, -in.h.z), in.h.z)};
        const V3 d = v - q;
        const V3 next = in.p[(i + 1) % 3], prev = in.p[(i + 2) % 3];
        if (Dot(d, next - v) > 0.0f && Dot(d, prev - v) > 0.0f)
        {
            const float l = Dot(d, d);
            if (l >= in.eps)
            {
                *best = {d, l, l};
                return true;
            }
            return false;
        }
    }
    return false;
}

Candidate AxisSearch(const Inputs& in)
{
    const V3* p = in.p;
    const V3 tn = Cross(p[1] - p[0], p[2] - p[0]);
    const float d = Dot(p[0], tn);
    Candidate best = {d < 0.0f ? tn * -1.0f : tn, std::fabs(d) - Support(tn, in.h), Dot(tn, tn)};

    for (int i = 0; i < 3; ++i)
    {
        // The side of the vertex with the largest projection; later vertices win ties.
        float m = p[0][i];
        if (!(std::fabs(p[1][i]) < std::fabs(m)))
            m = p[1][i];
        if (!(std::fabs(p[2][i]) < std::fabs(m)))
            m = p[2][i];
        const float sigma = m < 0.0f ? -1.0f : 1.0f;
        V3 axis = {0, 0, 0};
        (i == 0 ? axis.x : (i == 1 ? axis.y : axis.z)) = sigma;
        const float lo = std::fmin(std::fmin(sigma * p[0][i], sigma * p[1][i]), sigma * p[2][i]);
        const Candidate c = {axis, lo - in.h[i], 1.0f};
        if (Above(c, best))
            best = c;
    }

    for (int e = 0; e < 3; ++e)
    {
        const V3 start = p[e], edge = p[(e + 1) % 3] - p[e], third = p[(e + 2) % 3];
        const float len2 = Dot(edge, edge);
        for (int i = 0; i < 3; ++i)
        {
            const float ei = edge[i];
            if (ei * ei >= in.k * len2)
                continue;
            V3 unit = {0, 0, 0};
            (i == 0 ? unit.x : (i == 1 ? unit.y : unit.z)) = 1.0f;
            const V3 m = Cross(edge, unit);
            const float y = Dot(start, m), y3 = Dot(third, m);
            const float larger = std::fabs(y3) < std::fabs(y) ? y : y3;
            const float sigma = larger < 0.0f ? -1.0f : 1.0f;
            const V3 axis = m * sigma;
            const Candidate c = {axis, std::fmin(sigma * y, sigma * y3) - Support(axis, in.h),
                                 len2 - ei * ei};
            if (Above(c, best))
                best = c;
        }
    }
    return best;
}

// Step 3: for each edge the corner nearest its line gives an axis towards the line.
void CornerEdgeAxes(const Inputs& in, Candidate* best)
{
    Candidate edgeBest = {{0, 0, 0}, -1.0f, 0.0f};
    for (int e = 0; e < 3; ++e)
    {
        const V3 start = in.p[e], edge = in.p[(e + 1) % 3] - start, third = in.p[(e + 2) % 3];
        const float len2 = Dot(edge, edge);
        V3 nearest = {0, 0, 0};
        float nearestLength = INFINITY;
        for (int corner = 0; corner < 8; ++corner)
        {
            const V3 k = {(corner & 1) ? -in.h.x : in.h.x, (corner & 2) ? -in.h.y : in.h.y,
                          (corner & 4) ? -in.h.z : in.h.z};
            const V3 w = start - k;
            const V3 n = w * len2 - edge * Dot(w, edge);
            const float l = Dot(n, n);
            if (l < nearestLength)
            {
                nearestLength = l;
                nearest = n;
            }
        }
        if (!(nearestLength > 0.0f))
            continue;
        const Candidate c = {
            nearest, std::fmin(Dot(start, nearest), Dot(third, nearest)) - Support(nearest, in.h),
            nearestLength};
        if (Above(c, edgeBest))
            edgeBest = c;
    }
    if (edgeBest.L > 0.0f && !Above(*best, edgeBest))
        *best = edgeBest;
}

Outcome Compute(const Inputs& in, Result* r)
{
    Candidate best;
    if (!PreTest(in, &best))
    {
        best = AxisSearch(in);
        if (best.s >= in.eps)
            CornerEdgeAxes(in, &best);
    }
    if (!(best.L >= in.eps))
        return Outcome_NoAxis;
    if (SignedSquare(best.s) > in.reach * in.reach * best.L)
        return Outcome_Apart;

    const float inv = _mm_cvtss_f32(vpu::ReciprocalSqrtRefined(_mm_set_ss(best.L)));
    const V3 nb = best.axis * inv; // box frame
    const V3 n = in.a[0] * nb.x + in.a[1] * nb.y + in.a[2] * nb.z;
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        return Outcome_NoAxis;
    r->normal = n;

    // Step 5: the facing side and its two slabs.
    const float s0 = nb.x * nb.x, s1 = nb.y * nb.y, s2 = nb.z * nb.z;
    const int face = static_cast<int>(BoxFacingAxis(s0, s1, s2));
    const int t1 = (face + 1) % 3, t2 = (face + 2) % 3;
    const float sq[3] = {s0, s1, s2};
    const V3 F = in.c + in.a[face] * ((nb[face] < 0.0f ? -1.0f : 1.0f) * in.h[face]);
    float lo[2], hi[2];
    const int tangents[2] = {t1, t2};
    for (int t = 0; t < 2; ++t)
    {
        const int i = tangents[t];
        if (sq[i] < 1.0f - in.k)
        {
            lo[t] = -in.h[i];
            hi[t] = in.h[i];
        }
        else
            lo[t] = hi[t] = (nb[i] < 0.0f ? -1.0f : 1.0f) * in.h[i];
    }

    // Step 6: the deep vertices make the triangle's feature.
    bool deep[3];
    int firstDeep = -1;
    for (int i = 0; i < 3; ++i)
    {
        deep[i] = true;
        for (int j = 0; j < 3; ++j)
        {
            if (j == i)
                continue;
            const V3 w = in.world[j] - in.world[i];
            deep[i] = deep[i] && SignedSquare(Dot(w, n)) > -(1.0f - in.k) * Dot(w, w);
        }
        if (deep[i] && firstDeep < 0)
            firstDeep = i;
    }
    if (firstDeep < 0)
        firstDeep = 0;
    const V3 N = in.a[face], T1 = in.a[t1], T2 = in.a[t2];
    const float nN = Dot(n, N);
    Vector4 entry[3];
    for (int i = 0; i < 3; ++i)
    {
        const int src = deep[i] ? i : firstDeep;
        const V3 v = in.world[src];
        const V3 q = v - n * (Dot(v - F, N) / nN);
        entry[i] =
            Vector4(Dot(q - F, T1), Dot(q - F, T2), src == 1 ? 1.0f : 0.0f, src == 2 ? 1.0f : 0.0f);
    }

    // Steps 7 and 8: clip, clamp, mark repeats, make the points.
    Vector4 slots[SlabSlotCount];
    const Vector4 slabX(lo[0], hi[0], 0, 0), slabY(lo[1], hi[1], 0, 0);
    const VecFloat k(in.k);
    ClipFaceSlots(slots, r->mask, &entry[0], &entry[1], &entry[2], &slabX, &slabY, &k);
    const V3 tr = n * in.triangleRadius;
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        const float x = slots[j].X(), y = slots[j].Y(), u = slots[j].Z(), v = slots[j].W();
        r->boxPoint[j] = F + T1 * x + T2 * y + n * in.boxRadius;
        r->trianglePoint[j] =
            (in.world[0] - tr) * (1.0f - u - v) + (in.world[1] - tr) * u + (in.world[2] - tr) * v;
    }
    return Outcome_Contact;
}

} // namespace

int32_t TriangleBoxContact(ContactOutput* out, const Vector3* p0, const Vector3* p1,
                           const Vector3* p2, const VecFloat* triangleRadius,
                           const Vector3* boxCenter, const Vector3* boxAxis0,
                           const Vector3* boxAxis1, const Vector3* boxAxis2,
                           const VecFloat* halfExtent0, const VecFloat* halfExtent1,
                           const VecFloat* halfExtent2, const VecFloat* boxRadius,
                           const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
                           const VecFloat* minDistanceSquared)
{
    const Inputs in = Gather(p0, p1, p2, triangleRadius, boxCenter, boxAxis0, boxAxis1, boxAxis2,
                             halfExtent0, halfExtent1, halfExtent2, boxRadius, tolerance,
                             parallelCosineSquared, minDistanceSquared);
    Result r;
    if (Compute(in, &r) != Outcome_Contact)
        return 0;
    const Vector3 n = Store(r.normal);
    if (!out->SetNormal(&n))
        return 1;
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        const Vector3 a = Store(r.trianglePoint[j]), b = Store(r.boxPoint[j]);
        out->AddContactIfNonZero(&n, &a, &b, &r.mask[j]);
    }
    return 1;
}

void TriangleBoxContactPoints(
    Vector4* resultMask, Vector3* normalOut, Vector4* mask0, Vector3* trianglePoint0,
    Vector3* boxPoint0, Vector4* mask1, Vector3* trianglePoint1, Vector3* boxPoint1, Vector4* mask2,
    Vector3* trianglePoint2, Vector3* boxPoint2, Vector4* mask3, Vector3* trianglePoint3,
    Vector3* boxPoint3, Vector4* mask4, Vector3* trianglePoint4, Vector3* boxPoint4, Vector4* mask5,
    Vector3* trianglePoint5, Vector3* boxPoint5, Vector4* mask6, Vector3* trianglePoint6,
    Vector3* boxPoint6, const Vector3* p0, const Vector3* p1, const Vector3* p2,
    const VecFloat* triangleRadius, const Vector3* boxCenter, const Vector3* boxAxis0,
    const Vector3* boxAxis1, const Vector3* boxAxis2, const VecFloat* halfExtent0,
    const VecFloat* halfExtent1, const VecFloat* halfExtent2, const VecFloat* boxRadius,
    const VecFloat* tolerance, const VecFloat* parallelCosineSquared,
    const VecFloat* minDistanceSquared)
{
    Vector4* masks[SlabSlotCount] = {mask0, mask1, mask2, mask3, mask4, mask5, mask6};
    Vector3* trianglePoints[SlabSlotCount] = {trianglePoint0, trianglePoint1, trianglePoint2,
                                              trianglePoint3, trianglePoint4, trianglePoint5,
                                              trianglePoint6};
    Vector3* boxPoints[SlabSlotCount] = {boxPoint0, boxPoint1, boxPoint2, boxPoint3,
                                         boxPoint4, boxPoint5, boxPoint6};
    const Inputs in = Gather(p0, p1, p2, triangleRadius, boxCenter, boxAxis0, boxAxis1, boxAxis2,
                             halfExtent0, halfExtent1, halfExtent2, boxRadius, tolerance,
                             parallelCosineSquared, minDistanceSquared);
    Result r;
    const Outcome o = Compute(in, &r);
    resultMask->v = o == Outcome_NoAxis ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
    if (o == Outcome_NoAxis)
        return;
    if (o == Outcome_Apart)
    {
        for (Vector4* m : masks)
            m->v = _mm_setzero_ps();
        return;
    }
    *normalOut = Store(r.normal);
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        *masks[j] = r.mask[j];
        *trianglePoints[j] = Store(r.trianglePoint[j]);
        *boxPoints[j] = Store(r.boxPoint[j]);
    }
}

} // namespace zw::collision
