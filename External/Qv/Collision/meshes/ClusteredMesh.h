// Clustered meshes: a large static triangle mesh kept compact in one caller block. Triangles are
// grouped in clusters, each with its own (optionally quantised) vertex array and a byte stream of
// units (one triangle or one quad, with optional edge codes and group and surface ids); a KD-tree
// with one sub-tree per cluster indexes the units.
//
// Block layout, each piece 16-aligned: the record, the tree (placed after the larger of the
// caller's header size and the record's own size), its branch nodes and sub-trees, the cluster
// offset table (entry i: byte offset of cluster i from the table's start), then the clusters.
// The block holds absolute pointers (tree, cluster table, branch nodes, sub-trees), so it is
// never written raw: its stored form is the collision back end's field-by-field archive, which
// rebuilds them on load. The cluster bytes, units and vertex forms are byte-exact.
//
// Unit reference (a KD leaf's first entry): (clusterIndex << shift) | unitOffset, shift 16, or 20
// with mesh flag 0x04. Tag of one triangle, with S = mNumClusterTagBits and T = m_numTagBits:
// clusterIndex + (unitOffset << S) + (triangleIndex << (T - 1)). Shift counts are taken modulo
// 32, as the processor does.
//
// Building refuses out-of-range input (answers null or false, writes nothing): a cluster past
// the table's capacity, past the block or over 65,535 bytes, a cluster index that does not fit
// a unit reference, a vertex past the cluster's vertex block or whose quantised value does not
// fit its field, and a unit past the cluster's reserved bytes. The unit readers trust stored
// offsets and indexes (debug builds assert on them); a loaded mesh must pass Validate before any
// of its units is read.
#pragma once

#include "External/Qv/Collision/trees/KDTree.h"
#include "External/Qv/Collision/volumes/MemoryBlock.h"
#include "External/Qv/Collision/volumes/PartProvider.h"
#include "External/Qv/Collision/volumes/Volume.h"
#include "External/Qv/Collision/volumes/WorldPrimitive.h"

#include <cstddef>
#include <cstdint>

namespace zw::collision
{

// Mesh flags.
inline constexpr uint16_t ClusteredMeshFlag_OneSided = 0x10;
inline constexpr uint16_t ClusteredMeshFlag_Offset20Bits = 0x04;

// Unit flags byte: the type in bits 0-3, then the presence bits.
inline constexpr uint8_t UnitType_Triangle = 1;
inline constexpr uint8_t UnitType_Quad = 2;
inline constexpr uint8_t UnitType_Fan = 3;
inline constexpr uint8_t UnitFlag_EdgeCodes = 0x20;
inline constexpr uint8_t UnitFlag_GroupId = 0x40;
inline constexpr uint8_t UnitFlag_SurfaceId = 0x80;

// Cluster compression modes.
inline constexpr uint8_t ClusterCompression_Float = 0;
inline constexpr uint8_t ClusterCompression_16Bit = 1;
inline constexpr uint8_t ClusterCompression_32Bit = 2;

// The four fields the unit decoders read, in the order the mesh records keep them.
struct UnitParameters
{
    float granularity;
    uint16_t meshFlags;
    uint8_t groupIdSize;
    uint8_t surfaceIdSize;
};

// What a cluster is sized for.
struct ClusterParams
{
    uint8_t vertexCount;
    uint8_t compressionMode;
    uint16_t triangleUnitCount;
    uint16_t quadUnitCount;
    // The edge-code bytes of all units.
    uint16_t extraUnitBytes;
    // Count and size of the stored group ids, then of the surface ids.
    uint16_t groupIdCount;
    uint16_t groupIdSize;
    uint16_t surfaceIdCount;
    uint16_t surfaceIdSize;
};
static_assert(sizeof(ClusterParams) == 16);

// The base flags byte of a run of units (presence bits only) and the id sizes.
struct UnitTemplate
{
    uint8_t flags;
    uint8_t groupIdSize;
    uint8_t surfaceIdSize;
};
static_assert(sizeof(UnitTemplate) == 3);

struct SizeAndAlignment
{
    uint32_t size;
    uint32_t alignment;

    // size = AlignUp(size, other.alignment) + other.size; alignment = the larger.
    void Add(const SizeAndAlignment& other);
};

// The running position at which the next piece of a record is placed.
struct MemoryCursor
{
    uintptr_t m_position;

    // Aligns the cursor up, stores it in *out, then advances by size; returns out.
    uintptr_t* Take(uintptr_t* out, uintptr_t size, uintptr_t alignment);
    void Advance(uintptr_t size, uintptr_t alignment);
};

// value rounded up to a multiple of alignment when alignment > 1.
uint32_t AlignUp(uint32_t value, uint32_t alignment);

// Cluster header: 16 bytes, then the vertex data, the normals and the unit data. Starts of the
// unit data and normals count 16-byte blocks from offset 16.
struct alignas(16) ClusteredMeshCluster
{
    uint16_t unitCount;
    uint16_t unitDataSize;
    uint16_t unitDataStart;
    uint16_t normalStart;
    uint16_t totalSize;
    uint8_t vertexCount;
    uint8_t normalCount;
    uint8_t compressionMode;
    uint8_t padding[3];

    uint8_t* GetUnitData() { return reinterpret_cast<uint8_t*>(this) + 16u * (unitDataStart + 1u); }
    const uint8_t* GetUnitData() const
    {
        return reinterpret_cast<const uint8_t*>(this) + 16u * (unitDataStart + 1u);
    }
    uint32_t GetUnitType(uint32_t unitOffset) const { return GetUnitData()[unitOffset] & 15u; }

    // Vertex (index & 0xFF) by the cluster's compression mode; fourth lane = x.
    void GetVertex(Vector3* out, uint32_t index, const float* granularity) const;
    void GetVertex16(Vector3* out, uint32_t index, const float* granularity) const;
    void GetVertex32(Vector3* out, uint32_t index, const float* granularity) const;
    void GetTriangleVertices(Vector3* out, uint32_t i0, uint32_t i1, uint32_t i2,
                             const float* granularity) const;
    void GetQuadVertices(Vector3* out, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3,
                         const float* granularity) const;
    // Copies the 16 header bytes and the first 16-byte slot after them.
    void CopyTo(ClusteredMeshCluster* destination) const;

    // The unit's triangles as triangle volumes in the mesh's frame (room for two); returns the
    // unit's size in bytes and writes the triangle count.
    uint32_t GetUnitVolumes(uint32_t unitOffset, const UnitParameters& params, TriangleVolume* out,
                            uint32_t* triangleCount) const;
    // The triangles of the unit at unitOffset as world primitives in transform's frame (null:
    // the mesh's frame), culled (*count = 0) when its vertex box misses box (touching overlaps).
    // Returns the unit's size in bytes; *count is 1 or 2, or 0 for culled and fan units.
    uint32_t GetUnitPrimitives(uint32_t unitOffset, const BoundingBox& box,
                               const Matrix44Affine* transform, WorldPrimitive* out,
                               uint32_t* count, const UnitParameters* params) const;

    // Building.
    void InitializeCluster(const ClusterParams& params);
    static ClusteredMeshCluster* InitializeClusterInMemory(void* address,
                                                           const ClusterParams& params);
    // Mode 1 only: the three offsets ahead of the quantised vertices.
    void SetVertexOffset(int32_t ox, int32_t oy, int32_t oz);
    // Appends a vertex, quantised by 1 / granularity (truncated toward zero) in modes 1 and 2.
    // False, writing nothing, when the vertex block is full or a value does not fit.
    bool AddVertex(const Vector3& v, float granularity);
    // Appends a unit (vertex indexes 0..255, ids that fit their sizes); its address, or null,
    // writing nothing, when it does not fit the cluster's reserved bytes.
    uint8_t* AddTriangleUnit(const UnitTemplate& unitTemplate, uint32_t groupId, uint32_t surfaceId,
                             uint32_t v0, uint32_t v1, uint32_t v2, uint8_t e0, uint8_t e1,
                             uint8_t e2);
    uint8_t* AddQuadUnit(const UnitTemplate& unitTemplate, uint32_t groupId, uint32_t surfaceId,
                         uint32_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint8_t e0, uint8_t e1,
                         uint8_t e2, uint8_t e3);
    // Appends the ids present in flags at the end of the unit data; the unit data's address.
    uint8_t* WriteUnitIds(uint32_t flags, uint32_t groupId, uint32_t groupIdSize,
                          uint32_t surfaceId, uint32_t surfaceIdSize);

    // Bytes the vertex block of vertexCount vertices may use, from the unit data's start.
    uint32_t VertexBlockCapacity() const { return 16u * unitDataStart; }
};
static_assert(sizeof(ClusteredMeshCluster) == 16 &&
              offsetof(ClusteredMeshCluster, totalSize) == 8 &&
              offsetof(ClusteredMeshCluster, vertexCount) == 10 &&
              offsetof(ClusteredMeshCluster, compressionMode) == 12);

// size 1: the byte; size 2: little-endian uint16; else the low 16 bits of defaultValue.
uint32_t ReadId(const uint8_t* p, uint32_t size, uint32_t defaultValue);
// which & flags: 0x40 the group id, 0x80 the surface id (after a group id when flags has 0x40);
// anything else the low 16 bits of defaultValue.
uint32_t ReadUnitId(const uint8_t* ids, uint32_t flags, uint32_t which, uint32_t groupIdSize,
                    uint32_t surfaceIdSize, uint32_t defaultValue);

// A unit's ids read in place.
struct UnitView
{
    const ClusteredMeshCluster* m_cluster;
    const uint8_t* m_unit;
    const uint8_t* m_ids;
    uint8_t m_groupIdSize;
    uint8_t m_surfaceIdSize;

    UnitView(const ClusteredMeshCluster* cluster, const uint8_t* unit, uint32_t groupIdSize,
             uint32_t surfaceIdSize);
    uint32_t GetUnitOffset() const { return uint32_t(m_unit - m_cluster->GetUnitData()); }
    const uint8_t* GetUnitPointer() const { return m_unit; }
    uint32_t GetGroupId() const;
    uint32_t GetSurfaceId() const;
};

// Sizes.
uint16_t GetVertexBlockBytes(uint32_t n, uint32_t mode);
// 32 when vertex and unit bytes fit 16, else vertex + unit bytes + 16; not truncated to 16 bits
// (a size over 65,535 is refused by allocation).
uint32_t GetClusterSize(const ClusterParams& params);
uint32_t GetUnitDataSize(uint32_t t, uint32_t q, uint32_t extra, uint32_t a, uint32_t b, uint32_t c,
                         uint32_t d);
uint32_t GetUnitSize(uint32_t type, const UnitTemplate& unitTemplate, bool hasGroupId,
                     bool hasSurfaceId);
// base + type, 0x40 cleared without a group id and 0x80 without a surface id.
uint32_t MakeUnitFlags(uint32_t base, uint32_t type, bool hasGroupId, bool hasSurfaceId);

struct alignas(16) ClusteredMesh : PartProvider
{
    KDTreeWithSubTrees* mKDTree;
    uint32_t* mCluster;
    float mVertexGranularity;
    uint16_t mMeshFlags;
    uint8_t mGroupIdSize;
    uint8_t mSurfaceIdSize;
    uint32_t mNumClusters;
    uint32_t mMaxClusters;
    uint32_t mNumUnits;
    uint32_t mMaxUnits;
    uint32_t mSizeOfThis;
    uint16_t mReserved0;
    uint16_t mReserved1;
    uint8_t mReserved2;
    uint32_t mNumClusterTagBits;

    // Format.
    uint32_t GetUnitReferenceShift() const
    {
        return (mMeshFlags & ClusteredMeshFlag_Offset20Bits) != 0 ? 20u : 16u;
    }
    uint32_t GetUnitReferenceParts(uint32_t reference, uint32_t* clusterIndex,
                                   uint32_t* unitOffset) const;
    uint32_t MakeUnitReference(uint32_t clusterIndex, uint32_t unitOffset) const
    {
        return (clusterIndex << GetUnitReferenceShift()) | unitOffset;
    }
    uint32_t IsOneSided() const { return mMeshFlags & ClusteredMeshFlag_OneSided; }
    const float* GetVertexGranularityAddress() const { return &mVertexGranularity; }
    float GetVertexGranularity() const { return mVertexGranularity; }
    UnitParameters GetUnitParameters() const
    {
        return UnitParameters{mVertexGranularity, mMeshFlags, mGroupIdSize, mSurfaceIdSize};
    }
    uint32_t* GetClusterTable() const { return mCluster; }
    uint32_t GetSize() const { return mSizeOfThis; }
    ClusteredMeshCluster* GetCluster(uint32_t clusterIndex) const;
    uint32_t GetClusterUnitCount(uint32_t clusterIndex) const
    {
        return GetCluster(clusterIndex)->unitCount;
    }
    uint32_t GetUnitType(uint32_t clusterIndex, uint32_t unitOffset) const
    {
        return GetCluster(clusterIndex)->GetUnitType(unitOffset);
    }
    uint32_t GetUnitOffsetBits() const { return m_numTagBits - mNumClusterTagBits - 1u; }
    uint32_t GetTagClusterIndex(uint32_t tag) const;
    uint32_t GetTagUnitOffset(uint32_t tag) const;
    uint32_t GetTagTriangleIndex(uint32_t tag) const;
    uint32_t GetTagTriangleBit() const { return m_numTagBits - 1u; }
    uint32_t AddTriangleIndexToTag(uint32_t tag, uint32_t triangleIndex) const;
    uint32_t RemoveTriangleIndexFromTag(uint32_t tag) const;
    uint32_t MakeTag(uint32_t unitOffset, uint32_t triangleIndex, uint32_t clusterIndex) const;

    // Decoding. The unit's triangles as triangle volumes in the mesh's frame (room for two);
    // returns the unit's size in bytes and writes the triangle count.
    uint32_t GetUnitVolumes(uint32_t clusterIndex, uint32_t unitOffset, TriangleVolume* out,
                            uint32_t* triangleCount) const;
    // Triangle triangleIndex (0 or 1) of a unit into out; nothing is written for a unit that
    // has no such triangle (a fan of more than two triangles has none). Returns the unit's size.
    uint32_t GetUnitTriangle(uint32_t clusterIndex, uint32_t unitOffset, uint32_t triangleIndex,
                             TriangleVolume* out) const;

    // The query slots: 1 when the mesh has delivered everything, 0 when a buffer of the query
    // filled first (the walk stays in the query's workspace). The line query's transform is
    // never null; the box query's may be.
    int LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const;
    int BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const;

    // Building.
    static SizeAndAlignment GetMemoryRequirement(uint32_t maxClusters, uint32_t clusterDataSize,
                                                 uint32_t numBranchNodes, uint32_t numUnits,
                                                 const BoundingBox& bbox, float granularity,
                                                 uint32_t headerSize, bool buildSubTrees);
    // Lays the mesh out at the block's address; null for a missing or misaligned address or a
    // size that does not fit 32 bits.
    static ClusteredMesh* Initialize(const MemoryBlock& block, uint32_t maxClusters,
                                     uint32_t clusterDataSize, uint32_t numBranchNodes,
                                     uint32_t numUnits, const BoundingBox& bbox, float granularity,
                                     uint32_t headerSize, bool buildSubTrees);
    // The next cluster, initialised for params; null (nothing changed) when it is refused.
    ClusteredMeshCluster* AllocateCluster(const ClusterParams& params);
    ClusteredMeshCluster* AllocateClusterSpace(uint32_t size, uint32_t unitCount);
    // Derives the cluster and total tag bits; false, changing nothing, without a cluster or
    // without unit data.
    bool UpdateTagBits();
    void UpdateBoundingBox();
    // Room for the span records of BuildClusterSubTrees.
    SizeAndAlignment GetSubTreeScratchRequirement() const;

    // The gate for loaded data: true when the header, the tree, every cluster's extent and
    // offsets, and every unit the tree reaches lie inside the block of mSizeOfThis bytes, the
    // walk meets the units in storage order, and each unit's triangle lies inside its leaf's
    // region grown by twice the granularity. Nothing outside the block is read; no unit is
    // decoded before its bytes and vertex indexes are checked.
    bool Validate() const;

    // Byte offsets inside the block (from the record's start) of the tree, the cluster table,
    // and the first cluster, for the given arguments.
    struct Layout
    {
        uint64_t tree;
        uint64_t table;
        uint64_t clusters;
        uint64_t size;
    };
    static Layout GetLayout(uint32_t maxClusters, uint32_t clusterDataSize, uint32_t numBranchNodes,
                            uint32_t headerSize, bool buildSubTrees);
};

// Fills one KD sub-tree per cluster from the mesh's main tree, whose leaves must each hold units
// of one cluster, clusters forming whole sub-trees. scratch holds the span records
// (GetSubTreeScratchRequirement). True when the spans came out one per cluster; sub-trees are
// written only for clusters the tree holds.
bool BuildClusterSubTrees(KDSubTree* subTrees, const MemoryBlock& scratch,
                          const ClusteredMesh* mesh);

// A part provider holding exactly one cluster and no tree; the cluster follows the record.
struct alignas(16) SingleClusterMesh : PartProvider
{
    float mVertexGranularity;
    uint16_t mMeshFlags;
    uint8_t mGroupIdSize;
    uint8_t mSurfaceIdSize;
    ClusteredMeshCluster* mCluster;
    uint32_t mSizeOfThis;

    // The cluster's offset from the record: the larger of 64 and the record's size, 16-aligned.
    static uint32_t ClusterOffset();
    static SizeAndAlignment GetMemoryRequirement(const ClusterParams& params);
    void Initialize(const ClusterParams& params, const PartProviderDescriptor* descriptor);
    // Null for a missing or misaligned address or a cluster over 65,535 bytes.
    static SingleClusterMesh* InitializeInMemory(const MemoryBlock& block,
                                                 const ClusterParams& params);
    uint32_t GetSize() const { return mSizeOfThis; }
    UnitParameters GetUnitParameters() const
    {
        return UnitParameters{mVertexGranularity, mMeshFlags, mGroupIdSize, mSurfaceIdSize};
    }
    // The box of the cluster's vertices and the tag bits; returns the tag bits.
    uint32_t UpdateBoundingBox();
    // The query slots, as ClusteredMesh's; a triangle's tag is its unit offset with the triangle
    // index in the top tag bit.
    int LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform) const;
    int BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform) const;
};

} // namespace zw::collision
