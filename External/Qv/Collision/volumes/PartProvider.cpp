#include "External/Qv/Collision/volumes/PartProvider.h"

#include <cassert>

namespace zw::collision
{

namespace
{

// The mesh kinds' own operations arrive with the meshes; until then a provider reports its
// header's size, keeps its box, and its queries finish at once having found nothing.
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

constexpr PartProviderDescriptor MeshDescriptor(uint32_t typeId)
{
    return PartProviderDescriptor{typeId,
                                  &HeaderSize,
                                  16,
                                  1,
                                  &KeepBoundingBox,
                                  &LineQueryFindsNothing,
                                  &BBoxQueryFindsNothing,
                                  0,
                                  nullptr,
                                  nullptr};
}

} // namespace

constexpr PartProviderDescriptor KDTriangleMeshDescriptor =
    MeshDescriptor(PartProviderType_KDTriangleMesh);
constexpr PartProviderDescriptor ClusteredMeshDescriptor =
    MeshDescriptor(PartProviderType_ClusteredMesh);
constexpr PartProviderDescriptor SingleClusterMeshDescriptor =
    MeshDescriptor(PartProviderType_SingleClusterMesh);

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
