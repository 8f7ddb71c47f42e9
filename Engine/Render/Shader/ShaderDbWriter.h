// Writes "ShaderDb" files: a list of render-path bodies, each with its nine sections, from
// plain descriptions. Counts are written from the descriptions as given (so a description may
// hold, say, more keys than solutions); the reader decides what it accepts. Tests build their
// fixtures with it and the content tool writes the sample level's database with it.
//
// Entry points: ShaderDbBodyDesc and its parts, writeShaderDbBody, writeShaderDb.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class Stream;

struct ShaderDbTable16Desc
{
    uint16_t count = 0;
    qvstl::vector<uint8_t> bytes; // 8 x count + 2 bytes
};

struct ShaderDbVertexPermutationDesc
{
    Guid guid = {};
    qvstl::vector<uint8_t> bytecode;
    uint32_t program = 0;
    uint32_t table16 = 0;
    uint32_t table32 = 0;
    qvstl::vector<uint8_t> signature;
    qvstl::vector<ShaderInputElement> elements;
    qvstl::vector<String> semanticNames;
    uint32_t word = 0;
};

struct ShaderDbPixelPermutationDesc
{
    Guid guid = {};
    qvstl::vector<uint8_t> bytecode;
    uint32_t program = 0;
    uint32_t table16 = 0;
    uint32_t table32 = 0;
    uint32_t word = 0;
};

struct ShaderDbGeometryPermutationDesc
{
    Guid guid = {};
    qvstl::vector<uint8_t> bytecode;
    uint32_t word = 0;
};

struct ShaderDbParameterDesc
{
    String name;
    uint32_t slot = 0; // texture parameters only
    uint32_t words[2] = {};
    uint8_t value[4] = {};
};

struct ShaderDbSurfaceShaderDesc
{
    uint32_t nameHash = 0;
    uint32_t type = 0;
    uint8_t flags = 0;
    uint8_t switchCount = 0;
    uint8_t defaultSwitchBits = 0;
    uint32_t switchIds[8] = {};
    qvstl::vector<ShaderDbParameterDesc> values;
    qvstl::vector<ShaderDbParameterDesc> textures;
    qvstl::vector<uint16_t> solutionIndexes;
};

struct ShaderDbGeometryDeclarationDesc
{
    uint32_t hash = 0;
    GeometryDeclaration declaration;
};

struct ShaderDbBodyDesc
{
    uint32_t headerWord = 0;
    uint32_t renderPath = ShaderRenderPath_Dx11;
    // Each record whole, its size word first (the writer sets that word to the record's size).
    qvstl::vector<qvstl::vector<uint8_t>> programs;
    qvstl::vector<ShaderDbTable16Desc> tables16;
    qvstl::vector<qvstl::vector<uint32_t>> tables32;
    qvstl::vector<ShaderDbVertexPermutationDesc> vertexPermutations;
    qvstl::vector<ShaderDbPixelPermutationDesc> pixelPermutations;
    qvstl::vector<ShaderDbGeometryPermutationDesc> geometryPermutations;
    qvstl::vector<ShaderSolution> solutions; // only the sixteen words are written
    qvstl::vector<ShaderPermutationKey> keys;
    qvstl::vector<ShaderDbGeometryDeclarationDesc> geometryDeclarations;
    qvstl::vector<ShaderDbSurfaceShaderDesc> surfaceShaders;
};

// One body as the reader takes it (header word, render path, the nine sections).
bool writeShaderDbBody(Stream& out, const ShaderDbBodyDesc& body);
// A whole file: the path count, then for each body its render path, size and bytes.
bool writeShaderDb(Stream& out, const ShaderDbBodyDesc* bodies, uint32_t count);

} // namespace km
