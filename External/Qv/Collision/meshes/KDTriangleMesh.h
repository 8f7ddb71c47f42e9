// The KD-tree triangle mesh: an indexed triangle mesh with a KD-tree over its triangles and four
// flag bits per triangle, the part provider of type 0x00080003.
//
// Built in one block of GetMemoryRequirement bytes: the record, then the vertices, the triangles,
// the flag words and the tree with its branch nodes. The tree's leaves cover the triangle indices
// 0 .. m_numParts - 1 in order (Validate checks it). A triangle's nibble: bit 0 one-sided, bits
// 1..3 the convex flags of edges 0..2 (edge i runs from vertex i to vertex (i + 1) mod 3).
//
// Queries only read the mesh, and several may run at once; scaling and ComputeEdgeFlags write it
// and must not overlap a query (a mutation counter asserts this in debug builds). Between two
// runs of one query the mesh's walk lives in the query's workspace.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/volumes/PartProvider.h"

#include <atomic>
#include <cstdint>

namespace zw::collision
{

class VolumeLineQuery;
class VolumeBBoxQuery;
struct Volume;

struct KDTriangle
{
    uint32_t m_vertexIndices[3];
    // Given to a triangle's volume as both its group and its surface.
    uint32_t m_id;
};
static_assert(sizeof(KDTriangle) == 16);

struct alignas(16) KDTriangleMesh : PartProvider
{
    uint32_t m_numVertices;
    KDTriangle* m_triangles;
    Vector3* m_vertices;
    KDTree* m_kdTree;
    uint32_t* m_triangleFlags;
    // Non-zero while an operation that writes the mesh runs.
    std::atomic<uint32_t> m_mutations;

    static MemoryRequirement GetMemoryRequirement(uint32_t numVertices, uint32_t numTriangles,
                                                  uint32_t numBranchNodes);
    // Lays the arrays out after the record (after the larger of headerSize and the record's own
    // size, 16-aligned): vertices, triangles, flag words, then the tree, 16-aligned.
    KDTriangleMesh* Initialize(uint32_t numVertices, uint32_t numTriangles,
                               const PartProviderDescriptor* descriptor, uint32_t headerSize);
    // Builds the mesh and its tree record at the block's address and sets every triangle
    // one-sided with three convex edges; null (building nothing) for a missing or misaligned
    // address. The vertices, triangles and branch nodes are the caller's to fill.
    static KDTriangleMesh* InitializeInMemory(const MemoryBlock& memory, uint32_t numVertices,
                                              uint32_t numTriangles, uint32_t numBranchNodes,
                                              const BoundingBox* bbox,
                                              const PartProviderDescriptor* descriptor,
                                              uint32_t headerSize);

    uint32_t GetTriangleNibble(uint32_t t) const
    {
        return (m_triangleFlags[t / 8] >> (4 * (t % 8))) & 0xFu;
    }
    // The volume flags a triangle volume of t receives: enabled, normal stale and the nibble.
    uint32_t GetTriangleFlags(uint32_t t) const { return GetTriangleNibble(t) * 16u + 3u; }
    // nibble = (nibble without the bits of mask) | value; returns the nibble's bit position.
    uint32_t SetTriangleFlags(uint32_t t, uint32_t value, uint32_t mask);
    uint32_t GetSize() const;
    void UpdateBoundingBox();
    // Triangle t as a triangle volume in the mesh's frame, built in out.
    void MakeTriangleVolume(uint32_t t, Volume* out) const;

    // 1 when the mesh has delivered everything, 0 when a buffer of the query filled first.
    int LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const;
    int BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const;

    // Edge flags and validation.
    void ComputeEdgeFlags(float vertexTolerance);
    bool Validate() const;
    // Unit normal into out (the raw cross product when degenerate); returns twice the area, 0
    // when degenerate.
    float GetTriangleNormal(uint32_t t, Vector3* out) const;
    bool IsSeparatedByEdge(uint32_t a, uint32_t b, const Vector3& normal) const;
    void UpdateFlagsFromNeighbour(uint32_t i, uint32_t j, float toleranceSquared, float halfSize,
                                  const Vector3& normalI);
};

// The incircle of a triangle: returns its radius, writes its centre and, when asked, the
// perimeter.
float TriangleIncircle(const Vector3& p0, const Vector3& p1, const Vector3& p2, Vector3* centre,
                       float* perimeter);

} // namespace zw::collision
