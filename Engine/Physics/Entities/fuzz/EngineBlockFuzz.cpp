// The engine block view over arbitrary block bytes: every count and self-relative word is
// outside input. Each part box and each shape key's material id is read; whatever the view hands
// out must lie inside the block.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Physics/Entities/PhysicsEntity.h"
#include "Engine/Physics/World/PhysicsResources.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace km;

namespace
{

bool inside(const void* p, const uint8_t* block, size_t size, size_t bytes)
{
    const uint8_t* q = static_cast<const uint8_t*>(p);
    return q >= block && q + bytes <= block + size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    alignas(16) static unsigned char s_object[sizeof(HavokPhysicsData)];
    HavokPhysicsData* resource = new (s_object) HavokPhysicsData(&g_defaultAllocator);
    resource->m_engineBlock = bytes.empty() ? nullptr : bytes.data();
    resource->m_engineBlockSize = static_cast<uint32_t>(bytes.size());
    const PhysicsEngineBlock view = PhysicsEngineBlock::read(resource);
    if (view.materialSlots && !inside(view.materialSlots, bytes.data(), size, view.shapeKeyCount))
        std::abort();
    if (view.materialIds &&
        !inside(view.materialIds, bytes.data(), size, view.materialIdCount * sizeof(uint32_t)))
        std::abort();
    if (view.partBoxes &&
        !inside(view.partBoxes, bytes.data(), size, size_t(view.partCount) * 8 * sizeof(float)))
        std::abort();
    uint64_t sum = 0;
    const uint32_t keys = view.shapeKeyCount < 4096 ? view.shapeKeyCount + 2 : 4096;
    for (uint32_t key = 0; key < keys; ++key)
        sum += view.materialIdOf(key);
    (void)sum;
    resource->m_engineBlock = nullptr;
    resource->~HavokPhysicsData();
    return 0;
}
