// The clustered mesh's format: reference and tag splits, vertex decoding, unit ids.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"

#include <cassert>
#include <cstring>

namespace zw::collision
{

namespace
{

int32_t LoadInt32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t LoadUint16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// A quantised coordinate: the integer converted to float, the product formed in double.
float Dequantise(int64_t value, float granularity)
{
    return float(double(float(value)) * double(granularity));
}

const uint8_t* Bytes(const ClusteredMeshCluster* cluster)
{
    return reinterpret_cast<const uint8_t*>(cluster);
}

} // namespace

void ClusteredMeshCluster::GetVertex(Vector3* out, uint32_t index, const float* granularity) const
{
    if (compressionMode == ClusterCompression_16Bit)
        GetVertex16(out, index, granularity);
    else if (compressionMode == ClusterCompression_32Bit)
        GetVertex32(out, index, granularity);
    else
        std::memcpy(out, Bytes(this) + 16u + 16u * (index & 0xFFu), sizeof(Vector3));
}

void ClusteredMeshCluster::GetVertex16(Vector3* out, uint32_t index, const float* granularity) const
{
    const uint8_t* base = Bytes(this) + 16;
    const uint8_t* q = base + 12u + 6u * (index & 0xFFu);
    const float x = Dequantise(int64_t(LoadInt32(base)) + LoadUint16(q), *granularity);
    const float y = Dequantise(int64_t(LoadInt32(base + 4)) + LoadUint16(q + 2), *granularity);
    const float z = Dequantise(int64_t(LoadInt32(base + 8)) + LoadUint16(q + 4), *granularity);
    *out = Vector3(x, y, z, x);
}

void ClusteredMeshCluster::GetVertex32(Vector3* out, uint32_t index, const float* granularity) const
{
    const uint8_t* p = Bytes(this) + 16u + 12u * (index & 0xFFu);
    const float x = Dequantise(LoadInt32(p), *granularity);
    const float y = Dequantise(LoadInt32(p + 4), *granularity);
    const float z = Dequantise(LoadInt32(p + 8), *granularity);
    *out = Vector3(x, y, z, x);
}

void ClusteredMeshCluster::GetTriangleVertices(Vector3* out, uint32_t i0, uint32_t i1, uint32_t i2,
                                               const float* granularity) const
{
    const uint32_t index[3] = {i0, i1, i2};
    for (int i = 0; i < 3; ++i)
    {
        GetVertex(&out[i], index[i], granularity);
        out[i].v = _mm_shuffle_ps(out[i].v, out[i].v, _MM_SHUFFLE(0, 2, 1, 0));
    }
}

void ClusteredMeshCluster::GetQuadVertices(Vector3* out, uint32_t i0, uint32_t i1, uint32_t i2,
                                           uint32_t i3, const float* granularity) const
{
    GetTriangleVertices(out, i0, i1, i2, granularity);
    GetVertex(&out[3], i3, granularity);
}

void ClusteredMeshCluster::CopyTo(ClusteredMeshCluster* destination) const
{
    destination->unitCount = unitCount;
    destination->unitDataSize = unitDataSize;
    destination->unitDataStart = unitDataStart;
    destination->normalStart = normalStart;
    destination->totalSize = totalSize;
    destination->vertexCount = vertexCount;
    destination->normalCount = normalCount;
    destination->compressionMode = compressionMode;
    std::memcpy(destination->padding, padding, sizeof padding);
    std::memcpy(reinterpret_cast<uint8_t*>(destination) + 16, Bytes(this) + 16, 16);
}

uint32_t ReadId(const uint8_t* p, uint32_t size, uint32_t defaultValue)
{
    if (size == 1)
        return p[0];
    if (size == 2)
        return LoadUint16(p);
    return defaultValue & 0xFFFFu;
}

uint32_t ReadUnitId(const uint8_t* ids, uint32_t flags, uint32_t which, uint32_t groupIdSize,
                    uint32_t surfaceIdSize, uint32_t defaultValue)
{
    const uint32_t present = which & flags;
    if (present == UnitFlag_GroupId)
        return ReadId(ids, groupIdSize, defaultValue);
    if (present == UnitFlag_SurfaceId)
        return ReadId((flags & UnitFlag_GroupId) != 0 ? ids + groupIdSize : ids, surfaceIdSize,
                      defaultValue);
    return defaultValue & 0xFFFFu;
}

UnitView::UnitView(const ClusteredMeshCluster* cluster, const uint8_t* unit, uint32_t groupIdSize,
                   uint32_t surfaceIdSize)
    : m_cluster(cluster), m_unit(unit), m_groupIdSize(uint8_t(groupIdSize)),
      m_surfaceIdSize(uint8_t(surfaceIdSize))
{
    const uint32_t flags = unit[0];
    const uint32_t type = flags & 15u;
    uint32_t indexes = 3;
    uint32_t header = 1;
    if (type == UnitType_Quad)
        indexes = 4;
    else if (type == UnitType_Fan)
    {
        indexes = unit[1] + 2u;
        header = 2;
    }
    m_ids = unit + header + indexes * ((flags & UnitFlag_EdgeCodes) != 0 ? 2u : 1u);
}

uint32_t UnitView::GetGroupId() const
{
    if ((m_unit[0] & UnitFlag_GroupId) == 0)
        return 0;
    return ReadId(m_ids, m_groupIdSize, 0);
}

uint32_t UnitView::GetSurfaceId() const
{
    if ((m_unit[0] & UnitFlag_SurfaceId) == 0)
        return 0;
    const uint8_t* p = (m_unit[0] & UnitFlag_GroupId) != 0 ? m_ids + m_groupIdSize : m_ids;
    return ReadId(p, m_surfaceIdSize, 0);
}

uint32_t ClusteredMesh::GetUnitReferenceParts(uint32_t reference, uint32_t* clusterIndex,
                                              uint32_t* unitOffset) const
{
    const uint32_t shift = GetUnitReferenceShift();
    *clusterIndex = reference >> shift;
    *unitOffset = reference & ((1u << shift) - 1u);
    return *clusterIndex;
}

ClusteredMeshCluster* ClusteredMesh::GetCluster(uint32_t clusterIndex) const
{
    assert(clusterIndex < mNumClusters && "cluster index past the allocated clusters");
    return reinterpret_cast<ClusteredMeshCluster*>(reinterpret_cast<uint8_t*>(mCluster) +
                                                   mCluster[clusterIndex]);
}

uint32_t ClusteredMesh::GetTagClusterIndex(uint32_t tag) const
{
    return tag & ~(0xFFFFFFFFu << (mNumClusterTagBits & 31u));
}

uint32_t ClusteredMesh::GetTagUnitOffset(uint32_t tag) const
{
    return (tag >> (mNumClusterTagBits & 31u)) & ~(0xFFFFFFFFu << (GetUnitOffsetBits() & 31u));
}

uint32_t ClusteredMesh::GetTagTriangleIndex(uint32_t tag) const
{
    return tag >> (GetTagTriangleBit() & 31u);
}

uint32_t ClusteredMesh::AddTriangleIndexToTag(uint32_t tag, uint32_t triangleIndex) const
{
    return tag + (triangleIndex << (GetTagTriangleBit() & 31u));
}

uint32_t ClusteredMesh::RemoveTriangleIndexFromTag(uint32_t tag) const
{
    return tag & ~(0xFFFFFFFFu << (GetTagTriangleBit() & 31u));
}

uint32_t ClusteredMesh::MakeTag(uint32_t unitOffset, uint32_t triangleIndex,
                                uint32_t clusterIndex) const
{
    return clusterIndex + ((unitOffset + (triangleIndex << (GetUnitOffsetBits() & 31u)))
                           << (mNumClusterTagBits & 31u));
}

} // namespace zw::collision
