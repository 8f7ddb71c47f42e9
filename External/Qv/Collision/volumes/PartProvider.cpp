#include "External/Qv/Collision/volumes/PartProvider.h"

#include "External/Qv/Collision/meshes/ClusteredMesh.h"

#include <cassert>

namespace zw::collision
{

namespace
{

// The triangle mesh's own operations arrive with it; until then it reports its header's size and
// keeps its box. The queries of every mesh kind finish at once having found nothing for now.
uint32_t HeaderSize(const PartProvider*)
{
    return sizeof(PartProvider);
}
void KeepBoundingBox(PartProvider*) {}
int LineQueryFindsNothing(PartProvider*, VolumeLineQuery*, const Matrix44Affine*)
{
    return 1;
}
int BBoxQueryFindsNothing(PartProvider*, VolumeBBoxQuery*, const Matrix44Affine*)
{
    return 1;
}

uint32_t ClusteredMeshSize(const PartProvider* provider)
{
    return static_cast<const ClusteredMesh*>(provider)->GetSize();
}
void ClusteredMeshBoundingBox(PartProvider* provider)
{
    static_cast<ClusteredMesh*>(provider)->UpdateBoundingBox();
}
uint32_t SingleClusterMeshSize(const PartProvider* provider)
{
    return static_cast<const SingleClusterMesh*>(provider)->GetSize();
}
void SingleClusterMeshBoundingBox(PartProvider* provider)
{
    static_cast<SingleClusterMesh*>(provider)->UpdateBoundingBox();
}

constexpr PartProviderDescriptor MeshDescriptor(uint32_t typeId,
                                                uint32_t (*getSize)(const PartProvider*),
                                                void (*updateBoundingBox)(PartProvider*))
{
    return PartProviderDescriptor{typeId,
                                  getSize,
                                  16,
                                  1,
                                  updateBoundingBox,
                                  &LineQueryFindsNothing,
                                  &BBoxQueryFindsNothing,
                                  0,
                                  nullptr,
                                  nullptr};
}

} // namespace

constexpr PartProviderDescriptor KDTriangleMeshDescriptor =
    MeshDescriptor(PartProviderType_KDTriangleMesh, &HeaderSize, &KeepBoundingBox);
constexpr PartProviderDescriptor ClusteredMeshDescriptor =
    MeshDescriptor(PartProviderType_ClusteredMesh, &ClusteredMeshSize, &ClusteredMeshBoundingBox);
constexpr PartProviderDescriptor SingleClusterMeshDescriptor = MeshDescriptor(
    PartProviderType_SingleClusterMesh, &SingleClusterMeshSize, &SingleClusterMeshBoundingBox);

void PartProvider::Initialize(uint32_t numParts, const PartProviderDescriptor* descriptor)
{
    m_descriptor = descriptor;
    m_numParts = numParts;
    m_flags = 0;
    uint32_t bits = 0;
    for (uint32_t n = numParts; n != 0; n >>= 1)
        ++bits;
    m_numTagBits = bits;
}

void PartProvider::AppendPartTag(uint32_t* tag, uint32_t* bitPosition, uint32_t index) const
{
    *tag |= (index + 1u) << (*bitPosition & 31u);
    *bitPosition += m_numTagBits;
    assert(*bitPosition <= 32u && "a part tag holds at most 32 bits");
}

void PartProvider::ClearScaleMarkers()
{
    ClearScaleMarker();
    if (m_descriptor != nullptr && m_descriptor->ClearScaleMarkers != nullptr)
        m_descriptor->ClearScaleMarkers(this);
}

int PartProvider::ScaleUniformly(float factor, bool once)
{
    if (m_descriptor == nullptr || m_descriptor->ScaleUniformly == nullptr)
        return 0;
    return m_descriptor->ScaleUniformly(this, factor, once);
}

} // namespace zw::collision
