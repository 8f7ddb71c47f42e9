// The query slots of the clustered meshes. One walk serves both kinds and both queries: the
// KD-tree's nodes are visited with their boxes (children culled by the query), a leaf names its
// first unit by reference and holds that many consecutive units, and each unit decodes to one or
// two triangles. The position (cluster, unit, triangle) stays in the query's workspace, so a
// walk stopped by a full buffer resumes at the triangle that did not fit.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/meshes/MeshQuerySupport.h"
#include "External/Qv/Collision/trees/FatLine.h"
#include "External/Qv/Collision/trees/KDTreeNodeIterator.h"

#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

struct alignas(16) ClusteredWalk
{
    // Constructed in place when the walk starts with a tree; unused without one.
    alignas(KDTreeNodeIterator) unsigned char nodeStorage[sizeof(KDTreeNodeIterator)];
    BoundingBox box;
    FatLine line;
    uint32_t cluster;
    uint32_t unitOffset;
    uint32_t unitsLeft;
    uint32_t triangle;
    bool hasTree;

    KDTreeNodeIterator* Nodes() { return reinterpret_cast<KDTreeNodeIterator*>(nodeStorage); }
};
static_assert(sizeof(ClusteredWalk) <= VolumeBBoxQuery::WorkspaceSize);
static_assert(sizeof(ClusteredWalk) <= VolumeLineQuery::WorkspaceSize);

// Where the units come from: a tree's mesh, or the single cluster.
struct UnitSource
{
    const ClusteredMesh* mesh;
    const ClusteredMeshCluster* single;
    UnitParameters params;
    uint32_t numTagBits;

    const ClusteredMeshCluster* Cluster(uint32_t index) const
    {
        return mesh != nullptr ? mesh->GetCluster(index) : single;
    }
    uint32_t Tag(uint32_t cluster, uint32_t unitOffset, uint32_t triangle) const
    {
        if (mesh != nullptr)
            return mesh->MakeTag(unitOffset, triangle, cluster);
        return unitOffset | (triangle << ((numTagBits - 1u) & 31u));
    }
};

void StartWalk(ClusteredWalk* walk, const UnitSource& source)
{
    walk->triangle = 0;
    walk->cluster = 0;
    walk->unitOffset = 0;
    if (source.mesh != nullptr)
    {
        const KDTree* tree = source.mesh->mKDTree;
        ::new (walk->nodeStorage) KDTreeNodeIterator(tree, KDTreeNodeBox(0, tree->m_bbox), 0);
        walk->hasTree = true;
        walk->unitsLeft = 0;
    }
    else
    {
        walk->hasTree = false;
        walk->unitsLeft = source.single->unitCount;
    }
}

// Runs the walk until it ends (1) or the visitor refuses a triangle (0, the triangle kept).
template <typename Visitor>
int Walk(ClusteredWalk* walk, const UnitSource& source, Visitor& visitor)
{
    for (;;)
    {
        if (walk->unitsLeft > 0)
        {
            TriangleVolume triangles[2];
            uint32_t count = 0;
            const uint32_t size =
                source.Cluster(walk->cluster)
                    ->GetUnitVolumes(walk->unitOffset, source.params, triangles, &count);
            // Fans of more than two triangles are not decoded into volumes.
            if (count > 2)
                count = 0;
            for (; walk->triangle < count; ++walk->triangle)
            {
                const uint32_t tag = source.Tag(walk->cluster, walk->unitOffset, walk->triangle);
                if (!visitor.Visit(triangles[walk->triangle], tag))
                    return 0;
            }
            walk->triangle = 0;
            walk->unitOffset += size;
            --walk->unitsLeft;
            continue;
        }
        if (!walk->hasTree)
            return 1;
        KDTreeNodeIterator* nodes = walk->Nodes();
        KDTreeNodeBox nodeBox;
        if (!nodes->Pop(&nodeBox))
            return 1;
        if (nodes->IsBranch())
        {
            const BranchNode& node = source.mesh->mKDTree->m_branchNodes[nodes->GetBranchIndex()];
            KDTreeNodeBox right = nodeBox;
            SetElement(&right.m_bbox.m_min, node.m_axis, node.m_extents[1]);
            KDTreeNodeBox left = nodeBox;
            SetElement(&left.m_bbox.m_max, node.m_axis, node.m_extents[0]);
            if (visitor.Accepts(right.m_bbox) && !nodes->PushChild(1, right))
                return 1;
            if (visitor.Accepts(left.m_bbox) && !nodes->PushChild(0, left))
                return 1;
            continue;
        }
        uint32_t first, count;
        nodes->GetLeafEntries(&first, &count);
        if (count == 0)
            continue;
        source.mesh->GetUnitReferenceParts(first, &walk->cluster, &walk->unitOffset);
        walk->unitsLeft = count;
        walk->triangle = 0;
    }
}

struct BoxVisitor
{
    VolumeBBoxQuery* query;
    const Matrix44Affine* transform;
    const BoundingBox* localBox;
    uint32_t tagBits;

    bool Accepts(const BoundingBox& nodeBox) const { return BoxesOverlap(nodeBox, *localBox); }
    bool Visit(const TriangleVolume& triangle, uint32_t tag)
    {
        Vector3 v0, v1, v2;
        triangle.GetVertices(&v0, &v1, &v2, nullptr);
        const BoundingBox box = TriangleBox(v0, v1, v2, transform);
        if (!BoxesOverlap(box, query->m_queryBox))
            return true;
        if (query->m_resultCount >= query->m_resultCapacity)
        {
            query->m_flags |= BBoxQueryFlag_ResultsFull;
            return false;
        }
        Volume* primitive = query->TakePrimitive();
        if (primitive == nullptr)
        {
            query->m_flags |= BBoxQueryFlag_PrimitivesFull;
            return false;
        }
        *primitive = triangle;
        return query->AddResult(primitive, transform, box,
                                (tag << (query->m_parentTagBits & 31u)) | query->m_parentTag,
                                tagBits);
    }
};

struct LineVisitor
{
    VolumeLineQuery* query;
    const Matrix44Affine* transform;
    const FatLine* line;
    Vector3 start;
    Vector3 delta;
    bool oneSided;
    uint32_t tagBits;

    bool Accepts(const BoundingBox& nodeBox) const
    {
        float enter = 0.0f, exit = 1.0f;
        for (uint32_t a = 0; a < 3; ++a)
        {
            const float t0 = static_cast<float>(
                (double(nodeBox.m_min.Lane(a)) - line->margin[a] - line->base[a]) *
                line->inverseDelta[a]);
            const float t1 = static_cast<float>(
                (double(nodeBox.m_max.Lane(a)) + line->margin[a] - line->base[a]) *
                line->inverseDelta[a]);
            const float lo = t0 < t1 ? t0 : t1, hi = t0 < t1 ? t1 : t0;
            enter = lo > enter ? lo : enter;
            exit = hi < exit ? hi : exit;
        }
        if (!(enter <= exit))
            return false;
        return query->m_mode == LineQueryMode_All || enter <= query->m_closestT;
    }
    bool Visit(const TriangleVolume& triangle, uint32_t tag)
    {
        if (query->m_resultCount >= query->m_resultLimit ||
            query->m_primitiveCount >= query->m_primitiveCapacity)
            return false;
        Vector3 v0, v1, v2;
        triangle.GetVertices(&v0, &v1, &v2, nullptr);
        const bool sided = oneSided || (triangle.GetFlags() & VolumeFlag_OneSided) != 0;
        if (!TestLineTriangle(&query->m_results[query->m_resultCount].hit, start, delta, v0, v1, v2,
                              query->m_fatness, sided))
            return true;
        Volume* primitive = query->TakePrimitive();
        *primitive = triangle;
        CompleteLineHit(query, primitive, transform,
                        (tag << (query->m_parentTagBits & 31u)) | query->m_parentTag, tagBits);
        return true;
    }
};

int RunBoxQuery(const UnitSource& source, const PartProvider& provider, VolumeBBoxQuery* query,
                const Matrix44Affine* transform)
{
    auto* walk = static_cast<ClusteredWalk*>(query->m_workspace);
    if (query->m_aggregateState == nullptr)
    {
        const BoundingBox local = transform != nullptr
                                      ? InverseTransformBox(query->m_queryBox, *transform)
                                      : query->m_queryBox;
        walk->box = GrowBox(local, 2.0f * source.params.granularity);
        StartWalk(walk, source);
        query->m_aggregateState = walk;
    }
    BoxVisitor visitor{query, transform, &walk->box,
                       query->m_parentTagBits + (provider.m_numTagBits & 0xFFu)};
    const int done = Walk(walk, source, visitor);
    query->m_aggregateResume[0] = walk->cluster;
    query->m_aggregateResume[1] = walk->unitOffset;
    query->m_aggregateResume[2] = walk->triangle;
    return done;
}

int RunLineQuery(const UnitSource& source, const PartProvider& provider, const BoundingBox& bounds,
                 VolumeLineQuery* query, const Matrix44Affine* transform)
{
    auto* walk = static_cast<ClusteredWalk*>(query->m_workspace);
    const Vector3 start = InverseTransformPoint(*transform, query->m_lineStart);
    const Vector3 end = InverseTransformPoint(*transform, query->m_lineEnd);
    if (query->m_aggregateState == nullptr)
    {
        walk->line.InitFattened(start, end, VecFloat(query->m_fatness), bounds);
        StartWalk(walk, source);
        query->m_aggregateState = walk;
    }
    LineVisitor visitor{query,
                        transform,
                        &walk->line,
                        start,
                        Vector3(Sub(end.v, start.v)),
                        (source.params.meshFlags & ClusteredMeshFlag_OneSided) != 0,
                        query->m_parentTagBits + (provider.m_numTagBits & 0xFFu)};
    return Walk(walk, source, visitor);
}

} // namespace

int ClusteredMesh::BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const
{
    const UnitSource source{this, nullptr, GetUnitParameters(), m_numTagBits};
    return RunBoxQuery(source, *this, query, transform);
}

int ClusteredMesh::LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const
{
    const UnitSource source{this, nullptr, GetUnitParameters(), m_numTagBits};
    return RunLineQuery(source, *this, mKDTree->m_bbox, query, transform);
}

int SingleClusterMesh::BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const
{
    const UnitSource source{nullptr, mCluster, GetUnitParameters(), m_numTagBits};
    return RunBoxQuery(source, *this, query, transform);
}

int SingleClusterMesh::LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const
{
    const UnitSource source{nullptr, mCluster, GetUnitParameters(), m_numTagBits};
    return RunLineQuery(source, *this, m_bbox, query, transform);
}

} // namespace zw::collision
