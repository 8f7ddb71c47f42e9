// The DXBC shader container: a header ("DXBC", a 16-byte checksum, version 1, total size,
// chunk count, chunk offsets) followed by chunks of four-character code, size and data. The
// graphics layer reads and writes three chunks: RDEF (resource bindings, constant buffers and
// their variables), ISGN (the input signature) and SHDR/SHEX (the program, here a stand-in
// payload whose first token carries the stage and shader model).
//
// Every offset and count is checked against the container before use; names must end inside
// their chunk. The checksum is neither written (zeros) nor checked.
//
// Entry points: DxbcShader, writeDxbc, parseDxbc, checkDxbcContainer, dxbcStage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
// The program kinds, as the program's version token numbers them.
enum D3D11_SHADER_VERSION_TYPE : uint32_t
{
    D3D11_SHVER_PIXEL_SHADER = 0,
    D3D11_SHVER_VERTEX_SHADER = 1,
    D3D11_SHVER_GEOMETRY_SHADER = 2,
    D3D11_SHVER_HULL_SHADER = 3,
    D3D11_SHVER_DOMAIN_SHADER = 4,
    D3D11_SHVER_COMPUTE_SHADER = 5,
};

enum D3D_SHADER_INPUT_TYPE : uint32_t
{
    D3D_SIT_CBUFFER = 0,
    D3D_SIT_TBUFFER = 1,
    D3D_SIT_TEXTURE = 2,
    D3D_SIT_SAMPLER = 3,
    D3D_SIT_UAV_RWTYPED = 4,
    D3D_SIT_STRUCTURED = 5,
    D3D_SIT_UAV_RWSTRUCTURED = 6,
    D3D_SIT_BYTEADDRESS = 7,
    D3D_SIT_UAV_RWBYTEADDRESS = 8,
};

enum D3D_CBUFFER_TYPE : uint32_t
{
    D3D_CT_CBUFFER = 0,
    D3D_CT_TBUFFER = 1,
};

enum D3D_REGISTER_COMPONENT_TYPE : uint32_t
{
    D3D_REGISTER_COMPONENT_UNKNOWN = 0,
    D3D_REGISTER_COMPONENT_UINT32 = 1,
    D3D_REGISTER_COMPONENT_SINT32 = 2,
    D3D_REGISTER_COMPONENT_FLOAT32 = 3,
};

struct DxbcVariable
{
    std::string name;
    uint32_t startOffset = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint16_t typeClass = 0; // D3D_SHADER_VARIABLE_CLASS
    uint16_t type = 0;      // D3D_SHADER_VARIABLE_TYPE
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t elements = 0;
};

struct DxbcConstantBuffer
{
    std::string name;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t type = D3D_CT_CBUFFER;
    std::vector<DxbcVariable> variables;
};

struct DxbcBinding
{
    std::string name;
    uint32_t type = D3D_SIT_CBUFFER;
    uint32_t returnType = 0;
    uint32_t dimension = 0;
    uint32_t numSamples = 0;
    uint32_t bindPoint = 0;
    uint32_t bindCount = 1;
    uint32_t flags = 0;
};

struct DxbcSignatureElement
{
    std::string semanticName;
    uint32_t semanticIndex = 0;
    uint32_t systemValue = 0;
    uint32_t componentType = D3D_REGISTER_COMPONENT_FLOAT32;
    uint32_t registerIndex = 0;
    uint8_t mask = 0xF;
    uint8_t readWriteMask = 0xF;
};

// A shader as the container describes it. hasReflection / hasInputSignature say whether the
// RDEF / ISGN chunk is (to be) present.
struct DxbcShader
{
    uint32_t stage = D3D11_SHVER_VERTEX_SHADER;
    uint8_t major = 5;
    uint8_t minor = 0;
    std::string creator = "Kelmor shader writer";
    bool hasReflection = true;
    bool hasInputSignature = true;
    std::vector<DxbcBinding> bindings;
    std::vector<DxbcConstantBuffer> constantBuffers;
    std::vector<DxbcSignatureElement> inputs;
    std::vector<uint8_t> payload; // stand-in program bytes after the version and length tokens
};

// Builds the container for the description.
std::vector<uint8_t> writeDxbc(const DxbcShader& shader);

// Checks magic, version, total size and the chunk table; false for anything out of bounds.
bool checkDxbcContainer(const void* data, size_t size);
// The stage of the program chunk (SHDR or SHEX) of a sound container, or false when there is
// none or it is malformed.
bool dxbcStage(const void* data, size_t size, uint32_t& stage);
// Reads the whole container: program version and payload, RDEF and ISGN when present. False
// (out unspecified) for any malformed part.
bool parseDxbc(const void* data, size_t size, DxbcShader& out);
} // namespace Platform
