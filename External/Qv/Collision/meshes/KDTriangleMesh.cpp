#include "External/Qv/Collision/meshes/KDTriangleMesh.h"

#include "External/Qv/Collision/meshes/MeshQuerySupport.h"
#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"
#include "External/Qv/Collision/queries/VolumeLineQuery.h"
#include "External/Qv/Collision/trees/KDTreeIterators.h"

#include <cassert>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

// The walks kept between runs must fit the queries' workspaces.
static_assert(sizeof(KDTreeLineIterator) <= VolumeLineQuery::WorkspaceSize);
static_assert(sizeof(KDTreeBoxIterator) <= VolumeBBoxQuery::WorkspaceSize);
static_assert(alignof(KDTreeLineIterator) <= 16 && alignof(KDTreeBoxIterator) <= 16);

namespace
{

size_t AlignUp16(size_t value)
{
    return (value + 15u) & ~size_t(15u);
}

// Bytes from the record's start to the vertices.
size_t HeaderBytes(uint32_t headerSize)
{
    return AlignUp16(headerSize > sizeof(KDTriangleMesh) ? headerSize : sizeof(KDTriangleMesh));
}

size_t FlagBytes(uint32_t numTriangles)
{
    return 4u * ((size_t(numTriangles) + 7u) / 8u);
}

// Bytes from the vertices to the tree record.
size_t ArrayBytes(uint32_t numVertices, uint32_t numTriangles)
{
    return AlignUp16(sizeof(Vector3) * size_t(numVertices) +
                     sizeof(KDTriangle) * size_t(numTriangles) + FlagBytes(numTriangles));
}

} // namespace

MemoryRequirement KDTriangleMesh::GetMemoryRequirement(uint32_t numVertices, uint32_t numTriangles,
                                                       uint32_t numBranchNodes)
{
    const size_t size = HeaderBytes(0) + ArrayBytes(numVertices, numTriangles) +
                        KDTree::GetMemoryRequirement(numBranchNodes).size;
    return MemoryRequirement{AlignUp16(size), 16};
}

KDTriangleMesh* KDTriangleMesh::Initialize(uint32_t numVertices, uint32_t numTriangles,
                                           const PartProviderDescriptor* descriptor,
                                           uint32_t headerSize)
{
    PartProvider::Initialize(numTriangles, descriptor);
    m_numVertices = numVertices;
    uint8_t* cursor = reinterpret_cast<uint8_t*>(this) + HeaderBytes(headerSize);
    m_vertices = reinterpret_cast<Vector3*>(cursor);
    cursor += sizeof(Vector3) * size_t(numVertices);
    m_triangles = reinterpret_cast<KDTriangle*>(cursor);
    cursor += sizeof(KDTriangle) * size_t(numTriangles);
    m_triangleFlags = reinterpret_cast<uint32_t*>(cursor);
    m_kdTree = reinterpret_cast<KDTree*>(reinterpret_cast<uint8_t*>(m_vertices) +
                                         ArrayBytes(numVertices, numTriangles));
    m_mutations.store(0, std::memory_order_relaxed);
    return this;
}

KDTriangleMesh* KDTriangleMesh::InitializeInMemory(const MemoryBlock& memory, uint32_t numVertices,
                                                   uint32_t numTriangles, uint32_t numBranchNodes,
                                                   const BoundingBox* bbox,
                                                   const PartProviderDescriptor* descriptor,
                                                   uint32_t headerSize)
{
    void* address = UsableAddress(memory);
    if (address == nullptr)
        return nullptr;
    auto* mesh = ::new (address) KDTriangleMesh;
    mesh->Initialize(numVertices, numTriangles, descriptor, headerSize);
    KDTree::InitializeInMemory(MemoryBlock(mesh->m_kdTree), numBranchNodes, numTriangles, *bbox);
    for (size_t w = 0; w < FlagBytes(numTriangles) / 4u; ++w)
        mesh->m_triangleFlags[w] = 0xFFFFFFFFu;
    return mesh;
}

uint32_t KDTriangleMesh::SetTriangleFlags(uint32_t t, uint32_t value, uint32_t mask)
{
    const uint32_t shift = 4u * (t % 8u);
    uint32_t& word = m_triangleFlags[t / 8u];
    word = (word & ~((mask & 0xFu) << shift)) | ((value & 0xFu) << shift);
    return shift;
}

uint32_t KDTriangleMesh::GetSize() const
{
    return static_cast<uint32_t>(
        AlignUp16(HeaderBytes(0) + ArrayBytes(m_numVertices, m_numParts) +
                  KDTree::GetMemoryRequirement(m_kdTree->m_numBranchNodes).size));
}

void KDTriangleMesh::UpdateBoundingBox()
{
    m_bbox = m_kdTree->m_bbox;
}

void KDTriangleMesh::MakeTriangleVolume(uint32_t t, Volume* out) const
{
    const KDTriangle& triangle = m_triangles[t];
    auto* volume = ::new (out) TriangleVolume(m_vertices[triangle.m_vertexIndices[0]],
                                              m_vertices[triangle.m_vertexIndices[1]],
                                              m_vertices[triangle.m_vertexIndices[2]], 0.0f);
    volume->SetGroup(triangle.m_id);
    volume->SetSurface(triangle.m_id);
    volume->SetFlags(GetTriangleFlags(t));
}

int KDTriangleMesh::LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const
{
    assert(m_mutations.load(std::memory_order_relaxed) == 0 && "mesh written during a query");
    const Vector3 start = InverseTransformPoint(*transform, query->m_lineStart);
    const Vector3 end = InverseTransformPoint(*transform, query->m_lineEnd);
    const Vector3 delta(Sub(end.v, start.v));
    auto* iterator = static_cast<KDTreeLineIterator*>(query->m_workspace);
    if (query->m_aggregateState == nullptr)
    {
        iterator->Initialize(m_kdTree, start, end, query->m_fatness);
        query->m_aggregateState = iterator;
    }
    if (query->m_mode != LineQueryMode_All)
        iterator->ClipToParameter(query->m_closestT);
    const uint32_t tagBits = query->m_parentTagBits + (m_numTagBits & 0xFFu);
    while (query->m_resultCount < query->m_resultLimit &&
           query->m_primitiveCount < query->m_primitiveCapacity)
    {
        uint32_t t;
        if (!iterator->NextEntry(&t))
            return query->m_resultCount < query->m_resultLimit;
        const KDTriangle& triangle = m_triangles[t];
        if (!TestLineTriangle(&query->m_results[query->m_resultCount].hit, start, delta,
                              m_vertices[triangle.m_vertexIndices[0]],
                              m_vertices[triangle.m_vertexIndices[1]],
                              m_vertices[triangle.m_vertexIndices[2]], query->m_fatness))
            continue;
        Volume* primitive = query->TakePrimitive();
        MakeTriangleVolume(t, primitive);
        if (CompleteLineHit(query, primitive, transform,
                            ((t + 1u) << (query->m_parentTagBits & 31u)) | query->m_parentTag,
                            tagBits))
            iterator->ClipToParameter(query->m_closestT);
    }
    return query->m_resultCount < query->m_resultLimit;
}

int KDTriangleMesh::BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const
{
    assert(m_mutations.load(std::memory_order_relaxed) == 0 && "mesh written during a query");
    auto* iterator = static_cast<KDTreeBoxIterator*>(query->m_workspace);
    if (query->m_aggregateState == nullptr)
    {
        const BoundingBox local = transform != nullptr
                                      ? InverseTransformBox(query->m_queryBox, *transform)
                                      : query->m_queryBox;
        iterator->Initialize(m_kdTree, local);
        query->m_aggregateState = iterator;
    }
    const uint32_t tagBits = query->m_parentTagBits + (m_numTagBits & 0xFFu);
    while (query->m_primitiveCount < query->m_primitiveCapacity &&
           query->m_resultCount < query->m_resultCapacity)
    {
        uint32_t t;
        if (!iterator->NextEntry(&t))
            break;
        const KDTriangle& triangle = m_triangles[t];
        const BoundingBox box = TriangleBox(m_vertices[triangle.m_vertexIndices[0]],
                                            m_vertices[triangle.m_vertexIndices[1]],
                                            m_vertices[triangle.m_vertexIndices[2]], transform);
        Volume* primitive = query->TakePrimitive();
        MakeTriangleVolume(t, primitive);
        query->AddResult(primitive, transform, box,
                         ((t + 1u) << (query->m_parentTagBits & 31u)) | query->m_parentTag,
                         tagBits);
    }
    const bool done = query->m_resultCount < query->m_resultCapacity;
    if (!done)
        query->m_flags |= BBoxQueryFlag_ResultsFull;
    if (query->m_primitiveCount >= query->m_primitiveCapacity)
    {
        query->m_flags |= BBoxQueryFlag_PrimitivesFull;
        return 0;
    }
    return done ? 1 : 0;
}

} // namespace zw::collision
