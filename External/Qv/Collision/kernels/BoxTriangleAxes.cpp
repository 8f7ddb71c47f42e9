// Box-triangle axis selection and the box face polygon; see BoxTriangleAxes.h.
//
// BoxTriangleBestAxis keeps its candidates in four lanes (x, y, z, extra) and eliminates them in
// a fixed order, each step keeping the challenger only when it ranks strictly above:
//  1. edge E1's axes (extra: placeholder) challenged by edge E0's (extra: the triangle normal);
//  2. the box axes (extra: placeholder) challenged by edge E2's (extra: placeholder);
//  3. step 2's winners challenged by step 1's, lane by lane;
//  4. lanes z and extra challenged by lanes x and y (x against z, y against extra);
//  5. the y side challenged by the x side.
#include "External/Qv/Collision/kernels/BoxTriangleAxes.h"

#include "External/Qv/Collision/kernels/Float3.h"
#include "External/Qv/Collision/kernels/SlabClipper.h"

namespace zw::collision
{

using namespace detail;

namespace
{

const Candidate Placeholder = {{0, 0, 0}, -1.0f, 0.0f};
const float Signs[2] = {1.0f, -1.0f};

// The challenger when it ranks strictly above the holder.
inline const Candidate& Keep(const Candidate& holder, const Candidate& challenger)
{
    return Above(challenger, holder) ? challenger : holder;
}

// The edge a - b against box axis i; the third vertex c decides the side on ties.
Candidate EdgeAxis(V3 a, V3 b, V3 c, int i, V3 h, float k)
{
    const V3 e = a - b;
    const float ei = e[i];
    if (ei * ei >= k * Dot(e, e))
        return Placeholder;
    const int j = (i + 1) % 3, l = (i + 2) % 3;
    const V3 m = Cross(UnitAxis(i), e);
    const float y = Dot(a, m), y3 = Dot(c, m);
    const float larger = std::fabs(y3) < std::fabs(y) ? y : y3;
    const float sigma = larger < 0.0f ? -1.0f : 1.0f;
    const float hs[3] = {h.x, h.y, h.z};
    const float es[3] = {e.x, e.y, e.z};
    return {m * sigma,
            std::fmin(sigma * y, sigma * y3) -
                (hs[j] * std::fabs(es[l]) + hs[l] * std::fabs(es[j])),
            es[j] * es[j] + es[l] * es[l]};
}

void Write(const Candidate& c, Vector3* axis, VecFloat* s, VecFloat* L)
{
    *axis = Store(c.axis);
    *s = VecFloat(c.s);
    *L = VecFloat(c.L);
}

} // namespace

uint32_t BoxFacingAxis(float s0, float s1, float s2)
{
    if (s0 > s1 && s0 >= s2)
        return 0;
    return s1 > s2 ? 1u : 2u;
}

Vector3* BoxTriangleBestAxis(Vector3* outAxis, VecFloat* outSeparation, VecFloat* outLengthSquared,
                             const Vector3* v0, const Vector3* v1, const Vector3* v2,
                             const Vector3* halfExtents, const VecFloat* parallelCosineSquared)
{
    const V3 v[3] = {Load(v0), Load(v1), Load(v2)};
    const V3 h = Load(halfExtents);
    const float k = parallelCosineSquared->Get();

    const V3 t = Cross(v[1] - v[0], v[2] - v[0]);
    const float d = Dot(v[0], t);
    const Candidate normal = {std::signbit(d) ? t * -1.0f : t, std::fabs(d) - Support(t, h),
                              Dot(t, t)};

    Candidate box[3], e0[3], e1[3], e2[3];
    for (int i = 0; i < 3; ++i)
    {
        float m = v[0][i];
        if (!(std::fabs(v[1][i]) < std::fabs(m)))
            m = v[1][i];
        if (!(std::fabs(v[2][i]) < std::fabs(m)))
            m = v[2][i];
        const float sigma = m < 0.0f ? -1.0f : 1.0f;
        const float lo = std::fmin(std::fmin(sigma * v[0][i], sigma * v[1][i]), sigma * v[2][i]);
        box[i] = {UnitAxis(i) * sigma, lo - h[i], 1.0f};
        e0[i] = EdgeAxis(v[0], v[1], v[2], i, h, k);
        e1[i] = EdgeAxis(v[1], v[2], v[0], i, h, k);
        e2[i] = EdgeAxis(v[2], v[0], v[1], i, h, k);
    }

    Candidate w1[4], w2[4], w3[4];
    for (int i = 0; i < 3; ++i)
    {
        w1[i] = Keep(e1[i], e0[i]);
        w2[i] = Keep(box[i], e2[i]);
    }
    w1[3] = Keep(Placeholder, normal);
    w2[3] = Placeholder;
    for (int i = 0; i < 4; ++i)
        w3[i] = Keep(w2[i], w1[i]);
    const Candidate xSide = Keep(w3[2], w3[0]);
    const Candidate ySide = Keep(w3[3], w3[1]);
    Write(Keep(ySide, xSide), outAxis, outSeparation, outLengthSquared);
    return outAxis;
}

void BoxTriangleCornerEdgeAxis(Vector3* outAxis, VecFloat* outSeparation,
                               VecFloat* outLengthSquared, const Vector3* v0, const Vector3* v1,
                               const Vector3* v2, const VecFloat* halfExtentX,
                               const VecFloat* halfExtentY, const VecFloat* halfExtentZ)
{
    const V3 v[3] = {Load(v0), Load(v1), Load(v2)};
    const V3 h = {halfExtentX->Get(), halfExtentY->Get(), halfExtentZ->Get()};
    // Edges {first, second} with their third vertex.
    const int edges[3][3] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    Candidate best = Placeholder;
    for (const auto& edge : edges)
    {
        const V3 p = v[edge[0]], e = v[edge[1]] - p, third = v[edge[2]];
        const float len2 = Dot(e, e);
        auto offset = [&](float sx, float sy, float sz)
        {
            const V3 w = p - V3{sx * h.x, sy * h.y, sz * h.z};
            return w * len2 - e * Dot(w, e);
        };
        // Nearest corner: -x only when strictly nearer, then -z, then -y.
        V3 nearest = {0, 0, 0};
        float nearestLength = 0.0f;
        bool first = true;
        for (const float sy : Signs)
        {
            V3 zBest = {0, 0, 0};
            float zLength = 0.0f;
            bool zFirst = true;
            for (const float sz : Signs)
            {
                const V3 plus = offset(1.0f, sy, sz), minus = offset(-1.0f, sy, sz);
                const V3 x = Dot(minus, minus) < Dot(plus, plus) ? minus : plus;
                const float lx = Dot(x, x);
                if (zFirst || lx < zLength)
                {
                    zBest = x;
                    zLength = lx;
                    zFirst = false;
                }
            }
            if (first || zLength < nearestLength)
            {
                nearest = zBest;
                nearestLength = zLength;
                first = false;
            }
        }
        const Candidate c = {nearest,
                             std::fmin(Dot(p, nearest), Dot(third, nearest)) - Support(nearest, h),
                             nearestLength};
        best = Keep(best, c);
    }
    if (!(best.L > 0.0f))
        best = {{0, 0, 0}, -1.0f, 0.0f};
    Write(best, outAxis, outSeparation, outLengthSquared);
}

void BoxFaceTriangleClip(Vector4* valid0, Vector3* trianglePoint0, Vector3* boxPoint0,
                         Vector4* valid1, Vector3* trianglePoint1, Vector3* boxPoint1,
                         Vector4* valid2, Vector3* trianglePoint2, Vector3* boxPoint2,
                         Vector4* valid3, Vector3* trianglePoint3, Vector3* boxPoint3,
                         Vector4* valid4, Vector3* trianglePoint4, Vector3* boxPoint4,
                         Vector4* valid5, Vector3* trianglePoint5, Vector3* boxPoint5,
                         Vector4* valid6, Vector3* trianglePoint6, Vector3* boxPoint6,
                         const Vector3* normal, const Vector3* p0, const Vector3* p1,
                         const Vector3* p2, const VecFloat* triangleRadius,
                         const Vector3* boxCenter, const Vector3* boxAxis0, const Vector3* boxAxis1,
                         const Vector3* boxAxis2, const VecFloat* halfExtent0,
                         const VecFloat* halfExtent1, const VecFloat* halfExtent2,
                         const VecFloat* boxRadius, const VecFloat* parallelCosineSquared)
{
    Vector4* valid[SlabSlotCount] = {valid0, valid1, valid2, valid3, valid4, valid5, valid6};
    Vector3* trianglePoints[SlabSlotCount] = {trianglePoint0, trianglePoint1, trianglePoint2,
                                              trianglePoint3, trianglePoint4, trianglePoint5,
                                              trianglePoint6};
    Vector3* boxPoints[SlabSlotCount] = {boxPoint0, boxPoint1, boxPoint2, boxPoint3,
                                         boxPoint4, boxPoint5, boxPoint6};
    const V3 n = Load(normal);
    const V3 p[3] = {Load(p0), Load(p1), Load(p2)};
    const V3 a[3] = {Load(boxAxis0), Load(boxAxis1), Load(boxAxis2)};
    const float h[3] = {halfExtent0->Get(), halfExtent1->Get(), halfExtent2->Get()};
    const V3 c = Load(boxCenter);

    const float na[3] = {Dot(n, a[0]), Dot(n, a[1]), Dot(n, a[2])};
    const uint32_t i = BoxFacingAxis(na[0] * na[0], na[1] * na[1], na[2] * na[2]);
    const uint32_t iu = (i + 1) % 3, iw = (i + 2) % 3;
    const V3 F = c + a[i] * ((na[i] < 0.0f ? -1.0f : 1.0f) * h[i]);

    Vector4 entry[3];
    for (int v = 0; v < 3; ++v)
    {
        const V3 q = p[v] - n * (Dot(p[v] - F, a[i]) / na[i]);
        entry[v] = Vector4(Dot(q - F, a[iu]), Dot(q - F, a[iw]), v == 1 ? 1.0f : 0.0f,
                           v == 2 ? 1.0f : 0.0f);
    }
    Vector4 slots[SlabSlotCount], masks[SlabSlotCount];
    const Vector4 slabX(-h[iu], h[iu], 0, 0), slabY(-h[iw], h[iw], 0, 0);
    ClipFaceSlots(slots, masks, &entry[0], &entry[1], &entry[2], &slabX, &slabY,
                  parallelCosineSquared);
    const V3 lift = n * triangleRadius->Get(), raise = n * boxRadius->Get();
    for (uint32_t j = 0; j < SlabSlotCount; ++j)
    {
        const float x = slots[j].X(), y = slots[j].Y(), s = slots[j].Z(), t = slots[j].W();
        *valid[j] = masks[j];
        *trianglePoints[j] = Store(p[0] * (1.0f - s - t) + p[1] * s + p[2] * t - lift);
        *boxPoints[j] = Store(F + a[iu] * x + a[iw] * y + raise);
    }
}

} // namespace zw::collision
