// Fuzzes clustered mesh validation over a loaded block: the record and the tree pointer are
// sound (as the loader rebuilds them), while the cluster table, the cluster headers, vertices and
// unit bytes come from the input. The units are decoded only when validation passes, along the
// walk it checked; a read outside the block is caught by the sanitizers.
//
// Input: an 16-byte header (cluster count, id sizes, mesh flags, unit count, granularity), four
// cluster table words (added to the offset of the clusters' area from the table), then the bytes
// of the clusters' area.
#include "External/Qv/Collision/meshes/ClusteredMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zw::collision;

namespace
{

struct Header
{
    uint8_t clusters;
    uint8_t groupIdSize;
    uint8_t surfaceIdSize;
    uint8_t meshFlags;
    uint32_t units;
    float granularity;
    uint32_t unused;
};
static_assert(sizeof(Header) == 16);

constexpr uint32_t MaxClusters = 4;
constexpr uint32_t ClusterArea = 2048;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterVolumeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(Header) + 4 * MaxClusters)
        return 0;
    Header header;
    std::memcpy(&header, data, sizeof header);
    uint32_t table[MaxClusters];
    std::memcpy(table, data + sizeof header, sizeof table);
    data += sizeof header + sizeof table;
    size -= sizeof header + sizeof table;

    const uint32_t units = 1u + header.units % 64u;
    const BoundingBox box(Vector3(-100, -100, -100), Vector3(100, 100, 100));
    const SizeAndAlignment need = ClusteredMesh::GetMemoryRequirement(MaxClusters, ClusterArea, 0,
                                                                      units, box, 0.01f, 96, false);
    std::vector<uint8_t> storage(need.size + 16, 0);
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) &
                                               ~uintptr_t(15));
    ClusteredMesh* mesh = ClusteredMesh::Initialize(MemoryBlock(base), MaxClusters, ClusterArea, 0,
                                                    units, box, header.granularity, 96, false);
    if (mesh == nullptr)
        return 0;
    const ClusteredMesh::Layout layout =
        ClusteredMesh::GetLayout(MaxClusters, ClusterArea, 0, 96, false);
    const uint32_t area = uint32_t(layout.clusters - layout.table);
    for (uint32_t i = 0; i < MaxClusters; ++i)
        mesh->mCluster[i] = area + table[i];
    const size_t taken = size < ClusterArea ? size : ClusterArea;
    std::memcpy(base + layout.clusters, data, taken);
    mesh->mNumClusters = 1u + header.clusters % MaxClusters;
    mesh->mNumUnits = units;
    mesh->mGroupIdSize = header.groupIdSize;
    mesh->mSurfaceIdSize = header.surfaceIdSize;
    mesh->mMeshFlags = header.meshFlags;

    if (!mesh->Validate())
        return 0;

    // The tree is one leaf of all units from cluster 0: the walk that validation checked.
    uint32_t c = 0, o = 0, seen = 0;
    for (uint32_t u = 0; u < mesh->mKDTree->m_numEntries; ++u)
    {
        TriangleVolume volumes[2];
        uint32_t triangles = 0;
        o += mesh->GetUnitVolumes(c, o, volumes, &triangles);
        if (triangles != 1 && triangles != 2)
            std::abort();
        if (++seen == mesh->GetClusterUnitCount(c))
        {
            ++c;
            o = 0;
            seen = 0;
            if (c == mesh->mNumClusters)
                break;
        }
    }
    return 0;
}
