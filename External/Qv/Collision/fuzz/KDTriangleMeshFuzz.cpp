// Fuzzes the KD triangle mesh as loaded data gives it: any vertices, triangle indices, ids and
// branch nodes (NaN included). Validate must refuse what it cannot walk safely; a mesh it accepts
// then takes edge flags, validates again, and serves box and line queries with small buffers
// through an aggregate, whose passes must end with every result inside its buffer.
//
// Input, as a stream of words (zeros past the end): counts (vertices, triangles and branch nodes
// in bytes 0, 1, 2), the vertex tolerance, the tree box, the vertices, the triangles (three byte
// indices in a word, then the id), the branch nodes, then the query: segment, fatness, box and the
// buffer size.
#include "External/Qv/Collision/meshes/KDTriangleMesh.h"
#include "External/Qv/Collision/queries/VolumeBBoxQuery.h"
#include "External/Qv/Collision/queries/VolumeLineQuery.h"
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace zw::collision;
using zw::collision::fuzz::FuzzInput;

namespace
{

struct Free
{
    void operator()(void* p) const { std::free(p); }
};

std::unique_ptr<void, Free> Allocate(size_t size)
{
    return std::unique_ptr<void, Free>(std::aligned_alloc(16, (size + 15) & ~size_t(15)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The tree check prints a line per fault; the runs need none of them.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 0;
    RegisterVolumeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint32_t counts = in.Word();
    const uint32_t numVertices = counts & 63u;
    const uint32_t numTriangles = (counts >> 8) & 63u;
    const uint32_t numBranchNodes = (counts >> 16) & 15u;
    const float tolerance = in.Float();
    const Vector3 boxMin = in.Vector();
    const Vector3 boxMax = in.Vector();
    const BoundingBox treeBox(boxMin, boxMax);

    auto block = Allocate(
        KDTriangleMesh::GetMemoryRequirement(numVertices, numTriangles, numBranchNodes).size);
    KDTriangleMesh* mesh =
        KDTriangleMesh::InitializeInMemory(MemoryBlock(block.get()), numVertices, numTriangles,
                                           numBranchNodes, &treeBox, &KDTriangleMeshDescriptor, 80);
    for (uint32_t i = 0; i < numVertices; ++i)
        mesh->m_vertices[i] = in.Vector();
    for (uint32_t i = 0; i < numTriangles; ++i)
    {
        const uint32_t indices = in.Word();
        mesh->m_triangles[i] = KDTriangle{
            {indices & 0xFFu, (indices >> 8) & 0xFFu, (indices >> 16) & 0xFFu}, in.Word()};
    }
    for (uint32_t i = 0; i < numBranchNodes; ++i)
    {
        BranchNode& node = mesh->m_kdTree->m_branchNodes[i];
        node.m_parent = in.Word();
        node.m_axis = in.Word();
        for (NodeRef& ref : node.m_childRefs)
        {
            ref.m_content = in.Word();
            ref.m_index = in.Word();
        }
        node.m_extents[0] = in.Float();
        node.m_extents[1] = in.Float();
    }
    mesh->UpdateBoundingBox();
    if (!mesh->Validate())
        return 0;
    mesh->ComputeEdgeFlags(tolerance);
    if (!mesh->Validate())
        std::abort();

    const Vector3 start = in.Vector();
    const Vector3 end = in.Vector();
    const float fatness = in.Float();
    const Vector3 queryMin = in.Vector();
    const Vector3 queryMax = in.Vector();
    const uint32_t capacity = 1u + (in.Word() & 7u);

    AggregateVolume aggregate(mesh);
    Volume* inputs[] = {&aggregate};
    auto boxBlock = Allocate(VolumeBBoxQuery::GetMemoryRequirement(2, capacity).size);
    VolumeBBoxQuery* box =
        VolumeBBoxQuery::InitializeInMemory(MemoryBlock(boxBlock.get()), 2, capacity);
    box->Begin(inputs, nullptr, 1, BoundingBox(queryMin, queryMax));
    for (uint32_t pass = 0; pass < 1000 && !box->IsFinished(); ++pass)
    {
        if (box->GetOverlaps() > capacity)
            std::abort();
    }

    auto lineBlock = Allocate(VolumeLineQuery::GetMemoryRequirement(2, capacity).size);
    VolumeLineQuery* line =
        VolumeLineQuery::InitializeInMemory(MemoryBlock(lineBlock.get()), 2, capacity);
    line->Begin(inputs, nullptr, 1, start, end, fatness);
    for (uint32_t pass = 0; pass < 1000 && !line->IsFinished(); ++pass)
    {
        const uint32_t n = line->GetAllIntersections();
        if (n > capacity)
            std::abort();
        for (uint32_t i = 0; i < n; ++i)
        {
            const float t = line->m_results[i].hit.t;
            if (!(t >= 0.0f && t <= 1.0f))
                std::abort();
        }
    }
    line->Begin(inputs, nullptr, 1, start, end, fatness);
    (void)line->GetNearestIntersection();
    return 0;
}
