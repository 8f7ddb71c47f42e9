// The database manifest is read from a file at start-up: any document, in any encoding, must
// give a manager whose storage nodes, settings and type map are safe to use.
//
// Input: the manifest file's bytes.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/PartitionDocument.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    TypeInfo::initializeAll();
    MemoryInBuffer in(data, size, "manifest");
    std::unique_ptr<PartitionDocument> document(PartitionDocument::parse(in));
    if (!document)
        return 0;
    DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    if (!manager.readManifest(*document))
        return 0;
    for (const char* type : {"Game.OldCar", "oldcar", "", "a.b.c", "[*]\\"})
    {
        const TypeInfo* newType = nullptr;
        manager.resolveUnknownType(type, "partition", &newType);
    }
    for (const DomainConfig* domain : manager.domains())
    {
        Database* database =
            manager.findOrCreateDatabase(&g_defaultAllocator, domain->name.c_str(), false, 0);
        if (!database || manager.findDatabase(domain->name.c_str()) == nullptr)
            __builtin_trap();
        for (const DomainConfig::Import& import : domain->imports)
            manager.findOrCreateDatabase(&g_defaultAllocator, import.domain.c_str(), false, 0);
    }
    return 0;
}
