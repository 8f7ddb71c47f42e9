// Fuzzes the clustered mesh's unit decoders over unit bytes from the input, as a loaded cluster
// would hold them: any flags, counts, vertex indexes, edge codes and ids. The cluster is exactly
// as long as its header, a vertex block of 256 vertices in its mode, the unit data and room for
// the largest unit one byte can start (520 bytes), so a read past the cluster is caught. The
// walk steps from unit to unit by the sizes the decoders answer; both decoders must agree.
//
// Input: a 48-byte header (mode, id sizes, mesh flags, granularity, query box, translation),
// 256 vertices' worth of vertex bytes, then the unit data to the end.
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
    uint8_t mode;
    uint8_t groupIdSize;
    uint8_t surfaceIdSize;
    uint8_t meshFlags;
    float granularity;
    float box[6];
    float translation[3];
    uint32_t unused;
};
static_assert(sizeof(Header) == 48);

constexpr uint32_t LargestUnit = 1 + 1 + 257 + 257 + 2 + 2;

uint32_t VertexBlock(uint8_t mode)
{
    return GetVertexBlockBytes(256, mode == 1 || mode == 2 ? mode : 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterVolumeTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(Header))
        return 0;
    Header header;
    std::memcpy(&header, data, sizeof header);
    data += sizeof header;
    size -= sizeof header;
    const uint32_t vertexBytes = VertexBlock(header.mode);
    const size_t taken = size < vertexBytes ? size : vertexBytes;
    const size_t unitBytes = size - taken;
    if (unitBytes == 0 || unitBytes > 4096)
        return 0;

    // The table's one entry, then the cluster, in one block of exactly the bytes it may use.
    const size_t clusterBytes = 16 + vertexBytes + unitBytes + LargestUnit;
    std::vector<uint8_t> block(16 + clusterBytes, 0);
    const uint32_t entry = 16;
    std::memcpy(block.data(), &entry, 4);
    auto* cluster = reinterpret_cast<ClusteredMeshCluster*>(block.data() + 16);
    cluster->compressionMode = header.mode;
    cluster->vertexCount = 255;
    cluster->unitDataStart = uint16_t(vertexBytes / 16);
    cluster->normalStart = cluster->unitDataStart;
    cluster->unitDataSize = uint16_t(unitBytes);
    cluster->totalSize = uint16_t(clusterBytes > 0xFFFF ? 0xFFFF : clusterBytes);
    std::memcpy(block.data() + 32, data, taken);
    std::memcpy(cluster->GetUnitData(), data + taken, unitBytes);

    ClusteredMesh mesh{};
    mesh.mCluster = reinterpret_cast<uint32_t*>(block.data());
    mesh.mNumClusters = 1;
    mesh.mMaxClusters = 1;
    mesh.mVertexGranularity = header.granularity;
    mesh.mMeshFlags = header.meshFlags;
    mesh.mGroupIdSize = header.groupIdSize;
    mesh.mSurfaceIdSize = header.surfaceIdSize;
    const UnitParameters params = mesh.GetUnitParameters();
    const BoundingBox box(Vector3(header.box[0], header.box[1], header.box[2]),
                          Vector3(header.box[3], header.box[4], header.box[5]));
    Matrix44Affine transform = Matrix44Affine::Identity();
    transform.row[3] =
        Vector4(header.translation[0], header.translation[1], header.translation[2], 0.0f);

    uint32_t offset = 0;
    while (offset < unitBytes)
    {
        TriangleVolume volumes[2];
        WorldPrimitive primitives[2];
        uint32_t triangles = 0, written = 0;
        const uint32_t a = mesh.GetUnitVolumes(0, offset, volumes, &triangles);
        const uint32_t b =
            cluster->GetUnitPrimitives(offset, box, &transform, primitives, &written, &params);
        if (a != b || a < 4 || a > LargestUnit || written > 2 ||
            (written != 0 && written != triangles))
            std::abort();
        if (triangles == 1 || triangles == 2)
        {
            TriangleVolume one;
            mesh.GetUnitTriangle(0, offset, triangles - 1, &one);
        }
        const UnitView view(cluster, cluster->GetUnitData() + offset, params.groupIdSize,
                            params.surfaceIdSize);
        if (view.GetUnitOffset() != offset)
            std::abort();
        view.GetGroupId();
        view.GetSurfaceId();
        offset += a;
    }
    return 0;
}
