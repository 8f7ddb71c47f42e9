// Feeds the input as a whole attribute resource payload to the provider's createFromStream, then
// runs the bind pass, releases the resource and unloads every vault it made.
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Resource/AttribResource.h"
#include "Engine/Core/Attrib/TypeLibrary.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstdint>
#include <cstdlib>

using namespace km;
using namespace km::Attrib;

namespace
{
class MallocAllocator final : public Allocator
{
public:
    MallocAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t) override
    {
        return std::aligned_alloc(16, (size_t(size) + 15) / 16 * 16);
    }
    void freeRaw(void* block, uint32_t) override { std::free(block); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        installTypeLibrary(&TypeLibrary::get());
        // The zero block only grows: grow it once to the largest a database may ask.
        TypeLibrary::get().defaultData(kMaxBlockSize);
        installed = true;
    }
    static MallocAllocator allocator;
    AttribProvider provider;
    MemoryInBuffer stream(data, size, "payload");
    ResourceObject* object = provider.createFromStream(&allocator, 0, 0, 0, &stream, 0);
    if (object)
        object->addRef();
    provider.finishLoading(0, 0, 0);
    if (object)
        object->release();
    AttribManager* manager = provider.manager();
    while (manager->vaultCount())
        manager->unloadVault(manager->vaultKeyAt(0));
    if (Attrib::Database* db = currentDatabase())
    {
        setDestroyPending();
        db->flush();
    }
    AttribManager::destroy();
    return 0;
}
