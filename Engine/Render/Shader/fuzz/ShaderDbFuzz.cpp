// Fuzzes the "ShaderDb" reader: path selection, then the body parser for the selected path.
// The device work of a load is not reached: the parser alone decides what a file may hold.
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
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
    for (uint32_t path : {km::ShaderRenderPath_Dx11, km::ShaderRenderPath_Dx10Plus})
    {
        km::MemoryInBuffer in(data, size, "fuzz");
        if (!km::selectRenderPath(in, path, "fuzz"))
            continue;
        km::BinaryStreamReader reader(&in);
        km::ShaderDbContent content;
        km::ShaderDbError error;
        if (km::readShaderDbBody(reader, path, content, error))
        {
            // Every resolved pointer must lie in the content.
            for (const km::ShaderSolution& s : content.solutions)
            {
                volatile uint32_t sink = s.vertexPermutation->word + s.pixelPermutation->word +
                                         s.program0->size() + s.program1->size();
                (void)sink;
            }
            for (km::ShaderProgramRecord* record : content.programs)
            {
                for (uint32_t t = 0; t < record->textureBindingCount(); ++t)
                {
                    volatile uint8_t last =
                        record->textureBinding(t)[km::kTextureBindingEntrySize - 1];
                    (void)last;
                }
                // The inner lists the shader contexts read must lie in the record.
                uint32_t first = 0;
                uint32_t registers = 0;
                const uint8_t* statics = record->staticConstants(&first, &registers);
                volatile uint32_t sink = registers ? statics[registers * 16 - 1] : 0;
                for (uint32_t i = 0; i < record->externalValueCount(); ++i)
                    sink = sink + record->externalValue(i).registerCount;
                for (uint32_t i = 0; i < record->parameterTextureCount(); ++i)
                    sink = sink + record->parameterTexture(i).defaultKind;
                for (uint32_t i = 0; i < record->programTextureCount(); ++i)
                    sink = sink + record->programTexture(i).texture;
                (void)sink;
            }
        }
    }
    return 0;
}
