// The immediate-mode debug renderer interface and the shape drawing built on it.
//
// A renderer takes primitives as runs of DebugVertex records: the caller asks isEnabled, and
// only when it answers true takes room with allocVertices, writes the vertices and hands them
// back with commitVertices. Every primitive is emitted on its own, so any renderer, the null one
// included, sees exactly one allocation and one commit per line or triangle. The same interface
// is the factory of per-thread renderers (createRenderer).
//
// Renderers are reference counted (atomic) but owned outright by the per-thread registry, which
// deletes them through the virtual destructor.
//
// Entry points: DebugRenderer (reference counted; isEnabled, allocVertices / commitVertices of
// DebugVertex runs by DebugPrimitiveType, createRenderer, createResource, drawFrame, renderFrame,
// ...; the shape members drawLine ... drawArrow), DebugRenderResource, appendLineVertices,
// kDebugWireframeColour.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstdint>

namespace km
{

class Frustum;

// Primitive types of allocVertices / commitVertices.
enum DebugPrimitiveType : uint32_t
{
    DebugPrimitive_WorldTriangles = 0,  // 3 vertices each
    DebugPrimitive_WorldLines = 1,      // 2 vertices each
    DebugPrimitive_ScreenTriangles = 2, // positions in pixels, depth 1.0
    DebugPrimitive_Type3 = 3,           // reserved; not drawn by the engine core
    DebugPrimitive_Type4 = 4,           // reserved; not drawn by the engine core
    DebugPrimitive_Count = 5,
};

// The vertex layout of the renderers' vertex buffers (32-byte stride). Drawing code writes the
// position and the colour only; the tail is whatever the renderer leaves there.
struct DebugVertex
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t colour = 0xFFFFFFFFu;
    uint8_t reserved[16] = {};
};
static_assert(sizeof(DebugVertex) == 32);

// Colour of the wireframe lines drawn over shapes.
constexpr uint32_t kDebugWireframeColour = 0x32000000u;

// A render-side object a renderer creates for the registry (buffers and the like). Reference
// counted; the last release deletes it.
class DebugRenderResource
{
public:
    DebugRenderResource() = default;
    DebugRenderResource(const DebugRenderResource&) = delete;
    DebugRenderResource& operator=(const DebugRenderResource&) = delete;

    virtual int32_t addRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual int32_t release()
    {
        const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }
    virtual ~DebugRenderResource() = default;

    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_refCount{0};
};

class DebugRenderer
{
public:
    DebugRenderer() = default;
    DebugRenderer(const DebugRenderer&) = delete;
    DebugRenderer& operator=(const DebugRenderer&) = delete;

    // ---- Reference count -------------------------------------------------------------------
    virtual int32_t addRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // At zero the renderer deletes itself.
    virtual int32_t release()
    {
        const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }
    virtual ~DebugRenderer() = default;

    // ---- Interface -------------------------------------------------------------------------
    // True when primitives are accepted; drawing code asks before each primitive.
    virtual bool isEnabled() = 0;
    // A renderer-specific object through an out pointer (null when there is none).
    virtual void queryNativeObject(void** out) = 0;
    // The render target size in pixels.
    virtual void getScreenSize(int32_t* width, int32_t* height) = 0;
    // The size of the current viewport in pixels.
    virtual void getViewportSize(int32_t* width, int32_t* height) = 0;
    // Room for count vertices of the type; null when the renderer cannot take them.
    virtual DebugVertex* allocVertices(uint32_t type, uint32_t count) = 0;
    // Accepts the vertices written from the last allocVertices of the type up to end.
    virtual void commitVertices(uint32_t type, DebugVertex* end) = 0;
    // Text at a screen position in pixels.
    virtual void drawText(float x, float y, const char* text, uint32_t colour, float scale) = 0;
    // A new renderer of the same kind, owned by the caller (reference count 0).
    virtual DebugRenderer* createRenderer() = 0;
    // Stores a new render resource carrying one reference, or null.
    virtual void createResource(DebugRenderResource** out) = 0;
    // Draws this renderer's primitives with the resource; value and context are the render
    // pass's own.
    virtual void drawFrame(DebugRenderResource* resource, float value, void* context) = 0;
    virtual void renderFrame(DebugRenderResource* resource, void* context) = 0;
    // The renderer's fixed settings block (never null).
    virtual const void* getSettings() = 0;

    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // ---- Shape drawing (world lines and world triangles) ------------------------------------
    void drawLine(const Vec3& a, const Vec3& b, uint32_t colour);
    void drawTriangleEdges(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour);
    void drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colourA,
                      uint32_t colourB, uint32_t colourC);
    void drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour);

    // Corners numbered as AxisAlignedBox::getCorner numbers them (bit 2 x, bit 1 y, bit 0 z).
    void drawBoxEdges(const Vec3 corners[8], uint32_t colour);
    void drawBoxFaces(const Vec3 corners[8], uint32_t colour);
    void drawAabbEdges(const AxisAlignedBox& box, uint32_t colour);
    void drawTransformedAabbEdges(const AxisAlignedBox& box, const LinearTransform& transform,
                                  uint32_t colour);
    void drawTransformedCornersEdges(const Vec3 corners[8], const LinearTransform& transform,
                                     uint32_t colour);
    // Faces, and the edges too when the edge colour's top byte is non-zero.
    void drawTransformedAabb(const AxisAlignedBox& box, const LinearTransform& transform,
                             uint32_t faceColour, uint32_t edgeColour);

    // Frustum objects refresh stale corners first.
    void drawFrustumEdges(Frustum& frustum, uint32_t colour);
    void drawFrustumPlanesEdges(const Plane planes[6], uint32_t colour);
    void drawFrustumFaces(Frustum& frustum, uint32_t colour);
    void drawFrustumPlanesFaces(const Plane planes[6], uint32_t colour);
    // The six faces (0,1,5,4) (2,6,7,3) (0,2,3,1) (4,5,7,6) (0,4,6,2) (7,5,1,3) of 8 corners,
    // each face (a,b,c,d) as the triangles (a,b,c) and (c,d,a): the frustum face table.
    void drawCornerFaces(const Vec3 corners[8], uint32_t colour);

    // segments + 1 points from the start to the end angle in the right/forward plane of the
    // transform, joined by segments lines. No segments, no lines.
    void drawArc(const LinearTransform& transform, float radius, uint32_t colour, int32_t segments,
                 float startAngle, float endAngle);
    // count lines per axis in the plane y = centre.y, each of count - 1 cells, covering
    // -size/2 .. size/2 - size/count around the centre. A count below 2 draws nothing.
    void drawGrid(const Vec3& centre, float size, int32_t count, uint32_t colour);

    void drawSphere(const Vec3& centre, float radius, uint32_t colour, bool wireframe = false,
                    bool adaptive = true);
    void drawCapsule(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                     bool wireframe = false, bool adaptive = false);
    // Base centre a, apex b.
    void drawCone(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                  bool wireframe = false, bool adaptive = false);
    void drawCylinder(const Vec3& a, const Vec3& b, float radius, uint32_t colour,
                      bool wireframe = false, bool adaptive = false);
    // A cylinder shaft and a cone head; nothing for a length of 0.1 or less.
    void drawArrow(const Vec3& from, const Vec3& to, uint32_t colour);

private:
    std::atomic<int32_t> m_refCount{0};
};

// Writes a line's two vertices at the cursor and advances it by two.
void appendLineVertices(DebugVertex*& cursor, const Vec3& a, const Vec3& b, uint32_t colour);

} // namespace km
