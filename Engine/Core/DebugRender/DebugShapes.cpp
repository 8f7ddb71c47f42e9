// Shape drawing of DebugRenderer: boxes, frustums, arcs, grids, spheres, capsules, cones,
// cylinders and arrows turned into world lines and world triangles.
//
// Each line or triangle is its own primitive (isEnabled, allocVertices, write, commitVertices);
// a renderer that is not enabled receives no allocation and no commit. Shapes keep their points
// on the stack: drawing never allocates anything of its own.
#include "Engine/Core/DebugRender/DebugRenderer.h"

#include "Engine/Core/Math/Frustum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace km
{

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

// Box edges and faces by corner number.
constexpr uint8_t s_boxEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {4, 6},
                                       {1, 3}, {5, 7}, {0, 1}, {4, 5}, {2, 3}, {6, 7}};
constexpr uint8_t s_boxFaces[6][4] = {{0, 2, 6, 4}, {4, 6, 7, 5}, {5, 7, 3, 1},
                                      {1, 3, 2, 0}, {2, 3, 7, 6}, {0, 4, 5, 1}};
constexpr uint8_t s_frustumFaces[6][4] = {{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1},
                                          {4, 5, 7, 6}, {0, 4, 6, 2}, {7, 5, 1, 3}};

// Largest subdivision any shape uses.
constexpr int kMaxSubdivision = 10;

Vec3 vec(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}
Vec3 add(const Vec3& a, const Vec3& b)
{
    return vec(a.x + b.x, a.y + b.y, a.z + b.z);
}
Vec3 sub(const Vec3& a, const Vec3& b)
{
    return vec(a.x - b.x, a.y - b.y, a.z - b.z);
}
Vec3 scale(const Vec3& a, float s)
{
    return vec(a.x * s, a.y * s, a.z * s);
}
Vec3 neg(const Vec3& a)
{
    return vec(-a.x, -a.y, -a.z);
}
float length(const Vec3& a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// Zero-length normalisation gives zero.
Vec3 normalise(const Vec3& a)
{
    const float l = length(a);
    return l > 0.0f ? scale(a, 1.0f / l) : vec(0.0f, 0.0f, 0.0f);
}
Vec3 place(const LinearTransform& t, const Vec3& p)
{
    return add(add(add(scale(t.right, p.x), scale(t.up, p.y)), scale(t.forward, p.z)), t.trans);
}
// q v q* for the unit quaternion (axis sin, cos).
Vec3 rotate(const Vec3& axisSin, float c, const Vec3& v)
{
    // v' = v + 2w (u x v) + 2 u x (u x v), u = vector part, w = scalar part.
    const Vec3& u = axisSin;
    const Vec3 uv = vec(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const Vec3 uuv = vec(u.y * uv.z - u.z * uv.y, u.z * uv.x - u.x * uv.z, u.x * uv.y - u.y * uv.x);
    return add(v, add(scale(uv, 2.0f * c), scale(uuv, 2.0f)));
}

void setVertex(DebugVertex& v, const Vec3& p, uint32_t colour)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.colour = colour;
}

void boxCorners(const AxisAlignedBox& box, Vec3 corners[8])
{
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] = box.getCorner(i);
}

void placeCorners(const Vec3 in[8], const LinearTransform& transform, Vec3 out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = place(transform, in[i]);
}

void drawQuadFaces(DebugRenderer& r, const Vec3 corners[8], const uint8_t faces[6][4],
                   uint32_t colour)
{
    for (int f = 0; f < 6; ++f)
    {
        const Vec3& p0 = corners[faces[f][0]];
        const Vec3& p1 = corners[faces[f][1]];
        const Vec3& p2 = corners[faces[f][2]];
        const Vec3& p3 = corners[faces[f][3]];
        r.drawTriangle(p0, p1, p2, colour);
        r.drawTriangle(p2, p3, p0, colour);
    }
}

// Triangles (and wireframe lines) of a grid of k rings of k points, ring 0 and ring k - 1
// being poles; point (i, j) is points[i * k + j].
void drawRingMesh(DebugRenderer& r, const Vec3* points, int k, uint32_t colour, bool wireframe)
{
    for (int i = 0; i + 1 < k; ++i)
    {
        for (int j = 0; j < k; ++j)
        {
            const int jn = (j + 1) % k;
            const Vec3& q00 = points[i * k + j];
            const Vec3& q01 = points[i * k + jn];
            const Vec3& q10 = points[(i + 1) * k + j];
            const Vec3& q11 = points[(i + 1) * k + jn];
            r.drawTriangle(q01, q10, q00, colour);
            r.drawTriangle(q10, q01, q11, colour);
            if (wireframe)
            {
                r.drawLine(q01, q10, kDebugWireframeColour);
                r.drawLine(q10, q00, kDebugWireframeColour);
                r.drawLine(q00, q01, kDebugWireframeColour);
                r.drawLine(q10, q01, kDebugWireframeColour);
                r.drawLine(q01, q11, kDebugWireframeColour);
                r.drawLine(q11, q10, kDebugWireframeColour);
            }
        }
    }
}

// The radial vector of a cone or cylinder around the unit axis (before scaling). The two shapes
// decide "almost vertical" with different tests; both fall back to x.
Vec3 radialVector(const Vec3& axis, bool cone)
{
    const float d = axis.y;
    if (d == 0.0f)
        return vec(0.0f, 1.0f, 0.0f);
    const bool useUp =
        cone ? std::fabs(d) <= 0.999999f : std::fabs(std::fabs(d) - 1.0f) >= 0.000001f;
    if (useUp)
        return normalise(sub(vec(0.0f, 1.0f, 0.0f), scale(axis, d)));
    return vec(1.0f, 0.0f, 0.0f);
}

// n rim offsets around the axis from b - a, each the previous one turned by 2 pi / n.
int rimOffsets(const Vec3& a, const Vec3& b, float radius, bool adaptive, bool cone,
               Vec3 offsets[kMaxSubdivision])
{
    const Vec3 axis = normalise(sub(b, a));
    const int n = (radius < 1.0f && adaptive) ? 3 : 10;
    const Vec3 axisSin = scale(axis, std::sin(kPi / float(n)));
    const float c = std::cos(kPi / float(n));
    offsets[0] = scale(radialVector(axis, cone), radius);
    for (int k = 1; k < n; ++k)
        offsets[k] = rotate(axisSin, c, offsets[k - 1]);
    return n;
}

} // namespace

void appendLineVertices(DebugVertex*& cursor, const Vec3& a, const Vec3& b, uint32_t colour)
{
    setVertex(cursor[0], a, colour);
    setVertex(cursor[1], b, colour);
    cursor += 2;
}

void DebugRenderer::drawLine(const Vec3& a, const Vec3& b, uint32_t colour)
{
    if (!isEnabled())
        return;
    DebugVertex* v = allocVertices(DebugPrimitive_WorldLines, 2);
    if (!v)
        return;
    appendLineVertices(v, a, b, colour);
    commitVertices(DebugPrimitive_WorldLines, v);
}

void DebugRenderer::drawTriangleEdges(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour)
{
    drawLine(a, b, colour);
    drawLine(b, c, colour);
    drawLine(c, a, colour);
}

void DebugRenderer::drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colourA,
                                 uint32_t colourB, uint32_t colourC)
{
    if (!isEnabled())
        return;
    DebugVertex* v = allocVertices(DebugPrimitive_WorldTriangles, 3);
    if (!v)
        return;
    setVertex(v[0], a, colourA);
    setVertex(v[1], b, colourB);
    setVertex(v[2], c, colourC);
    commitVertices(DebugPrimitive_WorldTriangles, v + 3);
}

void DebugRenderer::drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour)
{
    drawTriangle(a, b, c, colour, colour, colour);
}

void DebugRenderer::drawBoxEdges(const Vec3 corners[8], uint32_t colour)
{
    for (const auto& edge : s_boxEdges)
        drawLine(corners[edge[0]], corners[edge[1]], colour);
}

void DebugRenderer::drawBoxFaces(const Vec3 corners[8], uint32_t colour)
{
    drawQuadFaces(*this, corners, s_boxFaces, colour);
}

void DebugRenderer::drawAabbEdges(const AxisAlignedBox& box, uint32_t colour)
{
    Vec3 corners[8];
    boxCorners(box, corners);
    drawBoxEdges(corners, colour);
}

void DebugRenderer::drawTransformedAabbEdges(const AxisAlignedBox& box,
                                             const LinearTransform& transform, uint32_t colour)
{
    Vec3 corners[8];
    boxCorners(box, corners);
    drawTransformedCornersEdges(corners, transform, colour);
}

void DebugRenderer::drawTransformedCornersEdges(const Vec3 corners[8],
                                                const LinearTransform& transform, uint32_t colour)
{
    Vec3 placed[8];
    placeCorners(corners, transform, placed);
    drawBoxEdges(placed, colour);
}

void DebugRenderer::drawTransformedAabb(const AxisAlignedBox& box, const LinearTransform& transform,
                                        uint32_t faceColour, uint32_t edgeColour)
{
    Vec3 corners[8], placed[8];
    boxCorners(box, corners);
    placeCorners(corners, transform, placed);
    drawBoxFaces(placed, faceColour);
    if ((edgeColour >> 24) != 0)
        drawBoxEdges(placed, edgeColour);
}

void DebugRenderer::drawFrustumEdges(Frustum& frustum, uint32_t colour)
{
    if (frustum.isStale())
        frustum.updateBounds();
    drawBoxEdges(frustum.corners(), colour);
}

void DebugRenderer::drawFrustumPlanesEdges(const Plane planes[6], uint32_t colour)
{
    Vec3 corners[8];
    computeFrustumCorners(planes, corners);
    drawBoxEdges(corners, colour);
}

void DebugRenderer::drawFrustumFaces(Frustum& frustum, uint32_t colour)
{
    // Stale corners would draw last frame's volume: refresh them as the edge form does.
    if (frustum.isStale())
        frustum.updateBounds();
    drawQuadFaces(*this, frustum.corners(), s_frustumFaces, colour);
}

void DebugRenderer::drawCornerFaces(const Vec3 corners[8], uint32_t colour)
{
    drawQuadFaces(*this, corners, s_frustumFaces, colour);
}

void DebugRenderer::drawFrustumPlanesFaces(const Plane planes[6], uint32_t colour)
{
    Vec3 corners[8];
    computeFrustumCorners(planes, corners);
    drawQuadFaces(*this, corners, s_frustumFaces, colour);
}

void DebugRenderer::drawArc(const LinearTransform& transform, float radius, uint32_t colour,
                            int32_t segments, float startAngle, float endAngle)
{
    if (segments <= 0)
        return;
    const float step = (endAngle - startAngle) / float(segments);
    float theta = startAngle;
    Vec3 previous{};
    for (int32_t i = 0; i <= segments; ++i)
    {
        const Vec3 point =
            add(add(transform.trans, scale(transform.right, radius * std::cos(theta))),
                scale(transform.forward, radius * std::sin(theta)));
        if (i > 0)
            drawLine(previous, point, colour);
        previous = point;
        theta += step;
    }
}

void DebugRenderer::drawGrid(const Vec3& centre, float size, int32_t count, uint32_t colour)
{
    if (count < 2)
        return;
    const float cell = size / float(count);
    const float start = -size / 2.0f;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const float fixed = start + float(i) * cell;
            for (int32_t n = 0; n + 1 < count; ++n)
            {
                const float from = start + float(n) * cell;
                const float to = start + float(n + 1) * cell;
                const Vec3 a = pass == 0 ? vec(fixed, 0.0f, from) : vec(from, 0.0f, fixed);
                const Vec3 b = pass == 0 ? vec(fixed, 0.0f, to) : vec(to, 0.0f, fixed);
                drawLine(add(a, centre), add(b, centre), colour);
            }
        }
    }
}

void DebugRenderer::drawSphere(const Vec3& centre, float radius, uint32_t colour, bool wireframe,
                               bool adaptive)
{
    const int k = (radius < 1.0f && adaptive) ? 3 : 10;
    Vec3 points[kMaxSubdivision * kMaxSubdivision];
    for (int i = 0; i < k; ++i)
    {
        const float phi = float(i) * kPi / float(k - 1);
        for (int j = 0; j < k; ++j)
        {
            const float theta = float(j) * 2.0f * kPi / float(k);
            points[i * k + j] =
                add(centre, vec(radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                                radius * std::sin(phi) * std::sin(theta)));
        }
    }
    drawRingMesh(*this, points, k, colour, wireframe);
}

void DebugRenderer::drawCapsule(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                                bool wireframe, bool adaptive)
{
    const LinearTransform look = LinearTransform::lookAtDefaultUp(b, a);
    const Vec3 right = look.right;
    const Vec3 up = neg(look.forward);
    const Vec3 forward = neg(look.up);
    const Vec3 secondCentre = add(b, scale(look.forward, length(sub(a, b))));

    int k = 10;
    if (adaptive && radius < 0.5f)
    {
        const float scaled = radius * 20.0f; // below 10 here
        k = scaled >= 3.0f ? int(scaled) : 3;
        k += k & 2;
    }
    Vec3 points[kMaxSubdivision * kMaxSubdivision];
    for (int i = 0; i < k; ++i)
    {
        const float phi = float(i) * kPi / float(k - 1);
        const Vec3& centre = (k % 2 == 0 && 2 * i >= k) ? secondCentre : b;
        for (int j = 0; j < k; ++j)
        {
            const float theta = float(j) * 2.0f * kPi / float(k);
            const Vec3 offset = add(add(scale(right, radius * std::sin(phi) * std::cos(theta)),
                                        scale(up, radius * std::cos(phi))),
                                    scale(forward, radius * std::sin(phi) * std::sin(theta)));
            points[i * k + j] = add(centre, offset);
        }
    }
    drawRingMesh(*this, points, k, colour, wireframe);
}

void DebugRenderer::drawCone(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                             bool wireframe, bool adaptive)
{
    Vec3 offsets[kMaxSubdivision];
    const int n = rimOffsets(a, b, radius, adaptive, true, offsets);
    for (int k = 0; k < n; ++k)
    {
        const Vec3 rim = add(a, offsets[k]);
        const Vec3 rimNext = add(a, offsets[(k + 1) % n]);
        drawTriangle(a, rim, rimNext, colour);
        drawTriangle(rim, b, rimNext, colour);
        if (wireframe)
        {
            drawLine(a, rim, kDebugWireframeColour);
            drawLine(rim, rimNext, kDebugWireframeColour);
            drawLine(rim, b, kDebugWireframeColour);
        }
    }
}

void DebugRenderer::drawCylinder(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                                 bool wireframe, bool adaptive)
{
    Vec3 offsets[kMaxSubdivision];
    const int n = rimOffsets(a, b, radius, adaptive, false, offsets);
    for (int k = 0; k < n; ++k)
    {
        const int kn = (k + 1) % n;
        const Vec3 bk = add(b, offsets[k]), bn = add(b, offsets[kn]);
        const Vec3 ak = add(a, offsets[k]), an = add(a, offsets[kn]);
        drawTriangle(b, bk, bn, colour);
        drawTriangle(a, an, ak, colour);
        drawTriangle(bk, ak, bn, colour);
        drawTriangle(bn, ak, an, colour);
        if (wireframe)
        {
            drawLine(b, bk, kDebugWireframeColour);
            drawLine(bk, ak, kDebugWireframeColour);
            drawLine(a, ak, kDebugWireframeColour);
            drawLine(bk, bn, kDebugWireframeColour);
            drawLine(ak, an, kDebugWireframeColour);
        }
    }
}

void DebugRenderer::drawArrow(const Vec3& from, const Vec3& to, uint32_t colour)
{
    const Vec3 delta = sub(to, from);
    const float len = length(delta);
    if (!(len > 0.1f))
        return;
    const Vec3 direction = scale(delta, 1.0f / len);
    const float shaftRadius = std::clamp(0.04f * len, 0.02f, 0.25f);
    const float headRadius = 1.5f * shaftRadius;
    const Vec3 neck = add(from, scale(direction, len - 2.0f * headRadius));
    drawCylinder(from, neck, shaftRadius, colour, false, false);
    drawCone(neck, to, headRadius, colour, false, false);
}

} // namespace km
