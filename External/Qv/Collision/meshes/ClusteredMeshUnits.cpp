// Decoding clustered mesh units into triangles: as triangle volumes in the mesh's frame, or as
// world primitives in a given frame with a box cull. Both answer the unit's size, which is how a
// walk steps from one unit to the next.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/meshes/EdgeCodes.h"

#include <cassert>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

struct DecodedUnit
{
    uint32_t flags;
    // Triangles: 1, 2 for a quad, the stored count for a fan.
    uint32_t triangles;
    uint32_t size;
    const uint8_t* indexes;
    // Null without edge codes.
    const uint8_t* codes;
    uint32_t groupId;
    uint32_t surfaceId;
};

// An id: one byte, and a second (high) byte when the size is 2.
uint32_t ReadDecoderId(const uint8_t** p, uint32_t size)
{
    uint32_t id = (*p)[0];
    ++*p;
    if (size == 2)
    {
        id |= uint32_t((*p)[0]) << 8;
        ++*p;
    }
    return id;
}

DecodedUnit DecodeUnit(const uint8_t* unit, uint32_t groupIdSize, uint32_t surfaceIdSize)
{
    DecodedUnit d{};
    d.flags = unit[0];
    const uint32_t type = d.flags & 15u;
    const uint8_t* p = unit + 1;
    d.triangles = 1;
    if (type == UnitType_Quad)
        d.triangles = 2;
    else if (type == UnitType_Fan)
        d.triangles = *p++;
    const uint32_t indexCount = d.triangles + 2u;
    d.indexes = p;
    p += indexCount;
    if ((d.flags & UnitFlag_EdgeCodes) != 0)
    {
        d.codes = p;
        p += indexCount;
    }
    if ((d.flags & UnitFlag_GroupId) != 0)
        d.groupId = ReadDecoderId(&p, groupIdSize);
    if ((d.flags & UnitFlag_SurfaceId) != 0)
        d.surfaceId = ReadDecoderId(&p, surfaceIdSize);
    d.size = uint32_t(p - unit);
    return d;
}

// Edge cosines and flags words of the unit's one or two triangles from its codes.
void EdgeData(float cosines[2][3], uint32_t flags[2], const DecodedUnit& d, const Vector3* v,
              uint32_t u)
{
    const uint8_t* c = d.codes;
    if (d.triangles == 1)
    {
        cosines[0][0] = EdgeCosineFromCode(c[0]);
        cosines[0][1] = EdgeCosineFromCode(c[1]);
        cosines[0][2] = EdgeCosineFromCode(c[2]);
        flags[0] = TriangleFlagsFromEdgeCodes(c[0], c[1], c[2], u);
        return;
    }
    uint8_t convex = 0;
    const float shared = QuadSharedEdge(&convex, v[0], v[1], v[2], v[3]);
    cosines[0][0] = EdgeCosineFromCode(c[0]);
    cosines[0][1] = shared;
    cosines[0][2] = EdgeCosineFromCode(c[2]);
    flags[0] = TriangleFlagsFromEdgeCodes(c[0], (c[1] & 0x40u) | convex, c[2], u);
    cosines[1][0] = EdgeCosineFromCode(c[3]);
    cosines[1][1] = shared;
    cosines[1][2] = EdgeCosineFromCode(c[1]);
    flags[1] = TriangleFlagsFromEdgeCodes(c[3], (c[2] & 0x40u) | convex, c[1], u);
}

// The vertices of the unit's triangles: A = (v0, v1, v2), B = (v3, v2, v1).
void TriangleCorners(const Vector3* v, uint32_t triangle, Vector3 corners[3])
{
    if (triangle == 0)
    {
        corners[0] = v[0];
        corners[1] = v[1];
        corners[2] = v[2];
    }
    else
    {
        corners[0] = v[3];
        corners[1] = v[2];
        corners[2] = v[1];
    }
}

void DecodeVertices(const ClusteredMeshCluster* cluster, const DecodedUnit& d,
                    const float* granularity, Vector3* v)
{
    if (d.triangles == 2)
        cluster->GetQuadVertices(v, d.indexes[0], d.indexes[1], d.indexes[2], d.indexes[3],
                                 granularity);
    else
        cluster->GetTriangleVertices(v, d.indexes[0], d.indexes[1], d.indexes[2], granularity);
}

} // namespace

uint32_t ClusteredMeshCluster::GetUnitVolumes(uint32_t unitOffset, const UnitParameters& params,
                                              TriangleVolume* out, uint32_t* triangleCount) const
{
    assert(unitOffset < unitDataSize && "unit offset past the cluster's unit data");
    const DecodedUnit d =
        DecodeUnit(GetUnitData() + unitOffset, params.groupIdSize, params.surfaceIdSize);
    *triangleCount = d.triangles;
    if (d.triangles != 1 && d.triangles != 2)
        return d.size;

    Vector3 v[4];
    DecodeVertices(this, d, &params.granularity, v);
    float cosines[2][3];
    uint32_t flags[2];
    if (d.codes != nullptr)
        EdgeData(cosines, flags, d, v, params.meshFlags & 0xFFu);
    for (uint32_t i = 0; i < d.triangles; ++i)
    {
        Vector3 corners[3];
        TriangleCorners(v, i, corners);
        TriangleVolume* triangle =
            ::new (&out[i]) TriangleVolume(corners[0], corners[1], corners[2], 0.0f);
        triangle->SetGroup(d.groupId);
        triangle->SetSurface(d.surfaceId);
        if (d.codes != nullptr)
        {
            triangle->SetEdgeCosines(cosines[i][0], cosines[i][1], cosines[i][2]);
            triangle->SetFlags(flags[i] | VolumeFlag_NormalStale);
        }
    }
    return d.size;
}

uint32_t ClusteredMesh::GetUnitVolumes(uint32_t clusterIndex, uint32_t unitOffset,
                                       TriangleVolume* out, uint32_t* triangleCount) const
{
    const UnitParameters params = GetUnitParameters();
    return GetCluster(clusterIndex)->GetUnitVolumes(unitOffset, params, out, triangleCount);
}

uint32_t ClusteredMesh::GetUnitTriangle(uint32_t clusterIndex, uint32_t unitOffset,
                                        uint32_t triangleIndex, TriangleVolume* out) const
{
    const uint32_t type = GetUnitType(clusterIndex, unitOffset);
    uint32_t count = 0;
    if (type == 0 || type == UnitType_Triangle)
        return GetUnitVolumes(clusterIndex, unitOffset, out, &count);
    assert(triangleIndex < 2 && "a unit holds at most two decoded triangles");
    TriangleVolume local[2];
    const uint32_t size = GetUnitVolumes(clusterIndex, unitOffset, local, &count);
    if (triangleIndex < count && count <= 2)
        *out = local[triangleIndex];
    return size;
}

uint32_t ClusteredMeshCluster::GetUnitPrimitives(uint32_t unitOffset, const BoundingBox& box,
                                                 const Matrix44Affine* transform,
                                                 WorldPrimitive* out, uint32_t* count,
                                                 const UnitParameters* params) const
{
    assert(unitOffset < unitDataSize && "unit offset past the cluster's unit data");
    const DecodedUnit d =
        DecodeUnit(GetUnitData() + unitOffset, params->groupIdSize, params->surfaceIdSize);
    *count = 0;
    if (d.triangles != 1 && d.triangles != 2)
        return d.size;

    Vector3 v[4];
    DecodeVertices(this, d, &params->granularity, v);
    const uint32_t n = d.triangles == 2 ? 4u : 3u;
    __m128 lo = v[0].v, hi = v[0].v;
    for (uint32_t i = 1; i < n; ++i)
    {
        lo = Min(lo, v[i].v);
        hi = Max(hi, v[i].v);
    }
    // Boxes overlap when no gap separates them on x, y or z; touching counts as overlap.
    const __m128 gap = Max(Max(Sub(lo, box.m_max.v), Sub(box.m_min.v, hi)), _mm_setzero_ps());
    if ((_mm_movemask_ps(_mm_cmpeq_ps(gap, _mm_setzero_ps())) & 7) != 7)
        return d.size;

    float cosines[2][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    uint32_t flags[2] = {0x1E0u, 0x1E0u};
    if (d.codes != nullptr)
        EdgeData(cosines, flags, d, v, params->meshFlags & 0xFFu);
    Vector3 p[4];
    for (uint32_t i = 0; i < n; ++i)
        p[i].v = transform != nullptr ? TransformPoint(*transform, v[i].v) : v[i].v;
    const uint32_t idWord = (d.surfaceId << 16) | d.groupId;
    for (uint32_t i = 0; i < d.triangles; ++i)
    {
        Vector3 corners[3];
        TriangleCorners(p, i, corners);
        const Vector3 normal(NormalizeRefined(
            Cross(Sub(corners[1].v, corners[0].v), Sub(corners[2].v, corners[0].v))));
        FillTrianglePrimitive(&out[i], corners[0], corners[1], corners[2], VecFloat(0.0f), flags[i],
                              cosines[i][0], cosines[i][1], cosines[i][2], nullptr, idWord, normal);
    }
    *count = d.triangles;
    return d.size;
}

} // namespace zw::collision
