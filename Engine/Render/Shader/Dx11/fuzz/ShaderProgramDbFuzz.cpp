// Fuzzes the shader program database reader: the section table, the programs of every kind,
// the slot table and the key vector, then the reflection of each program's bytecode and a
// lookup of every slot, so an unchecked length, range or program index is caught by the
// sanitizers.
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <cstddef>
#include <cstdint>

namespace
{
void quiet(void*, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::setShaderLogSink(&quiet, nullptr);
    km::MemoryInBuffer in(data, size, "fuzz");
    km::DxShaderProgramContent content;
    if (!km::readShaderProgramSection(in, km::ShaderRenderPath_Dx11, content))
        return 0;
    for (auto& kind : content.programs)
        for (km::DxShaderProgram* program : kind)
            km::reflectShaderProgram(*program);
    uint32_t sum = 0;
    for (const km::DxProgramSlot& slot : content.slots)
        for (uint32_t k = 0; k < km::DxSlotKindCount; ++k)
            for (uint32_t i = slot.starts[k]; i < uint32_t(slot.starts[k]) + slot.counts[k]; ++i)
                sum += content.keys[i].key;
    return sum == 0xFFFFFFFFu ? 0 : 0;
}
