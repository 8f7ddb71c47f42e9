// Component trees from data: each byte after the first gives a record's depth (kept at most one
// below its predecessor, or taken raw when the first byte's bit 0 is set, so that malformed
// trees reach the check too). The tree goes through block construction, the world transform
// walk, a forced flag pass, bounds and a removal; trees of more than 255 records are refused.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Game/Entity/Component.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

using namespace km;
using namespace km::game;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool raw = (data[0] & 1u) != 0;
    const size_t count = size - 1;
    std::vector<uint8_t> depths(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t limit = i == 0 ? 0u : uint32_t(depths[i - 1]) + 1u;
        depths[i] = raw ? data[i + 1] : uint8_t(data[i + 1] > limit ? limit : data[i + 1]);
    }
    const uint32_t capacity = count > kMaxComponentRecords ? kMaxComponentRecords : uint32_t(count);
    void* memory = g_defaultAllocator.alloc(ComponentBlock::blockSize(capacity), 16);
    ComponentBlock* block = ComponentBlock::init(memory, capacity, nullptr);
    if (block == nullptr)
        __builtin_trap();
    const bool accepted = block->setTreeFromDepths(depths.data(), uint32_t(count));
    if (accepted && count > kMaxComponentRecords)
        __builtin_trap();
    if (accepted)
    {
        ComponentCreationParams params;
        params.block = block;
        for (size_t i = 0; i < count; ++i)
        {
            LinearTransform t = LinearTransform::identity();
            t.trans = Vec3{float(data[i + 1] & 7u), float(i & 3u), 1.0f, t.trans.w};
            void* c = g_defaultAllocator.alloc(sizeof(Component), 16);
            new (c) Component(params, nullptr);
            block->localTransforms()[i] = t;
        }
        block->setTreeFromDepths(depths.data(), uint32_t(count));
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
        {
            Component* top = block->record(i).component;
            top->updateWorldTransform();
            top->updateFlags(true);
            AxisAlignedBox box;
            top->computeLocalBounds(&box);
        }
        if (block->m_count > 1)
            Component::removeComponent(block->record(block->m_count / 2u).component);
        for (uint32_t i = 0; i < block->m_count; i += block->record(i).subtreeSize + 1u)
            Component::destroy(block->record(i).component);
    }
    g_defaultAllocator.free(block);
    return 0;
}
