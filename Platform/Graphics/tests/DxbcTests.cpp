#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/ShaderReflection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace Platform;

namespace
{
DxbcShader sampleShader(uint8_t major)
{
    DxbcShader s;
    s.stage = D3D11_SHVER_PIXEL_SHADER;
    s.major = major;
    s.minor = 0;
    s.bindings = {
        {"LinearSampler", D3D_SIT_SAMPLER, 0, 0, 0, 2, 1, 0},
        {"DiffuseMap", D3D_SIT_TEXTURE, 5, 4, 0xFFFFFFFFu, 3, 1, 0x0C},
        {"$Globals", D3D_SIT_CBUFFER, 0, 0, 0, 0, 1, 0},
        {"PerView", D3D_SIT_CBUFFER, 0, 0, 0, 1, 1, 0},
    };
    DxbcConstantBuffer globals;
    globals.name = "$Globals";
    globals.size = 32;
    globals.variables = {{"tint", 0, 16, 2, 1, 3, 1, 4, 0}, {"time", 16, 4, 2, 0, 3, 1, 1, 0}};
    DxbcConstantBuffer view;
    view.name = "PerView";
    view.size = 64;
    view.variables = {{"viewProj", 0, 64, 2, 3, 3, 4, 4, 0}};
    s.constantBuffers = {globals, view};
    s.inputs = {{"SV_Position", 0, 1, D3D_REGISTER_COMPONENT_FLOAT32, 0, 0xF, 0},
                {"TEXCOORD", 1, 0, D3D_REGISTER_COMPONENT_FLOAT32, 1, 0x3, 0x3}};
    s.payload = {1, 2, 3, 4, 5, 6, 7};
    return s;
}

void expectSame(const DxbcShader& a, const DxbcShader& b)
{
    EXPECT_EQ(a.stage, b.stage);
    EXPECT_EQ(a.major, b.major);
    EXPECT_EQ(a.creator, b.creator);
    ASSERT_EQ(a.bindings.size(), b.bindings.size());
    for (size_t i = 0; i < a.bindings.size(); ++i)
    {
        EXPECT_EQ(a.bindings[i].name, b.bindings[i].name);
        EXPECT_EQ(a.bindings[i].bindPoint, b.bindings[i].bindPoint);
        EXPECT_EQ(a.bindings[i].numSamples, b.bindings[i].numSamples);
        EXPECT_EQ(a.bindings[i].flags, b.bindings[i].flags);
    }
    ASSERT_EQ(a.constantBuffers.size(), b.constantBuffers.size());
    for (size_t i = 0; i < a.constantBuffers.size(); ++i)
    {
        ASSERT_EQ(a.constantBuffers[i].variables.size(), b.constantBuffers[i].variables.size());
        for (size_t j = 0; j < a.constantBuffers[i].variables.size(); ++j)
        {
            const DxbcVariable& x = a.constantBuffers[i].variables[j];
            const DxbcVariable& y = b.constantBuffers[i].variables[j];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.startOffset, y.startOffset);
            EXPECT_EQ(x.rows, y.rows);
            EXPECT_EQ(x.columns, y.columns);
        }
    }
    ASSERT_EQ(a.inputs.size(), b.inputs.size());
    for (size_t i = 0; i < a.inputs.size(); ++i)
    {
        EXPECT_EQ(a.inputs[i].semanticName, b.inputs[i].semanticName);
        EXPECT_EQ(a.inputs[i].semanticIndex, b.inputs[i].semanticIndex);
        EXPECT_EQ(a.inputs[i].mask, b.inputs[i].mask);
    }
}

uint32_t read32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void write32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
} // namespace

TEST(Dxbc, ContainerHeaderFollowsThePublicLayout)
{
    const std::vector<uint8_t> bytes = writeDxbc(sampleShader(5));
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), "DXBC", 4), 0);
    EXPECT_EQ(read32(bytes, 20), 1u);
    EXPECT_EQ(read32(bytes, 24), bytes.size());
    EXPECT_EQ(read32(bytes, 28), 3u);
    const uint32_t first = read32(bytes, 32);
    EXPECT_EQ(std::memcmp(bytes.data() + first, "RDEF", 4), 0);
    // The program's version token: pixel shader (0) model 5.0.
    const uint32_t program = read32(bytes, 40);
    EXPECT_EQ(std::memcmp(bytes.data() + program, "SHEX", 4), 0);
    EXPECT_EQ(read32(bytes, program + 8), 0x50u);
}

TEST(Dxbc, RoundTripsBothReflectionLayouts)
{
    for (uint8_t major : {4, 5})
    {
        const DxbcShader written = sampleShader(major);
        const std::vector<uint8_t> bytes = writeDxbc(written);
        DxbcShader read;
        ASSERT_TRUE(parseDxbc(bytes.data(), bytes.size(), read)) << int(major);
        expectSame(written, read);
        EXPECT_EQ(read.payload.size(), 8u); // padded to whole words
        uint32_t stage = 99;
        ASSERT_TRUE(dxbcStage(bytes.data(), bytes.size(), stage));
        EXPECT_EQ(stage, uint32_t(D3D11_SHVER_PIXEL_SHADER));
    }
}

TEST(Dxbc, RefusesMalformedContainers)
{
    const std::vector<uint8_t> good = writeDxbc(sampleShader(5));
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"magic", 0, 0x43425844u ^ 1u},
        {"version", 20, 2},
        {"total size", 24, uint32_t(good.size() + 4)},
        {"chunk count", 28, 1000},
        {"chunk offset past the end", 32, uint32_t(good.size())},
        {"chunk offset inside the table", 36, 8},
        {"chunk size past the end", read32(good, 32) + 4, 0x7FFFFFF0u},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        write32(bad, c.at, c.value);
        DxbcShader out;
        EXPECT_FALSE(parseDxbc(bad.data(), bad.size(), out)) << c.what;
        EXPECT_FALSE(checkDxbcContainer(bad.data(), bad.size())) << c.what;
    }
    for (size_t n = 0; n < good.size(); ++n)
    {
        EXPECT_FALSE(checkDxbcContainer(good.data(), n)) << n;
    }
    EXPECT_FALSE(checkDxbcContainer(nullptr, 0));
}

TEST(Dxbc, RefusesNamesAndTablesOutsideTheirChunk)
{
    const std::vector<uint8_t> good = writeDxbc(sampleShader(4));
    const size_t rdef = read32(good, 32) + 8;
    const size_t isgn = read32(good, 36) + 8;
    const uint32_t rdefSize = read32(good, rdef - 4);
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"creator offset", rdef + 24, rdefSize},
        {"binding table", rdef + 12, rdefSize - 8},
        {"buffer count", rdef + 0, 100000},
        {"first binding name", read32(good, rdef + 12) + rdef, 0xFFFFFFF0u},
        {"signature count", isgn, 1000},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        write32(bad, c.at, c.value);
        DxbcShader out;
        EXPECT_FALSE(parseDxbc(bad.data(), bad.size(), out)) << c.what;
    }
    // A name whose terminator is cut off by the chunk's end.
    std::vector<uint8_t> bad = good;
    const size_t isgnSize = read32(good, isgn - 4);
    for (size_t i = isgn + isgnSize - 8; i < isgn + isgnSize; ++i)
    {
        bad[i] = 'A';
    }
    DxbcShader out;
    EXPECT_FALSE(parseDxbc(bad.data(), bad.size(), out));
}

TEST(ShaderReflection, ReflectsBindingsBuffersAndVariables)
{
    const std::vector<uint8_t> bytes = writeDxbc(sampleShader(5));
    ID3D11ShaderReflection* r = nullptr;
    ASSERT_EQ(D3DReflect(bytes.data(), bytes.size(), &r), S_OK);
    D3D11_SHADER_DESC desc;
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.ConstantBuffers, 2u);
    EXPECT_EQ(desc.BoundResources, 4u);
    EXPECT_EQ(desc.InputParameters, 2u);
    EXPECT_EQ(desc.Version, 0x50u);
    EXPECT_STREQ(desc.Creator, "Kelmor shader writer");

    D3D11_SHADER_INPUT_BIND_DESC bind;
    ASSERT_EQ(r->GetResourceBindingDescByName("DiffuseMap", &bind), S_OK);
    EXPECT_EQ(bind.Type, uint32_t(D3D_SIT_TEXTURE));
    EXPECT_EQ(bind.BindPoint, 3u);
    EXPECT_EQ(bind.Dimension, 4u);
    EXPECT_EQ(r->GetResourceBindingDescByName("Missing", &bind), E_INVALIDARG);
    EXPECT_EQ(r->GetResourceBindingDesc(4, &bind), E_INVALIDARG);

    D3D11_SHADER_BUFFER_DESC cb;
    ASSERT_EQ(r->GetConstantBufferByName("$Globals")->GetDesc(&cb), S_OK);
    EXPECT_EQ(cb.Variables, 2u);
    EXPECT_EQ(cb.Size, 32u);
    D3D11_SHADER_VARIABLE_DESC var;
    ASSERT_EQ(r->GetConstantBufferByName("$Globals")->GetVariableByName("time")->GetDesc(&var),
              S_OK);
    EXPECT_EQ(var.StartOffset, 16u);
    EXPECT_EQ(var.Size, 4u);
    D3D11_SHADER_TYPE_DESC type;
    ASSERT_EQ(r->GetVariableByName("viewProj")->GetTypeDesc(&type), S_OK);
    EXPECT_EQ(type.Rows, 4u);
    EXPECT_EQ(type.Columns, 4u);

    // Missing names chain into objects whose descriptions fail.
    EXPECT_EQ(r->GetConstantBufferByName("Nope")->GetDesc(&cb), E_FAIL);
    EXPECT_EQ(r->GetConstantBufferByIndex(7)->GetVariableByIndex(0)->GetDesc(&var), E_FAIL);
    EXPECT_EQ(r->GetVariableByName("nothing")->GetDesc(&var), E_FAIL);

    D3D11_SIGNATURE_PARAMETER_DESC input;
    ASSERT_EQ(r->GetInputParameterDesc(1, &input), S_OK);
    EXPECT_STREQ(input.SemanticName, "TEXCOORD");
    EXPECT_EQ(input.SemanticIndex, 1u);
    EXPECT_EQ(input.Mask, 0x3u);
    EXPECT_EQ(r->Release(), 0u);
}

TEST(ShaderReflection, RefusesBadBytecode)
{
    ID3D11ShaderReflection* r = reinterpret_cast<ID3D11ShaderReflection*>(1);
    const uint8_t junk[40] = {'D', 'X', 'B', 'C'};
    EXPECT_EQ(D3DReflect(junk, sizeof junk, &r), E_INVALIDARG);
    EXPECT_EQ(r, nullptr);
    DxbcShader noRdef = sampleShader(5);
    noRdef.hasReflection = false;
    const std::vector<uint8_t> bytes = writeDxbc(noRdef);
    EXPECT_EQ(D3DReflect(bytes.data(), bytes.size(), &r), E_INVALIDARG);
    EXPECT_EQ(D3DReflect(bytes.data(), bytes.size(), nullptr), E_POINTER);
}

#ifdef KM_FUZZ_CORPUS_DIR
// The seed corpus of the container fuzz target is what the writer makes; keep it current.
TEST(Dxbc, SeedCorpusParses)
{
    for (const char* name : {"sm4_pixel", "sm5_pixel"})
    {
        const std::string path = std::string(KM_FUZZ_CORPUS_DIR) + "/DxbcFuzz/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        DxbcShader out;
        EXPECT_TRUE(parseDxbc(bytes.data(), bytes.size(), out)) << path;
        const std::vector<uint8_t> again = writeDxbc(sampleShader(name[2] == '4' ? 4 : 5));
        EXPECT_EQ(bytes, again) << path;
    }
}
#endif
