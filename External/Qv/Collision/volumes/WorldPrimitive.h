// World primitives: a volume's shape written out in one common frame for the pair kernels. Each
// type fills only its own fields (see FillPrimitive); what a type does not write keeps whatever the
// record held. A triangle primitive's edges are numbered unlike the triangle flag bits' edges:
// primitive edge 0 runs from vertex 0 to vertex 2, edge 1 from vertex 2 to vertex 1, edge 2 from
// vertex 1 to vertex 0, hence the named triangle accessors.
#pragma once

#include "External/Qv/Collision/volumes/Volume.h"

#include <cstdint>

namespace zw::collision
{

using PrimitiveRoutine = void (*)(void* primitive);

// Entry 0 null, entries 1..5 one empty routine per type; nothing calls them.
extern const PrimitiveRoutine PrimitiveRoutineTable[6];

struct alignas(16) WorldPrimitive
{
    Vector3 position;
    Vector3 normals[3];
    Vector3 edges[3];
    Vector3 dimensions;
    Volume* volume;
    float radius;
    uint32_t tag;
    uint8_t numNormals;
    uint8_t numEdges;
    uint32_t type;
    uint32_t flags;
    float edgeCosines[3];
    PrimitiveRoutine typeRoutine;

    const Vector3& GetNormal(uint32_t i) const { return normals[i]; }
    void SetNormal(uint32_t i, const Vector3& v) { normals[i] = v; }
    const Vector3& GetEdge(uint32_t i) const { return edges[i]; }
    void SetEdge(uint32_t i, const Vector3& v) { edges[i] = v; }
    const Vector3& GetPosition() const { return position; }
    const Vector3& GetNormal0() const { return normals[0]; }
    const Vector3& GetNormal1() const { return normals[1]; }
    const Vector3& GetNormal2() const { return normals[2]; }
    const Vector3& GetFirstEdge() const { return edges[0]; }
    const Vector3& GetDimensions() const { return dimensions; }
    uint32_t GetType() const { return type; }
    uint32_t GetFlags() const { return flags; }
    VecFloat GetDimensionX() const { return VecFloat(zw::math::vpu::SplatX(dimensions.v)); }
    VecFloat GetDimensionY() const { return VecFloat(zw::math::vpu::SplatY(dimensions.v)); }
    float* GetRadiusAddress() { return &radius; }
    VecFloat GetRadius() const { return VecFloat(radius); }
    float GetFirstEdgeCosine() const { return edgeCosines[0]; }
    void SetEdgeCosine(uint32_t i, float c) { edgeCosines[i] = c; }
    float* GetEdgeCosineAddress(uint32_t i) { return &edgeCosines[i]; }
    // (c0, c1, c2, c0).
    Vector4 GetEdgeCosines() const
    {
        return Vector4(edgeCosines[0], edgeCosines[1], edgeCosines[2], edgeCosines[0]);
    }
    void SetEdgeCosines(float c0, float c1, float c2)
    {
        edgeCosines[0] = c0;
        edgeCosines[1] = c1;
        edgeCosines[2] = c2;
    }
    static const PrimitiveRoutine* GetRoutineAddress(uint32_t i)
    {
        return &PrimitiveRoutineTable[i];
    }
    WorldPrimitive* GetSelf() { return this; }

    // A triangle primitive's vertices and its edges by their ends.
    const Vector3& GetTriangleVertex0() const { return position; }
    const Vector3& GetTriangleVertex1() const { return normals[1]; }
    const Vector3& GetTriangleVertex2() const { return normals[2]; }
    const Vector3& GetTriangleEdgeFrom0To2() const { return edges[0]; }
    const Vector3& GetTriangleEdgeFrom2To1() const { return edges[1]; }
    const Vector3& GetTriangleEdgeFrom1To0() const { return edges[2]; }
};

// Fill of element i from volume i with transform i (an array of matrices, or an array of matrix
// pointers each of which may be null). Nothing for a count of 0 or less.
void FillPrimitives(WorldPrimitive* outPrimitives, Volume* volumes,
                    const Matrix44Affine* transforms, int32_t count);
void FillPrimitivesIndirect(WorldPrimitive* outPrimitives, Volume* volumes,
                            const Matrix44Affine* const* transformPointers, int32_t count);

// A triangle primitive from explicit, untransformed values.
void FillTrianglePrimitive(WorldPrimitive* out, const Vector3& vertex0, const Vector3& vertex1,
                           const Vector3& vertex2, const VecFloat& radius, uint32_t flags,
                           float cosine0, float cosine1, float cosine2, Volume* volume,
                           uint32_t tag, const Vector3& normal);

} // namespace zw::collision
