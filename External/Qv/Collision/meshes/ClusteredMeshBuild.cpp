// Laying out and filling clustered meshes: sizes, the block layout, clusters vertex by vertex and
// unit by unit, tag bits, and the per-cluster KD sub-trees.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace zw::collision
{

using namespace zw::math::vpu;

namespace
{

constexpr uint32_t MaxClusterBytes = 0xFFFFu;

uint64_t Align16(uint64_t value)
{
    return (value + 15u) & ~uint64_t(15u);
}

// trunc(ln(n) / ln(2)) with each logarithm rounded to float and the division in float; 0 for 0.
uint32_t FloatLog2(uint32_t n)
{
    if (n == 0)
        return 0;
    const float a = float(std::log(double(float(n))));
    const float b = float(std::log(2.0));
    return uint32_t(int32_t(a / b));
}

// Blocks of 16 bytes the vertex data of n vertices takes.
uint32_t VertexBlocks(uint32_t n, uint32_t mode)
{
    if (mode == ClusterCompression_16Bit)
        return (6u * n + 27u) >> 4;
    if (mode == ClusterCompression_32Bit)
        return (12u * n + 15u) >> 4;
    return n;
}

// The end of vertex i's bytes, counted from the vertex data's start.
uint32_t VertexEnd(uint32_t i, uint32_t mode)
{
    if (mode == ClusterCompression_16Bit)
        return 12u + 6u * (i + 1u);
    if (mode == ClusterCompression_32Bit)
        return 12u * (i + 1u);
    return 16u * (i + 1u);
}

// v * r truncated toward zero, when it fits 32 bits.
bool Quantise(float v, float r, int64_t* out)
{
    const float f = v * r;
    if (!(f >= -2147483648.0f && f < 2147483648.0f))
        return false;
    *out = int64_t(f);
    return true;
}

uint32_t IdBytes(uint32_t size)
{
    return size == 2 ? 2u : 1u;
}

bool IdFits(uint32_t id, uint32_t size)
{
    return id <= (size == 2 ? 0xFFFFu : 0xFFu);
}

void StoreId(uint8_t* p, uint32_t id, uint32_t size)
{
    p[0] = uint8_t(id);
    if (size == 2)
        p[1] = uint8_t(id >> 8);
}

BoundingBox ClusterVertexBox(const ClusteredMeshCluster* cluster, const float* granularity)
{
    BoundingBox box(Vector3(FLT_MAX, FLT_MAX, FLT_MAX), Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    for (uint32_t i = 0; i < cluster->vertexCount; ++i)
    {
        Vector3 v;
        cluster->GetVertex(&v, i, granularity);
        box.m_min.v = Min(box.m_min.v, v.v);
        box.m_max.v = Max(box.m_max.v, v.v);
    }
    return box;
}

struct Span
{
    uint32_t first;
    uint32_t cluster;
    uint32_t count;
    uint32_t last;
};
static_assert(sizeof(Span) == 16);

} // namespace

void SizeAndAlignment::Add(const SizeAndAlignment& other)
{
    size = AlignUp(size, other.alignment) + other.size;
    alignment = std::max(alignment, other.alignment);
}

uintptr_t* MemoryCursor::Take(uintptr_t* out, uintptr_t size, uintptr_t alignment)
{
    if (alignment > 1)
        m_position = (m_position + alignment - 1) & ~(alignment - 1);
    *out = m_position;
    m_position += size;
    return out;
}

void MemoryCursor::Advance(uintptr_t size, uintptr_t alignment)
{
    uintptr_t ignored;
    Take(&ignored, size, alignment);
}

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    if (alignment <= 1)
        return value;
    return (value + alignment - 1u) & (0u - alignment);
}

uint16_t GetVertexBlockBytes(uint32_t n, uint32_t mode)
{
    if (mode == ClusterCompression_16Bit)
        return uint16_t((6u * n + 27u) & 0xFFF0u);
    if (mode == ClusterCompression_32Bit)
        return uint16_t((12u * n + 15u) & 0xFFF0u);
    return uint16_t(16u * n);
}

uint32_t GetUnitDataSize(uint32_t t, uint32_t q, uint32_t extra, uint32_t a, uint32_t b, uint32_t c,
                         uint32_t d)
{
    return a * b + c * d + 4u * t + 5u * q + extra;
}

uint32_t GetClusterSize(const ClusterParams& params)
{
    const uint32_t v = GetVertexBlockBytes(params.vertexCount, params.compressionMode);
    const uint32_t u = GetUnitDataSize(
        params.triangleUnitCount, params.quadUnitCount, params.extraUnitBytes, params.groupIdCount,
        params.groupIdSize, params.surfaceIdCount, params.surfaceIdSize);
    return v + u <= 16u ? 32u : v + u + 16u;
}

uint32_t GetUnitSize(uint32_t type, const UnitTemplate& unitTemplate, bool hasGroupId,
                     bool hasSurfaceId)
{
    uint32_t size;
    if ((unitTemplate.flags & UnitFlag_EdgeCodes) != 0)
        size = type == UnitType_Quad ? 9u : 7u;
    else
        size = type == UnitType_Quad ? 5u : 4u;
    if ((unitTemplate.flags & UnitFlag_GroupId) != 0 && hasGroupId)
        size += unitTemplate.groupIdSize;
    if ((unitTemplate.flags & UnitFlag_SurfaceId) != 0 && hasSurfaceId)
        size += unitTemplate.surfaceIdSize;
    return size;
}

uint32_t MakeUnitFlags(uint32_t base, uint32_t type, bool hasGroupId, bool hasSurfaceId)
{
    uint32_t flags = base + type;
    if (!hasGroupId)
        flags &= ~uint32_t(UnitFlag_GroupId);
    if (!hasSurfaceId)
        flags &= ~uint32_t(UnitFlag_SurfaceId);
    return flags;
}

void ClusteredMeshCluster::InitializeCluster(const ClusterParams& params)
{
    totalSize = uint16_t(GetClusterSize(params));
    unitCount = 0;
    unitDataSize = 0;
    vertexCount = 0;
    normalCount = 0;
    compressionMode = params.compressionMode;
    unitDataStart = uint16_t(VertexBlocks(params.vertexCount, params.compressionMode));
    normalStart = unitDataStart;
}

ClusteredMeshCluster* ClusteredMeshCluster::InitializeClusterInMemory(void* address,
                                                                      const ClusterParams& params)
{
    if (address == nullptr || GetClusterSize(params) > MaxClusterBytes)
        return nullptr;
    auto* cluster = ::new (address) ClusteredMeshCluster;
    cluster->InitializeCluster(params);
    return cluster;
}

void ClusteredMeshCluster::SetVertexOffset(int32_t ox, int32_t oy, int32_t oz)
{
    if (compressionMode != ClusterCompression_16Bit)
        return;
    const int32_t offsets[3] = {ox, oy, oz};
    std::memcpy(reinterpret_cast<uint8_t*>(this) + 16, offsets, sizeof offsets);
}

bool ClusteredMeshCluster::AddVertex(const Vector3& v, float granularity)
{
    if (vertexCount == 0xFF || VertexEnd(vertexCount, compressionMode) > VertexBlockCapacity())
        return false;
    uint8_t* data = reinterpret_cast<uint8_t*>(this) + 16;
    const float r = float(1.0 / double(granularity));
    const float coords[3] = {v.X(), v.Y(), v.Z()};
    if (compressionMode == ClusterCompression_16Bit)
    {
        int32_t offsets[3];
        std::memcpy(offsets, data, sizeof offsets);
        uint16_t q[3];
        for (int i = 0; i < 3; ++i)
        {
            int64_t t;
            if (!Quantise(coords[i], r, &t))
                return false;
            const int64_t d = t - offsets[i];
            if (d < 0 || d > 0xFFFF)
                return false;
            q[i] = uint16_t(d);
        }
        uint8_t* p = data + 12u + 6u * vertexCount;
        for (int i = 0; i < 3; ++i)
        {
            p[2 * i] = uint8_t(q[i]);
            p[2 * i + 1] = uint8_t(q[i] >> 8);
        }
    }
    else if (compressionMode == ClusterCompression_32Bit)
    {
        int32_t q[3];
        for (int i = 0; i < 3; ++i)
        {
            int64_t t;
            if (!Quantise(coords[i], r, &t))
                return false;
            q[i] = int32_t(t);
        }
        std::memcpy(data + 12u * vertexCount, q, sizeof q);
    }
    else
    {
        const float f[4] = {coords[0], coords[1], coords[2], coords[0]};
        std::memcpy(data + 16u * vertexCount, f, sizeof f);
    }
    ++vertexCount;
    return true;
}

uint8_t* ClusteredMeshCluster::WriteUnitIds(uint32_t flags, uint32_t groupId, uint32_t groupIdSize,
                                            uint32_t surfaceId, uint32_t surfaceIdSize)
{
    const bool group = (flags & UnitFlag_GroupId) != 0;
    const bool surface = (flags & UnitFlag_SurfaceId) != 0;
    const uint32_t bytes =
        (group ? IdBytes(groupIdSize) : 0u) + (surface ? IdBytes(surfaceIdSize) : 0u);
    if ((group && !IdFits(groupId, groupIdSize)) ||
        (surface && !IdFits(surfaceId, surfaceIdSize)) ||
        16u * (unitDataStart + 1u) + unitDataSize + bytes > totalSize)
        return nullptr;
    uint8_t* data = GetUnitData();
    if (group)
    {
        StoreId(data + unitDataSize, groupId, groupIdSize);
        unitDataSize = uint16_t(unitDataSize + IdBytes(groupIdSize));
    }
    if (surface)
    {
        StoreId(data + unitDataSize, surfaceId, surfaceIdSize);
        unitDataSize = uint16_t(unitDataSize + IdBytes(surfaceIdSize));
    }
    return data;
}

namespace
{

// Appends one unit of type with count indexes and codes; null, writing nothing, when an index or
// id is out of range or the unit does not fit the cluster.
uint8_t* AddUnit(ClusteredMeshCluster* cluster, const UnitTemplate& unitTemplate, uint32_t type,
                 uint32_t groupId, uint32_t surfaceId, const uint32_t* indexes,
                 const uint8_t* codes, uint32_t count)
{
    const uint32_t flags = MakeUnitFlags(unitTemplate.flags, type, groupId != 0, surfaceId != 0);
    const bool hasCodes = (flags & UnitFlag_EdgeCodes) != 0;
    const bool group = (flags & UnitFlag_GroupId) != 0;
    const bool surface = (flags & UnitFlag_SurfaceId) != 0;
    for (uint32_t i = 0; i < count; ++i)
        if (indexes[i] > 0xFFu)
            return nullptr;
    if ((group && !IdFits(groupId, unitTemplate.groupIdSize)) ||
        (surface && !IdFits(surfaceId, unitTemplate.surfaceIdSize)))
        return nullptr;
    const uint32_t size = 1u + count * (hasCodes ? 2u : 1u) +
                          (group ? IdBytes(unitTemplate.groupIdSize) : 0u) +
                          (surface ? IdBytes(unitTemplate.surfaceIdSize) : 0u);
    if (16u * (cluster->unitDataStart + 1u) + cluster->unitDataSize + size > cluster->totalSize)
        return nullptr;

    uint8_t* unit = cluster->GetUnitData() + cluster->unitDataSize;
    uint8_t* p = unit;
    *p++ = uint8_t(flags);
    for (uint32_t i = 0; i < count; ++i)
        *p++ = uint8_t(indexes[i]);
    if (hasCodes)
        for (uint32_t i = 0; i < count; ++i)
            *p++ = codes[i];
    cluster->unitDataSize = uint16_t(cluster->unitDataSize + (p - unit));
    cluster->WriteUnitIds(flags, groupId, unitTemplate.groupIdSize, surfaceId,
                          unitTemplate.surfaceIdSize);
    ++cluster->unitCount;
    return unit;
}

} // namespace

uint8_t* ClusteredMeshCluster::AddTriangleUnit(const UnitTemplate& unitTemplate, uint32_t groupId,
                                               uint32_t surfaceId, uint32_t v0, uint32_t v1,
                                               uint32_t v2, uint8_t e0, uint8_t e1, uint8_t e2)
{
    const uint32_t indexes[3] = {v0, v1, v2};
    const uint8_t codes[3] = {e0, e1, e2};
    return AddUnit(this, unitTemplate, UnitType_Triangle, groupId, surfaceId, indexes, codes, 3);
}

uint8_t* ClusteredMeshCluster::AddQuadUnit(const UnitTemplate& unitTemplate, uint32_t groupId,
                                           uint32_t surfaceId, uint32_t v0, uint32_t v1,
                                           uint32_t v2, uint32_t v3, uint8_t e0, uint8_t e1,
                                           uint8_t e2, uint8_t e3)
{
    const uint32_t indexes[4] = {v0, v1, v2, v3};
    const uint8_t codes[4] = {e0, e1, e2, e3};
    return AddUnit(this, unitTemplate, UnitType_Quad, groupId, surfaceId, indexes, codes, 4);
}

ClusteredMesh::Layout ClusteredMesh::GetLayout(uint32_t maxClusters, uint32_t clusterDataSize,
                                               uint32_t numBranchNodes, uint32_t headerSize,
                                               bool buildSubTrees)
{
    Layout layout;
    layout.tree = Align16(std::max<uint64_t>(headerSize, sizeof(ClusteredMesh)));
    const KDTreeWithSubTrees::Counts counts{numBranchNodes,
                                            buildSubTrees && maxClusters > 0 ? maxClusters : 0u};
    layout.table = Align16(layout.tree + KDTreeWithSubTrees::GetMemoryRequirement(counts).size);
    layout.clusters = layout.table + Align16(4ull * maxClusters);
    layout.size = layout.clusters + clusterDataSize;
    return layout;
}

SizeAndAlignment ClusteredMesh::GetMemoryRequirement(uint32_t maxClusters, uint32_t clusterDataSize,
                                                     uint32_t numBranchNodes, uint32_t,
                                                     const BoundingBox&, float, uint32_t headerSize,
                                                     bool buildSubTrees)
{
    const Layout layout =
        GetLayout(maxClusters, clusterDataSize, numBranchNodes, headerSize, buildSubTrees);
    // A block whose size does not fit 32 bits cannot be described: size 0, refused by Initialize.
    return {layout.size > 0xFFFFFFFFull ? 0u : uint32_t(layout.size), 16u};
}

ClusteredMesh* ClusteredMesh::Initialize(const MemoryBlock& block, uint32_t maxClusters,
                                         uint32_t clusterDataSize, uint32_t numBranchNodes,
                                         uint32_t numUnits, const BoundingBox& bbox,
                                         float granularity, uint32_t headerSize, bool buildSubTrees)
{
    void* address = UsableAddress(block);
    const Layout layout =
        GetLayout(maxClusters, clusterDataSize, numBranchNodes, headerSize, buildSubTrees);
    if (address == nullptr || layout.size > 0xFFFFFFFFull)
        return nullptr;
    uint8_t* base = static_cast<uint8_t*>(address);
    auto* mesh = ::new (address) ClusteredMesh;
    mesh->m_bbox = bbox;
    mesh->PartProvider::Initialize(numUnits, &ClusteredMeshDescriptor);

    const KDTreeWithSubTrees::Counts counts{numBranchNodes,
                                            buildSubTrees && maxClusters > 0 ? maxClusters : 0u};
    KDTreeWithSubTrees* tree =
        KDTreeWithSubTrees::InitializeInMemory(MemoryBlock(base + layout.tree), counts);
    tree->m_numBranchNodes = numBranchNodes;
    tree->m_numEntries = numUnits;
    tree->m_bbox = bbox;
    mesh->mKDTree = tree;

    mesh->mCluster = reinterpret_cast<uint32_t*>(base + layout.table);
    if (maxClusters > 0)
        mesh->mCluster[0] = uint32_t(layout.clusters - layout.table);

    mesh->mSizeOfThis = uint32_t(layout.size);
    mesh->mVertexGranularity = granularity;
    mesh->mMaxUnits = numUnits;
    mesh->mMeshFlags = maxClusters > 65536u
                           ? uint16_t(ClusteredMeshFlag_OneSided | ClusteredMeshFlag_Offset20Bits)
                           : ClusteredMeshFlag_OneSided;
    mesh->mNumClusters = 0;
    mesh->mNumUnits = 0;
    mesh->mNumClusterTagBits = 0;
    mesh->mMaxClusters = maxClusters;
    mesh->mReserved0 = 0;
    mesh->mReserved1 = 0;
    mesh->mReserved2 = 0x80;
    mesh->mGroupIdSize = 1;
    mesh->mSurfaceIdSize = 1;
    return mesh;
}

namespace
{

// The offset of the next cluster from the table's start, or false when a cluster of size bytes
// is refused: past the table's capacity, an index a unit reference cannot hold, or past the
// block's end.
bool NextClusterFits(const ClusteredMesh* mesh, uint32_t size)
{
    const uint32_t i = mesh->mNumClusters;
    if (i >= mesh->mMaxClusters || (uint64_t(i) >> (32u - mesh->GetUnitReferenceShift())) != 0)
        return false;
    const uint64_t tableOffset = uint64_t(reinterpret_cast<const uint8_t*>(mesh->mCluster) -
                                          reinterpret_cast<const uint8_t*>(mesh));
    return tableOffset + mesh->mCluster[i] + Align16(size) <= mesh->mSizeOfThis;
}

// Records the cluster and returns its address.
uint8_t* TakeCluster(ClusteredMesh* mesh, uint32_t size, uint32_t unitCount)
{
    const uint32_t i = mesh->mNumClusters;
    mesh->mNumClusters = i + 1u;
    mesh->mNumUnits += unitCount;
    if (i + 1u < mesh->mMaxClusters)
        mesh->mCluster[i + 1u] = mesh->mCluster[i] + uint32_t(Align16(size));
    return reinterpret_cast<uint8_t*>(mesh->mCluster) + mesh->mCluster[i];
}

} // namespace

ClusteredMeshCluster* ClusteredMesh::AllocateCluster(const ClusterParams& params)
{
    const uint32_t size = GetClusterSize(params);
    if (size > MaxClusterBytes || !NextClusterFits(this, size))
        return nullptr;
    uint8_t* address =
        TakeCluster(this, size, uint32_t(params.triangleUnitCount) + params.quadUnitCount);
    return ClusteredMeshCluster::InitializeClusterInMemory(address, params);
}

ClusteredMeshCluster* ClusteredMesh::AllocateClusterSpace(uint32_t size, uint32_t unitCount)
{
    if (size > MaxClusterBytes || !NextClusterFits(this, size))
        return nullptr;
    return reinterpret_cast<ClusteredMeshCluster*>(TakeCluster(this, size, unitCount));
}

bool ClusteredMesh::UpdateTagBits()
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < mNumClusters; ++i)
        largest = std::max<uint32_t>(largest, GetCluster(i)->unitDataSize);
    if (mNumClusters == 0 || largest == 0)
        return false;
    const uint32_t s = FloatLog2(mNumClusters) + 1u;
    mNumClusterTagBits = s;
    m_numTagBits = FloatLog2(largest) + s + 2u;
    return true;
}

void ClusteredMesh::UpdateBoundingBox()
{
    m_bbox = mKDTree->m_bbox;
    UpdateTagBits();
}

SizeAndAlignment ClusteredMesh::GetSubTreeScratchRequirement() const
{
    return {16u * (mKDTree->m_numBranchNodes + 1u), 16u};
}

bool BuildClusterSubTrees(KDSubTree* subTrees, const MemoryBlock& scratch,
                          const ClusteredMesh* mesh)
{
    const KDTreeWithSubTrees* tree = mesh->mKDTree;
    const uint32_t numSubTrees = std::min(tree->m_numSubTrees, mesh->mNumClusters);
    if (subTrees == nullptr || mesh->mNumClusters == 0)
        return false;
    if (mesh->mNumClusters == 1)
    {
        subTrees[0].Initialize(tree, 0, tree->m_numBranchNodes, tree->m_numEntries, 0,
                               tree->m_bbox);
        return true;
    }
    auto* spans = static_cast<Span*>(scratch.m_address);
    if (spans == nullptr)
        return false;

    const uint32_t shift = mesh->GetUnitReferenceShift();
    const uint32_t numNodes = tree->m_numBranchNodes;
    const BranchNode* nodes = tree->m_branchNodes;
    uint32_t n = 0;
    for (uint32_t i = 0; i < numNodes; ++i)
    {
        const NodeRef& left = nodes[i].m_childRefs[0];
        const NodeRef& right = nodes[i].m_childRefs[1];
        const bool leftLeaf = left.m_content != NodeRef::BranchContent;
        const bool rightLeaf = right.m_content != NodeRef::BranchContent;
        if (!leftLeaf && !rightLeaf)
            continue;
        if (leftLeaf)
            spans[n++] = {i, left.m_index >> shift,
                          left.m_content + (rightLeaf ? right.m_content : 0u), i};
        else
            spans[n++] = {i, right.m_index >> shift, right.m_content, i};
        if (!(leftLeaf && rightLeaf))
            continue;

        bool merged = true;
        while (merged && n >= 2)
        {
            Span& cur = spans[n - 1];
            Span& prev = spans[n - 2];
            const uint32_t p = nodes[cur.first].m_parent;
            if (p >= numNodes)
                break;
            const bool same = prev.cluster == cur.cluster || (prev.cluster == 0 && prev.count == 0);
            const NodeRef& pLeft = nodes[p].m_childRefs[0];
            const bool a =
                same && pLeft.m_content == NodeRef::BranchContent && pLeft.m_index == prev.first;
            const bool b = same && p == prev.first;
            if (a)
            {
                prev.count += cur.count;
                prev.last = cur.last;
                prev.first = p;
                --n;
            }
            if (b && n >= 2)
            {
                Span& last = spans[n - 1];
                Span& before = spans[n - 2];
                before.count += last.count;
                before.last = last.last;
                before.cluster = last.cluster;
                --n;
            }
            merged = a || b;
        }
    }

    if (n != mesh->mNumClusters)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (spans[i].count != 0)
                spans[kept++] = spans[i];
        n = kept;
    }

    bool complete = n == mesh->mNumClusters;
    const uint32_t used = std::min(n, mesh->mNumClusters);
    for (uint32_t k = 0; k < used; ++k)
    {
        const Span& s = spans[k];
        if (s.cluster >= numSubTrees || s.first >= numNodes || s.last >= numNodes ||
            s.last < s.first)
        {
            complete = false;
            continue;
        }
        uint32_t rootLeafFirstEntry = 0;
        uint32_t branchCount = s.last - s.first + 1u;
        if (s.first == s.last)
        {
            branchCount = 0;
            const BranchNode& node = nodes[s.first];
            const NodeRef& leaf = node.m_childRefs[0].m_content == NodeRef::BranchContent
                                      ? node.m_childRefs[1]
                                      : node.m_childRefs[0];
            rootLeafFirstEntry = leaf.m_index;
        }
        BoundingBox box = ClusterVertexBox(mesh->GetCluster(s.cluster), &mesh->mVertexGranularity);
        const __m128 g = _mm_set1_ps(mesh->mVertexGranularity);
        box.m_min.v = Sub(box.m_min.v, g);
        box.m_max.v = Add(box.m_max.v, g);
        subTrees[s.cluster].Initialize(tree, s.first, branchCount, s.count, rootLeafFirstEntry,
                                       box);
    }
    return complete;
}

uint32_t SingleClusterMesh::ClusterOffset()
{
    return uint32_t(Align16(std::max<uint64_t>(64u, sizeof(SingleClusterMesh))));
}

SizeAndAlignment SingleClusterMesh::GetMemoryRequirement(const ClusterParams& params)
{
    return {GetClusterSize(params) + ClusterOffset(), 16u};
}

void SingleClusterMesh::Initialize(const ClusterParams& params,
                                   const PartProviderDescriptor* descriptor)
{
    PartProvider::Initialize(uint32_t(params.triangleUnitCount) + params.quadUnitCount, descriptor);
    mCluster = nullptr;
    mVertexGranularity = 0.0f;
    mMeshFlags = ClusteredMeshFlag_OneSided;
    mGroupIdSize = 0;
    mSurfaceIdSize = 0;
    mSizeOfThis = GetClusterSize(params) + ClusterOffset();
}

SingleClusterMesh* SingleClusterMesh::InitializeInMemory(const MemoryBlock& block,
                                                         const ClusterParams& params)
{
    void* address = UsableAddress(block);
    if (address == nullptr || GetClusterSize(params) > MaxClusterBytes)
        return nullptr;
    auto* mesh = ::new (address) SingleClusterMesh;
    mesh->Initialize(params, &SingleClusterMeshDescriptor);
    mesh->mCluster = ClusteredMeshCluster::InitializeClusterInMemory(
        static_cast<uint8_t*>(address) + ClusterOffset(), params);
    return mesh;
}

uint32_t SingleClusterMesh::UpdateBoundingBox()
{
    m_bbox = ClusterVertexBox(mCluster, &mVertexGranularity);
    m_numTagBits = FloatLog2(mCluster->unitDataSize) + 2u;
    return m_numTagBits;
}

} // namespace zw::collision
