// Part providers: the compact holders of an aggregate volume's parts. Every provider starts with
// this header and points to the constant descriptor of its kind; queries and scaling reach a
// provider only through the descriptor's slots (a null scaling slot means the kind has none).
//
// Part tags: a part reached through nested providers carries its number + 1 at every level, the
// lowest level first; each level takes the provider's m_numTagBits bits.
#pragma once

#include "External/Qv/Collision/volumes/BoundingBox.h"

#include <cstdint>

namespace zw::collision
{

struct PartProvider;
class VolumeLineQuery;
class VolumeBBoxQuery;

// The ten slots in their fixed order.
struct PartProviderDescriptor
{
    uint32_t typeId;
    uint32_t (*GetSize)(const PartProvider* provider);
    uint32_t alignment;
    uint32_t reserved;
    void (*UpdateBoundingBox)(PartProvider* provider);
    int (*LineQuery)(PartProvider* provider, VolumeLineQuery* query,
                     const Matrix44Affine* transform);
    int (*BBoxQuery)(PartProvider* provider, VolumeBBoxQuery* query,
                     const Matrix44Affine* transform);
    uint32_t reserved2;
    void (*ClearScaleMarkers)(PartProvider* provider);
    int (*ScaleUniformly)(PartProvider* provider, float factor, bool once);
};

inline constexpr uint32_t PartProviderType_KDTriangleMesh = 0x00080003u;
inline constexpr uint32_t PartProviderType_ClusteredMesh = 0x00080006u;
inline constexpr uint32_t PartProviderType_SingleClusterMesh = 0x0008000Fu;

extern const PartProviderDescriptor KDTriangleMeshDescriptor;
extern const PartProviderDescriptor ClusteredMeshDescriptor;
extern const PartProviderDescriptor SingleClusterMeshDescriptor;

struct alignas(16) PartProvider
{
    BoundingBox m_bbox;
    const PartProviderDescriptor* m_descriptor;
    // Bits one part number takes in a tag; queries of the triangle mesh read its low 8 bits.
    uint32_t m_numTagBits;
    uint32_t m_numParts;
    // Bit 0: the scale-once marker.
    uint32_t m_flags;

    // Sets the descriptor, the part count, flags 0 and m_numTagBits = the bit length of numParts.
    void Initialize(uint32_t numParts, const PartProviderDescriptor* descriptor);
    // tag |= (index + 1) << bitPosition (shift count mod 32); bitPosition += m_numTagBits.
    void AppendPartTag(uint32_t* tag, uint32_t* bitPosition, uint32_t index) const;
    int LineQuery(VolumeLineQuery* query, const Matrix44Affine* transform)
    {
        return m_descriptor->LineQuery(this, query, transform);
    }
    int BBoxQuery(VolumeBBoxQuery* query, const Matrix44Affine* transform)
    {
        return m_descriptor->BBoxQuery(this, query, transform);
    }
    void ClearScaleMarker() { m_flags &= ~1u; }
    // Clears the marker, then calls the descriptor's slot when there is one.
    void ClearScaleMarkers();
    // The descriptor's slot's answer, or 0 when the kind has none.
    int ScaleUniformly(float factor, bool once);
};

} // namespace zw::collision
