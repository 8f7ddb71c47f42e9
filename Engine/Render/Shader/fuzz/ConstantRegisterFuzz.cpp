// Fuzzes the constant-function lists of a "ShaderDb" file against the function buffers: every
// permutation's list is evaluated into buffers of the default sizes (and of a small size), so
// a register or count from the file that passes a buffer's end is caught by the sanitizers.
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/OutdoorLight.h"
#include "Engine/Render/Shader/ShaderConstants.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
void quiet(void*, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::setShaderLogSink(&quiet, nullptr);
    km::MemoryInBuffer in(data, size, "fuzz");
    if (!km::selectRenderPath(in, km::ShaderRenderPath_Dx11, "fuzz"))
        return 0;
    km::BinaryStreamReader reader(&in);
    km::ShaderDbContent content;
    km::ShaderDbError error;
    if (!km::readShaderDbBody(reader, km::ShaderRenderPath_Dx11, content, error))
        return 0;
    km::ViewConstants view = {};
    km::OutdoorLight light = {};
    std::vector<km::Vec4> bones(300);
    km::ShaderConstantInputs inputs;
    inputs.view = &view;
    inputs.outdoorLight = &light;
    inputs.outdoorLightHasShadowmap = true;
    inputs.bones = bones.data();
    inputs.boneCount = uint32_t(bones.size());
    for (uint32_t capacity : {256u, 92u, 3u})
    {
        // Exactly capacity registers, so any write past them is an overflow.
        std::vector<km::Vec4> buffer(capacity);
        km::ShaderRegisterWriter writer;
        writer.base = buffer.data();
        writer.capacity = capacity;
        for (const km::ShaderPermutation* p : content.vertexPermutations)
            km::evaluateConstantFunctionList(writer, inputs, p->table16);
        for (const km::ShaderPermutation* p : content.pixelPermutations)
        {
            km::evaluateConstantFunctionList(writer, inputs, p->table16);
            volatile uint32_t overruns = km::countConstantListOverruns(p->table16, capacity);
            (void)overruns;
        }
    }
    return 0;
}
