#include "External/Qv/Collision/volumes/PartProvider.h"

#include "External/Qv/Collision/meshes/ClusteredMesh.h"
#include "External/Qv/Collision/meshes/KDTriangleMesh.h"

#include <cassert>

namespace zw::collision
{

namespace
{

uint32_t KDTriangleMeshSize(const PartProvider* provider)
{
    return static_cast<const KDTriangleMesh*>(provider)->GetSize();
}
void KDTriangleMeshBoundingBox(PartProvider* provider)
{
    static_cast<KDTriangleMesh*>(provider)->UpdateBoundingBox();
}
int KDTriangleMeshLineQuery(PartProvider* provider, VolumeLineQuery* query,
                            const Matrix44Affine* transform)
{
    return static_cast<const KDTriangleMesh*>(provider)->LineQuery(query, transform);
}
int KDTriangleMeshBBoxQuery(PartProvider* provider, VolumeBBoxQuery* query,
                            const Matrix44Affine* transform)
{
    return static_cast<const KDTriangleMesh*>(provider)->BBoxQuery(query, transform);
}

uint32_t ClusteredMeshSize(const PartProvider* provider)
{
    return static_cast<const ClusteredMesh*>(provider)->GetSize();
}
void ClusteredMeshBoundingBox(PartProvider* provider)
{
    static_cast<ClusteredMesh*>(provider)->UpdateBoundingBox();
}
int ClusteredMeshLineQuery(PartProvider* provider, VolumeLineQuery* query,
                           const Matrix44Affine* transform)
{
    return static_cast<const ClusteredMesh*>(provider)->LineQuery(query, transform);
}
int ClusteredMeshBBoxQuery(PartProvider* provider, VolumeBBoxQuery* query,
                           const Matrix44Affine* transform)
{
    return static_cast<const ClusteredMesh*>(provider)->BBoxQuery(query, transform);
}
uint32_t SingleClusterMeshSize(const PartProvider* provider)
{
    return static_cast<const SingleClusterMesh*>(provider)->GetSize();
}
void SingleClusterMeshBoundingBox(PartProvider* provider)
{
    static_cast<SingleClusterMesh*>(provider)->UpdateBoundingBox();
}
int SingleClusterMeshLineQuery(PartProvider* provider, VolumeLineQuery* query,
                               const Matrix44Affine* transform)
{
    return static_cast<const SingleClusterMesh*>(provider)->LineQuery(query, transform);
}
int SingleClusterMeshBBoxQuery(PartProvider* provider, VolumeBBoxQuery* query,
                               const Matrix44Affine* transform)
{
    return static_cast<const SingleClusterMesh*>(provider)->BBoxQuery(query, transform);
}

constexpr PartProviderDescriptor
MeshDescriptor(uint32_t typeId, uint32_t (*getSize)(const PartProvider*),
               void (*updateBoundingBox)(PartProvider*),
               int (*lineQuery)(PartProvider*, VolumeLineQuery*, const Matrix44Affine*),
               int (*bboxQuery)(PartProvider*, VolumeBBoxQuery*, const Matrix44Affine*))
{
    return PartProviderDescriptor{typeId,    getSize,   16, 1,       updateBoundingBox,
                                  lineQuery, bboxQuery, 0,  nullptr, nullptr};
}

} // namespace

constexpr PartProviderDescriptor KDTriangleMeshDescriptor =
    MeshDescriptor(PartProviderType_KDTriangleMesh, &KDTriangleMeshSize, &KDTriangleMeshBoundingBox,
                   &KDTriangleMeshLineQuery, &KDTriangleMeshBBoxQuery);
constexpr PartProviderDescriptor ClusteredMeshDescriptor =
    MeshDescriptor(PartProviderType_ClusteredMesh, &ClusteredMeshSize, &ClusteredMeshBoundingBox,
                   &ClusteredMeshLineQuery, &ClusteredMeshBBoxQuery);
constexpr PartProviderDescriptor SingleClusterMeshDescriptor = MeshDescriptor(
    PartProviderType_SingleClusterMesh, &SingleClusterMeshSize, &SingleClusterMeshBoundingBox,
    &SingleClusterMeshLineQuery, &SingleClusterMeshBBoxQuery);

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
