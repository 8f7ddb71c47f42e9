// Feeds arbitrary bytes to the load-grid reader, directly and through the resource provider
// (which must accept exactly what the reader accepts); on what it accepts, every cell lookup,
// entry collection and area test must stay inside the loaded block.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Game/Streaming/LoadGridResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

struct EntrySink
{
    km::LoadGridEntry entries[64];
    uint32_t count = 0;
    void push_back(const km::LoadGridEntry& e)
    {
        if (count < 64)
            entries[count++] = e;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::MemoryInBuffer in(data, size, "fuzz");
    km::LoadGridResource grid;
    const bool accepted = grid.load(in, km::g_defaultAllocator);
    km::MemoryInBuffer again(data, size, "fuzz");
    km::LoadGridLoader loader;
    km::ResourceObject* made =
        loader.createFromStream(&km::g_defaultAllocator, 0, "fuzz", nullptr, again, nullptr);
    if ((made != nullptr) != accepted)
        std::abort();
    if (made)
    {
        made->addRef();
        made->release();
    }
    if (!accepted)
        return 0;
    const float base[2] = {grid.headerFloat(km::LoadGridResource::BaseX),
                           grid.headerFloat(km::LoadGridResource::BaseZ)};
    const float inverse = grid.headerFloat(km::LoadGridResource::InverseCellSize);
    const float step = inverse != 0 ? 1.0f / inverse : 1.0f;
    for (int i = -2; i < 10; ++i)
        for (int j = -2; j < 10; ++j)
        {
            const float x = base[0] + (float(i) + 0.5f) * step;
            const float z = base[1] + (float(j) + 0.5f) * step;
            EntrySink sink;
            grid.collectEntries(x, z, sink);
            for (uint32_t k = 0; k < sink.count; ++k)
            {
                const km::LoadGridEntryInfo info = grid.describeEntry(sink.entries[k]);
                volatile size_t n = std::strlen(info.name);
                (void)n;
                if (info.pointCount)
                {
                    float vx, vz;
                    grid.vertex(sink.entries[k], info.pointCount - 1, vx, vz);
                }
                grid.areaContains(sink.entries[k], x, z);
            }
        }
    return 0;
}
