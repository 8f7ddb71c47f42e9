#include "Engine/Render/Shader/Dx11/DxShaderProgramDbWriter.h"

#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Stream/MemoryStreams.h"

namespace km
{

bool writeShaderProgramSection(Stream& out, const DxShaderProgramSectionDesc& section)
{
    static const DxProgramKind s_fileOrder[DxProgramKindCount] = {
        DxProgramKind_Vertex, DxProgramKind_Pixel,    DxProgramKind_Hull,
        DxProgramKind_Domain, DxProgramKind_Geometry, DxProgramKind_Compute};
    BinaryStreamWriter w(&out);
    bool ok = true;
    for (DxProgramKind kind : s_fileOrder)
    {
        const qvstl::vector<DxProgramDesc>& programs = section.programs[kind];
        ok = ok && w.write(uint32_t(programs.size()));
        for (const DxProgramDesc& p : programs)
        {
            ok = ok && w.write(uint32_t(p.bytecode.size())) &&
                 (p.bytecode.empty() || w.write(p.bytecode.data(), p.bytecode.size()));
            if (kind == DxProgramKind_Vertex)
                ok = ok && w.write(&p.declaration, sizeof(GeometryDeclaration));
        }
    }
    ok = ok && w.write(section.slots, sizeof(section.slots)) &&
         w.write(uint32_t(section.keys.size())) &&
         (section.keys.empty() ||
          w.write(section.keys.data(), section.keys.size() * sizeof(DxProgramKey)));
    return ok;
}

bool writeShaderProgramDatabase(Stream& out, const DxShaderProgramSectionDesc* sections,
                                uint32_t count)
{
    BinaryStreamWriter w(&out);
    bool ok = w.write(count);
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        GrowingMemoryOutBuffer body(4096);
        ok = writeShaderProgramSection(body, sections[i]);
        ok = ok && w.write(sections[i].renderPath) && w.write(uint32_t(body.memoryBufferSize())) &&
             (body.memoryBufferSize() == 0 || w.write(body.data(), body.memoryBufferSize()));
    }
    return ok;
}

} // namespace km
