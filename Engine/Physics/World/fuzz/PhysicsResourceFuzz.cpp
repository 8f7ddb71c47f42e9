// Both physics resource loaders over arbitrary metadata and data: byte 0 picks the loader, the
// next 16 bytes are the metadata words (sizes kept small), the rest is the resource's data as the
// resource manager would read it. Whatever is made is walked and released.
#include "Engine/Physics/Kit/HavokMemory.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Physics/World/tests/PhysicsResourceFixture.h"
#include "Platform/Physics/Packfile/PackfileWalk.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <cstring>
#include <vector>

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Platform::Physics::ScriptedSystem s_system;
    static bool s_started = []
    {
        setPhysicsKitBackEnd(&s_system);
        acquireHavokSystem(1);
        return true;
    }();
    (void)s_started;
    if (size < 17 || size > (1u << 16))
        return 0;
    test::ResourceImage image;
    std::memcpy(image.metadata.words, data + 1, 16);
    image.bytes.assign(data + 17, data + size);
    for (uint32_t& w : image.metadata.words)
        w %= 0x10000u;

    HavokPhysicsDataLoader physics;
    RagdollResourceLoader ragdoll;
    ResourceProvider& loader = data[0] & 1 ? static_cast<ResourceProvider&>(ragdoll) : physics;
    const ResourceBatch batch = test::makeBatch(&image.metadata, 1);
    ResourceReadItem requests[3];
    const uint32_t n = loader.fillReadItems(batch, requests, 3);
    test::fillRequests({image}, requests, n);
    ResourceObject* result = nullptr;
    loader.finish(batch, requests, n, nullptr, &result);
    if (!result)
        return 0;
    if (data[0] & 1)
    {
        auto* r = static_cast<RagdollResource*>(result);
        if (r->m_physicsData)
            for (uint32_t i = 0; i < r->m_physicsData->systems.count; ++i)
                (void)r->m_physicsData->systems.at(i)->bodies.count;
    }
    else
    {
        auto* d = static_cast<HavokPhysicsData*>(result);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < d->m_entryCount; ++i)
            sum += d->m_entryTable[i];
        for (uint32_t i = 0; i < d->container()->shapes.count; ++i)
            sum += d->container()->shapes.at(i)->shapeType;
        (void)sum;
    }
    result->addRef();
    result->release();
    return 0;
}
