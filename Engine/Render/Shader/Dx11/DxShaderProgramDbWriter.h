// The writer of shader program database resources: the section table (render path and byte
// size per section), then per section the programs kind by kind in the file's order (vertex,
// pixel, hull, domain, geometry, compute; a vertex program followed by its declaration), the
// slot table and the key vector. Used by tests and the content tool.
//
// Entry points: DxProgramDesc, DxShaderProgramSectionDesc, writeShaderProgramSection,
// writeShaderProgramDatabase.
#pragma once

#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"

namespace km
{

class Stream;

struct DxProgramDesc
{
    qvstl::vector<uint8_t> bytecode;
    GeometryDeclaration declaration; // written for vertex programs only
};

struct DxShaderProgramSectionDesc
{
    uint32_t renderPath = ShaderRenderPath_Dx11;
    qvstl::vector<DxProgramDesc> programs[DxProgramKindCount]; // indexed by DxProgramKind
    DxProgramSlot slots[kDxProgramSlotCount] = {};
    qvstl::vector<DxProgramKey> keys;
};

// The section body without its path and size.
bool writeShaderProgramSection(Stream& out, const DxShaderProgramSectionDesc& section);
bool writeShaderProgramDatabase(Stream& out, const DxShaderProgramSectionDesc* sections,
                                uint32_t count);

} // namespace km
