// The triangle-box contact by feature cases; see TriangleBoxFeatureContact.h.
//
// Candidate axes are oriented from the box towards the triangle and compared by their scores
// s*|s|/L through cross-multiplication; a later candidate replaces the best on an equal score.
// A candidate axis of zero length is never taken: it separates nothing and would give no normal.
#include "External/Qv/Collision/kernels/TriangleBoxFeatureContact.h"

#include "External/Qv/Collision/kernels/Float3.h"

#include <cmath>
#include <initializer_list>

namespace zw::collision
{

namespace vpu = zw::math::vpu;
using namespace detail;

namespace
{

struct Box
{
    V3 c;
    V3 a[3];
    float h[3];
};

inline float Sign(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

inline float Clamp(float x, float lo, float hi)
{
    return std::fmin(std::fmax(x, lo), hi);
}

// a replaces b when its score is at least b's.
inline bool AtLeast(const Candidate& a, const Candidate& b)
{
    return SignedSquare(a.s) * b.L >= SignedSquare(b.s) * a.L;
}

inline float BoxSupport(const Box& b, V3 axis)
{
    return b.h[0] * std::fabs(Dot(axis, b.a[0])) + b.h[1] * std::fabs(Dot(axis, b.a[1])) +
           b.h[2] * std::fabs(Dot(axis, b.a[2]));
}

// Stage 1 in double precision. Answers 1 with *axis set when a vertex's corner region gives the
// axis, -1 when that vertex is beyond the reach, 0 to go on with the search.
int VertexPreTest(const Box& b, const V3 p[3], double reach, double eps, V3* axis)
{
    for (int i = 0; i < 3; ++i)
    {
        const V3 v = p[i], next = p[(i + 1) % 3], prev = p[(i + 2) % 3];
        double y[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k)
        {
            const V3 r = v - b.c;
            y[k] = static_cast<double>(r.x) * b.a[k].x + static_cast<double>(r.y) * b.a[k].y +
                   static_cast<double>(r.z) * b.a[k].z;
            inside = inside && std::fabs(y[k]) <= b.h[k];
        }
        if (inside)
            continue;
        double q[3] = {b.c.x, b.c.y, b.c.z};
        for (int k = 0; k < 3; ++k)
        {
            const double t = std::fmin(std::fmax(y[k], -static_cast<double>(b.h[k])), b.h[k]);
            q[0] += t * b.a[k].x;
            q[1] += t * b.a[k].y;
            q[2] += t * b.a[k].z;
        }
        const double d[3] = {v.x - q[0], v.y - q[1], v.z - q[2]};
        auto dot = [&](V3 w)
        { return d[0] * (w.x - v.x) + d[1] * (w.y - v.y) + d[2] * (w.z - v.z); };
        if (dot(next) >= 0.0 && dot(prev) >= 0.0)
        {
            const double l = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (l > reach * reach)
                return -1;
            if (l > eps)
            {
                *axis = {static_cast<float>(d[0]), static_cast<float>(d[1]),
                         static_cast<float>(d[2])};
                return 1;
            }
        }
    }
    return 0;
}

Candidate AxisSearch(const Box& b, const V3 p[3], V3 tn, float k)
{
    const float d = Dot(p[0] - b.c, tn);
    Candidate best = {tn * Sign(d), std::fabs(d) - BoxSupport(b, tn), Dot(tn, tn)};
    for (int i = 0; i < 3; ++i)
    {
        float y[3];
        for (int j = 0; j < 3; ++j)
            y[j] = Dot(p[j] - b.c, b.a[i]);
        float m = y[0];
        if (!(std::fabs(y[1]) < std::fabs(m)))
            m = y[1];
        if (!(std::fabs(y[2]) < std::fabs(m)))
            m = y[2];
        const float sigma = Sign(m);
        const Candidate c = {
            b.a[i] * sigma, std::fmin(std::fmin(sigma * y[0], sigma * y[1]), sigma * y[2]) - b.h[i],
            1.0f};
        if (AtLeast(c, best))
            best = c;
    }
    for (int e = 0; e < 3; ++e)
    {
        const V3 start = p[e], edge = p[(e + 1) % 3] - start, third = p[(e + 2) % 3];
        const float len2 = Dot(edge, edge);
        for (int i = 0; i < 3; ++i)
        {
            const int j = (i + 1) % 3, l = (i + 2) % 3;
            const float ei = Dot(edge, b.a[i]), ej = Dot(edge, b.a[j]), el = Dot(edge, b.a[l]);
            if (ei * ei >= k * len2)
                continue;
            const V3 axis = b.a[j] * el - b.a[l] * ej;
            const float L = ej * ej + el * el;
            if (!(L > 0.0f))
                continue;
            const float y = Dot(start - b.c, axis), y3 = Dot(third - b.c, axis);
            const float sigma = Sign(std::fabs(y3) < std::fabs(y) ? y : y3);
            const Candidate c = {axis * sigma,
                                 std::fmin(sigma * y, sigma * y3) -
                                     (b.h[j] * std::fabs(el) + b.h[l] * std::fabs(ej)),
                                 L};
            if (AtLeast(c, best))
                best = c;
        }
    }
    return best;
}

void CornerEdgeAxes(const Box& b, const V3 p[3], Candidate* best)
{
    for (int e = 0; e < 3; ++e)
    {
        const V3 start = p[e], edge = p[(e + 1) % 3] - start;
        const float len2 = Dot(edge, edge);
        for (int corner = 0; corner < 8; ++corner)
        {
            V3 K = b.c;
            for (int i = 0; i < 3; ++i)
                K = K + b.a[i] * (((corner >> i) & 1) ? -b.h[i] : b.h[i]);
            const V3 w = start - K;
            const V3 axis = w * len2 - edge * Dot(w, edge);
            const float L = Dot(axis, axis);
            if (!(L > 0.0f))
                continue;
            V3 support = b.c;
            for (int i = 0; i < 3; ++i)
                support = support + b.a[i] * (Sign(Dot(axis, b.a[i])) * b.h[i]);
            const float s =
                std::fmin(std::fmin(Dot(p[0] - support, axis), Dot(p[1] - support, axis)),
                          Dot(p[2] - support, axis));
            const Candidate c = {axis, s, L};
            if (AtLeast(c, *best))
                *best = c;
        }
    }
}

// Narrows [*tmin, *tmax] by one bound: d0 and d1 are the inward signed distances of the two
// ends. An end counts as outside only beyond the margin, and is then brought back to the bound.
void ClipRange(float d0, float d1, float m, float* tmin, float* tmax)
{
    const float t = d0 / (d0 - d1);
    if (d0 >= -m || d1 <= d0)
    {
        if (d1 < -m)
            *tmax = std::fmin(*tmax, t);
    }
    else
        *tmin = std::fmax(*tmin, t);
}

struct Writer
{
    ContactOutput* out;
    V3 n;
    float triangleRadius, boxRadius;

    void Add(V3 onTriangle, V3 onBox) const
    {
        const Vector3 nn = Store(n), a = Store(onTriangle - n * triangleRadius),
                      b = Store(onBox + n * boxRadius);
        out->AddContact(&nn, &a, &b);
    }
};

// Moves x along n into the plane through o with normal pn.
inline V3 ProjectAlong(V3 x, V3 n, V3 o, V3 pn)
{
    return x + n * (Dot(o - x, pn) / Dot(n, pn));
}

// Triangle face against box face: Sutherland-Hodgman over the widened rectangle, each vertex
// carrying its matching triangle point.
void FaceFace(const Writer& w, const V3 p[3], V3 F, V3 N, V3 T1, V3 T2, float g1, float g2)
{
    struct Vertex
    {
        V3 q, p;
    };
    Vertex poly[8], next[8];
    int count = 3;
    for (int i = 0; i < 3; ++i)
        poly[i] = {ProjectAlong(p[i], w.n, F, N), p[i]};
    const struct
    {
        V3 dir;
        float limit;
    } sides[4] = {{T1, g1}, {T1 * -1.0f, g1}, {T2, g2}, {T2 * -1.0f, g2}};
    for (const auto& side : sides)
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
        {
            const Vertex& a = poly[i];
            const Vertex& b = poly[(i + 1) % count];
            const float da = side.limit - Dot(a.q - F, side.dir);
            const float db = side.limit - Dot(b.q - F, side.dir);
            if (da >= 0.0f && n < 8)
                next[n++] = a;
            if ((da >= 0.0f) != (db >= 0.0f) && n < 8)
            {
                const float t = da / (da - db);
                next[n++] = {a.q + (b.q - a.q) * t, a.p + (b.p - a.p) * t};
            }
        }
        count = n;
        for (int i = 0; i < count; ++i)
            poly[i] = next[i];
        if (count == 0)
            return;
    }
    for (int i = 0; i < count && i < 7; ++i)
        w.Add(poly[i].p, poly[i].q);
}

// Triangle face against a box edge from e0 to e1: the edge projected onto the triangle's plane
// and clipped against the triangle's edge lines.
void FaceEdge(const Writer& w, const V3 p[3], V3 tn, V3 e0, V3 e1, float m)
{
    const V3 q0 = ProjectAlong(e0, w.n, p[0], tn), q1 = ProjectAlong(e1, w.n, p[0], tn);
    float tmin = 0.0f, tmax = 1.0f;
    for (int i = 0; i < 3; ++i)
    {
        const V3 a = p[i], inward = Cross(tn, p[(i + 1) % 3] - a);
        const float scale = 1.0f / std::sqrt(Dot(inward, inward));
        ClipRange(Dot(q0 - a, inward) * scale, Dot(q1 - a, inward) * scale, m, &tmin, &tmax);
    }
    if (!(tmin <= tmax))
        return;
    for (const float t : {tmin, tmax})
        w.Add(q0 + (q1 - q0) * t, e0 + (e1 - e0) * t);
}

// Triangle edge from s0 to s1 against a box face: projected onto the face plane and clipped
// against the four sides of the rectangle.
void EdgeFace(const Writer& w, V3 s0, V3 s1, V3 F, V3 N, V3 T1, V3 T2, float h1, float h2, float m)
{
    const V3 q0 = ProjectAlong(s0, w.n, F, N), q1 = ProjectAlong(s1, w.n, F, N);
    float tmin = 0.0f, tmax = 1.0f;
    const float u0 = Dot(q0 - F, T1), u1 = Dot(q1 - F, T1);
    const float v0 = Dot(q0 - F, T2), v1 = Dot(q1 - F, T2);
    ClipRange(h1 - u0, h1 - u1, m, &tmin, &tmax);
    ClipRange(u0 + h1, u1 + h1, m, &tmin, &tmax);
    ClipRange(h2 - v0, h2 - v1, m, &tmin, &tmax);
    ClipRange(v0 + h2, v1 + h2, m, &tmin, &tmax);
    if (!(tmin <= tmax))
        return;
    for (const float t : {tmin, tmax})
        w.Add(s0 + (s1 - s0) * t, q0 + (q1 - q0) * t);
}

// Closest point of the segment [a, b] to x.
inline V3 NearestOnSegment(V3 a, V3 b, V3 x)
{
    const V3 d = b - a;
    const float l = Dot(d, d);
    const float t = l > 0.0f ? Clamp(Dot(x - a, d) / l, 0.0f, 1.0f) : 0.0f;
    return a + d * t;
}

// Triangle edge [s0, s1] against box edge [b0, b1].
void EdgeEdge(const Writer& w, V3 s0, V3 s1, V3 b0, V3 b1, float k)
{
    const V3 e = s1 - s0, a = b1 - b0;
    const float ee = Dot(e, e), aa = Dot(a, a), ea = Dot(e, a);
    if (ea * ea <= k * ee * aa)
    {
        // Closest points of the two lines.
        const V3 r = s0 - b0;
        const float denom = ee * aa - ea * ea;
        const float te = (ea * Dot(r, a) - aa * Dot(r, e)) / denom;
        const float ta = (ee * Dot(r, a) - ea * Dot(r, e)) / denom;
        w.Add(s0 + e * te, b0 + a * ta);
        return;
    }
    // Parallel: the ends of the stretch along which the edges overlap, on the triangle edge.
    const float t0 = Dot(b0 - s0, e) / ee, t1 = Dot(b1 - s0, e) / ee;
    const float lo = std::fmax(0.0f, std::fmin(t0, t1)), hi = std::fmin(1.0f, std::fmax(t0, t1));
    if (!(lo <= hi))
        return;
    for (const float t : {lo, hi})
    {
        const V3 onTriangle = s0 + e * t;
        const float u = Dot(onTriangle - b0, a) / aa;
        w.Add(onTriangle, b0 + a * u);
    }
}

} // namespace

int32_t TriangleBoxFeatureContact(ContactOutput* out, const Vector3* p0, const Vector3* p1,
                                  const Vector3* p2, const VecFloat* triangleRadius,
                                  const Vector3* boxCenter, const Vector3* axisX,
                                  const Vector3* axisY, const Vector3* axisZ, const VecFloat* halfX,
                                  const VecFloat* halfY, const VecFloat* halfZ,
                                  const VecFloat* boxRadius, const VecFloat* tolerance,
                                  const VecFloat* parallelCosineSquared,
                                  const VecFloat* minDistanceSquared, const VecFloat* clipMargin)
{
    const V3 p[3] = {Load(p0), Load(p1), Load(p2)};
    const Box b = {Load(boxCenter),
                   {Load(axisX), Load(axisY), Load(axisZ)},
                   {halfX->Get(), halfY->Get(), halfZ->Get()}};
    const float tr = triangleRadius->Get(), br = boxRadius->Get();
    const float reach = tr + tolerance->Get() + br;
    const float k = parallelCosineSquared->Get(), eps = minDistanceSquared->Get();
    const float m = clipMargin->Get();
    const V3 tn = Cross(p[1] - p[0], p[2] - p[0]);

    V3 axis;
    const int pre = VertexPreTest(b, p, reach, eps, &axis);
    if (pre < 0)
        return -1;
    if (pre == 0)
    {
        Candidate best = AxisSearch(b, p, tn, k);
        if (best.L < eps)
            return 0;
        if (eps <= best.s)
            CornerEdgeAxes(b, p, &best);
        if (SignedSquare(best.s) > best.L * reach * reach)
            return -1;
        axis = best.axis;
    }

    const float L = Dot(axis, axis);
    const V3 n = axis * _mm_cvtss_f32(vpu::ReciprocalSqrtRefined(_mm_set_ss(L)));
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        return 0;
    const Vector3 nv = Store(n);
    if (!out->SetNormal(&nv))
        return -1;
    const Writer w = {out, n, tr, br};

    // Stage 4: the triangle's feature.
    enum
    {
        Face,
        Edge,
        Vertex
    } triangleFeature = Vertex;
    int edge = 0;
    // A triangle without area has no face to project onto.
    const float ntn = Dot(n, tn), tn2 = Dot(tn, tn);
    if (tn2 > 0.0f && ntn * ntn >= k * tn2)
        triangleFeature = Face;
    else
    {
        float smallest = INFINITY;
        for (int e = 0; e < 3; ++e)
        {
            const float d = std::fabs(Dot(p[(e + 1) % 3] - p[e], n));
            if (d < smallest)
            {
                smallest = d;
                edge = e;
            }
        }
        const V3 e = p[(edge + 1) % 3] - p[edge];
        const float en = Dot(e, n);
        if (en * en <= (1.0f - k) * Dot(e, e) && Dot(p[(edge + 2) % 3], n) > Dot(p[edge], n))
            triangleFeature = Edge;
    }
    int vertex = 0;
    for (int i = 1; i < 3; ++i)
        if (Dot(p[i], n) < Dot(p[vertex], n))
            vertex = i;

    // The box's feature.
    float na[3], sign[3];
    for (int i = 0; i < 3; ++i)
    {
        na[i] = Dot(n, b.a[i]);
        sign[i] = Sign(na[i]);
    }
    int faceAxis = -1, edgeAxis = -1;
    for (int i = 0; i < 3 && faceAxis < 0; ++i)
        if (na[i] * na[i] >= k)
            faceAxis = i;
    for (int i = 0; i < 3 && faceAxis < 0 && edgeAxis < 0; ++i)
        if (na[i] * na[i] <= 1.0f - k)
            edgeAxis = i;
    V3 Q = b.c;
    for (int i = 0; i < 3; ++i)
        Q = Q + b.a[i] * (sign[i] * b.h[i]);

    if (triangleFeature == Vertex)
    {
        const V3 v = p[vertex];
        V3 onBox = b.c;
        for (int i = 0; i < 3; ++i)
        {
            const bool free = (faceAxis >= 0 && i != faceAxis) || i == edgeAxis;
            const float q = free ? Clamp(Dot(v - b.c, b.a[i]), -b.h[i], b.h[i]) : sign[i] * b.h[i];
            onBox = onBox + b.a[i] * q;
        }
        w.Add(v, onBox);
        return -1;
    }

    if (faceAxis >= 0)
    {
        const int j = (faceAxis + 1) % 3, l = (faceAxis + 2) % 3;
        const V3 N = b.a[faceAxis];
        const V3 F = b.c + N * (sign[faceAxis] * b.h[faceAxis]);
        if (triangleFeature == Face)
            FaceFace(w, p, F, N, b.a[j], b.a[l], b.h[j] + m, b.h[l] + m);
        else
            EdgeFace(w, p[edge], p[(edge + 1) % 3], F, N, b.a[j], b.a[l], b.h[j], b.h[l], m);
        return -1;
    }
    if (edgeAxis >= 0)
    {
        // The box edge of that direction nearest the triangle.
        const V3 M = Q - b.a[edgeAxis] * (sign[edgeAxis] * b.h[edgeAxis]);
        const V3 e0 = M - b.a[edgeAxis] * b.h[edgeAxis], e1 = M + b.a[edgeAxis] * b.h[edgeAxis];
        if (triangleFeature == Face)
            FaceEdge(w, p, tn, e0, e1, m);
        else
            EdgeEdge(w, p[edge], p[(edge + 1) % 3], e0, e1, k);
        return -1;
    }
    if (triangleFeature == Face)
        w.Add(ProjectAlong(Q, n, p[0], tn), Q);
    else
        w.Add(NearestOnSegment(p[edge], p[(edge + 1) % 3], Q), Q);
    return -1;
}

} // namespace zw::collision
