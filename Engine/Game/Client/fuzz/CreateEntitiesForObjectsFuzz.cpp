// Builds a component data tree from the input (null elements, nesting, any width and depth,
// more records than a block holds) and creates it through a creation context into a block of
// the capacity the first byte gives. Checks that every record taken is consistent with its
// parent and subtree, and that every component is either created or counted as refused.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Game/Client/ClientEntityFactory.h"
#include "Engine/Game/Client/ClientPlaceholders.h"
#include "Generated/ClientData/ClientDataTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace km;
using namespace km::game;

void setUpOnce()
{
    static const bool done = []
    {
        TypeInfo::initializeAll();
        registerClientEntityFactories();
        installClientEntityFactories();
        return true;
    }();
    (void)done;
}

ComponentData* newComponent(std::vector<DataContainer*>& made)
{
    auto* d = static_cast<ComponentData*>(
        ChassisComponentData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    d->addRef();
    made.push_back(d);
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    setUpOnce();
    std::vector<DataContainer*> made;
    RefArray<GameObjectData> top;
    // The stack of lists new elements go into; the last component added is what "descend"
    // nests under.
    std::vector<RefArray<GameObjectData>*> lists{&top};
    ComponentData* last = nullptr;
    uint32_t components = 0;
    for (size_t i = 1; i < size; ++i)
    {
        const uint8_t op = data[i] & 3u;
        const uint32_t repeat = 1u + (data[i] >> 2);
        for (uint32_t k = 0; k < repeat && components < 2000; ++k)
        {
            if (op == 0)
                lists.back()->pushBack(nullptr);
            else if (op == 1)
            {
                last = newComponent(made);
                lists.back()->pushBack(last);
                ++components;
            }
            else if (op == 2 && last != nullptr)
            {
                lists.push_back(&last->m_components);
                last = nullptr;
            }
            else if (op == 3 && lists.size() > 1)
                lists.pop_back();
        }
    }

    const uint32_t capacity = data[0];
    void* memory =
        g_defaultAllocator.alloc(ComponentBlock::blockSize(capacity == 0 ? 1 : capacity), 16);
    ComponentBlock* block = ComponentBlock::init(memory, capacity, nullptr);
    ClientEntityCreationContext c(nullptr, nullptr, LinearTransform::identity());
    c.m_block = block;
    const uint32_t refused = c.createEntitiesForObjects(top, nullptr, kNoParentComponent, {});
    const uint32_t taken = c.m_nextComponentIndex;
    if (taken > capacity || taken + refused > components || block->m_count != taken)
        std::abort();
    for (uint32_t r = 0; r < taken; ++r)
    {
        const ComponentRecord& record = block->record(r);
        if (record.component == nullptr || r + record.subtreeSize >= taken + 1u)
            std::abort();
        if (!record.isTopLevel())
        {
            const ComponentRecord& parent = block->record(record.parent);
            if (record.parent >= r || record.parent + parent.subtreeSize < r)
                std::abort();
        }
    }
    for (uint32_t r = 0; r < taken; ++r)
        if (block->record(r).isTopLevel())
            km::game::Component::destroy(block->record(r).component);
    g_defaultAllocator.free(memory);
    top.truncate(0);
    for (DataContainer* d : made)
        d->release();
    return 0;
}
