// Script Code: any bytes run as a script entity's code in a fresh sandboxed state (no
// libraries, text chunks only, a memory cap and an instruction budget).
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/Logic/ScriptLogicEntities.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 4096)
        return 0;
    km::ScriptEntity::runSandboxed(reinterpret_cast<const char*>(bytes), size);
    return 0;
}
