#include "Engine/Render/Shader/tests/ShaderTestSupport.h"

#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/Dx11/DxImmediateRenderContext.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDbWriter.h"

#include <cstring>

namespace km::test
{
namespace
{

std::vector<uint8_t> program(uint32_t stage, std::vector<Platform::DxbcVariable> globals,
                             std::vector<Platform::DxbcBinding> bindings = {})
{
    Platform::DxbcShader shader;
    shader.stage = stage;
    shader.bindings = std::move(bindings);
    Platform::DxbcConstantBuffer cb;
    cb.name = "$Globals";
    cb.size = 512;
    cb.variables = std::move(globals);
    shader.constantBuffers.push_back(cb);
    shader.bindings.push_back({"$Globals", Platform::D3D_SIT_CBUFFER});
    shader.hasInputSignature = stage == Platform::D3D11_SHVER_VERTEX_SHADER;
    if (shader.hasInputSignature)
        shader.inputs.push_back({"TEXCOORD", 0, 0});
    return Platform::writeDxbc(shader);
}

class RenderContextTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // Slot 2: pixel and vertex programs under key 0.
        DxShaderProgramSectionDesc s;
        DxProgramDesc v;
        v.bytecode = toQv(program(Platform::D3D11_SHVER_VERTEX_SHADER,
                                  {{"worldViewProj", 0, 64}, {"scale", 64, 4}}));
        v.declaration.elementCount = 1;
        v.declaration.elements[0] = makeGeometryElement(0, 2, 0, 0);
        s.programs[DxProgramKind_Vertex].push_back(v);
        DxProgramDesc p;
        p.bytecode = toQv(program(Platform::D3D11_SHVER_PIXEL_SHADER,
                                  {{"tint", 16, 16}, {"flags", 32, 4}, {"enabled", 36, 1}},
                                  {{"Source", Platform::D3D_SIT_TEXTURE, 0, 4, 0, 3},
                                   {"Source", Platform::D3D_SIT_SAMPLER, 0, 0, 0, 1}}));
        s.programs[DxProgramKind_Pixel].push_back(p);
        s.slots[2].counts[DxSlotKind_Vertex] = 1;
        s.slots[2].counts[DxSlotKind_Pixel] = 1;
        s.slots[2].starts[DxSlotKind_Pixel] = 1;
        s.keys.push_back({0, 0});
        s.keys.push_back({0, 0});
        GrowingMemoryOutBuffer out(1024);
        ASSERT_TRUE(writeShaderProgramDatabase(out, &s, 1));
        MemoryInBuffer in(out.data(), out.memoryBufferSize(), "programs");
        database = DxShaderProgramDatabaseHandler().create(g_defaultAllocator, in);
        context = new DxImmediateRenderContext(g_defaultAllocator, renderer->getDevice());
    }
    void TearDown() override
    {
        delete context;
        database->release();
        ShaderTest::TearDown();
    }
    Platform::StandInDrawSnapshot lastDraw()
    {
        auto draws = device().drawSnapshots();
        return draws.empty() ? Platform::StandInDrawSnapshot() : draws.back();
    }
    std::vector<uint8_t> boundConstants(const Platform::StandInDrawSnapshot& d, uint32_t stage)
    {
        for (const auto& [slot, bytes] : d.stages[stage].constantBuffers)
            if (slot == 0)
                return bytes;
        return {};
    }
    uint32_t live(const char* kind)
    {
        uint32_t n = 0;
        for (const auto& r : device().liveObjects())
            n += r.kind == kind;
        return n;
    }
    const float quad[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    DxShaderProgramDatabase* database = nullptr;
    DxImmediateRenderContext* context = nullptr;
};

TEST_F(RenderContextTest, BuffersHaveTheirSizesAndRoles)
{
    Platform::D3D11_BUFFER_DESC d = {};
    context->vertexBuffer()->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 3600u);
    EXPECT_EQ(d.Usage, Platform::D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(d.BindFlags, uint32_t(Platform::D3D11_BIND_VERTEX_BUFFER));
    EXPECT_EQ(d.CPUAccessFlags, uint32_t(Platform::D3D11_CPU_ACCESS_WRITE));
    for (uint32_t t = 0; t < 6; ++t)
    {
        context->constantBuffer(t)->GetDesc(&d);
        EXPECT_EQ(d.ByteWidth, 12800u);
        EXPECT_EQ(d.BindFlags, uint32_t(Platform::D3D11_BIND_CONSTANT_BUFFER));
        EXPECT_EQ(d.Usage, Platform::D3D11_USAGE_DYNAMIC);
    }
}

TEST_F(RenderContextTest, DefaultStateAsReset)
{
    context->setFillMode(RenderFillMode_Wireframe);
    context->setDepthMode(RenderDepthMode_ReadAndWrite);
    context->setBlendEnable(true);
    context->resetState();
    EXPECT_EQ(context->rasterizerDesc().FillMode, 3u);
    EXPECT_EQ(context->rasterizerDesc().CullMode, 1u);
    EXPECT_EQ(context->rasterizerDesc().DepthClipEnable, 0);
    EXPECT_EQ(context->depthStencilDesc().DepthEnable, 0);
    EXPECT_EQ(context->depthStencilDesc().DepthWriteMask, 0u);
    EXPECT_EQ(context->depthStencilDesc().DepthFunc, 4u); // less-or-equal
    EXPECT_EQ(context->depthStencilDesc().StencilEnable, 0);
    const auto& rt = context->blendDesc().RenderTarget[0];
    EXPECT_EQ(rt.BlendEnable, 0);
    EXPECT_EQ(rt.SrcBlend, 2u);
    EXPECT_EQ(rt.DestBlend, 2u);
    EXPECT_EQ(rt.BlendOp, 1u);
    EXPECT_EQ(rt.RenderTargetWriteMask, 0xF);
    EXPECT_EQ(context->stencilRef(), 0u);
}

struct BlendCase
{
    RenderBlendMode mode;
    uint32_t d3d;
};

TEST_F(RenderContextTest, SetterTables)
{
    const BlendCase blends[] = {{RenderBlendMode_Zero, 1},
                                {RenderBlendMode_One, 2},
                                {RenderBlendMode_SourceColor, 3},
                                {RenderBlendMode_InvSourceColor, 4},
                                {RenderBlendMode_SourceAlpha, 5},
                                {RenderBlendMode_InvSourceAlpha, 6},
                                {RenderBlendMode_DestColor, 9},
                                {RenderBlendMode_InvDestColor, 10},
                                {RenderBlendMode_DestAlpha, 7},
                                {RenderBlendMode_InvDestAlpha, 8},
                                {RenderBlendMode_SourceAlphaSaturate, 11}};
    for (const BlendCase& c : blends)
    {
        context->setBlendFunc(c.mode, RenderBlendMode_One, c.mode, RenderBlendMode_Zero);
        EXPECT_EQ(context->blendDesc().RenderTarget[0].SrcBlend, c.d3d) << c.mode;
        EXPECT_EQ(context->blendDesc().RenderTarget[0].SrcBlendAlpha, c.d3d) << c.mode;
        EXPECT_EQ(context->blendDesc().RenderTarget[0].DestBlendAlpha, 1u);
    }
    for (uint32_t op = 0; op < 5; ++op)
    {
        context->setBlendOp(RenderBlendOp(op), RenderBlendOp((op + 1) % 5));
        EXPECT_EQ(context->blendDesc().RenderTarget[0].BlendOp, op + 1);
        EXPECT_EQ(context->blendDesc().RenderTarget[0].BlendOpAlpha, (op + 1) % 5 + 1);
    }
    struct DepthCase
    {
        uint32_t mode;
        int32_t enable;
        uint32_t write;
        uint32_t func;
    };
    const DepthCase depths[] = {{RenderDepthMode_Disabled, 0, 0, 4},
                                {RenderDepthMode_ReadOnly, 1, 0, 4},
                                {RenderDepthMode_ReadAndWrite, 1, 1, 4},
                                {RenderDepthMode_WriteOnly, 1, 1, 8}};
    for (const DepthCase& c : depths)
    {
        context->resetState();
        context->setDepthMode(c.mode);
        EXPECT_EQ(context->depthStencilDesc().DepthEnable, c.enable) << c.mode;
        EXPECT_EQ(context->depthStencilDesc().DepthWriteMask, c.write) << c.mode;
        EXPECT_EQ(context->depthStencilDesc().DepthFunc, c.func) << c.mode;
    }
    context->setBlendEnable(true);
    context->setColorWriteMask(RenderWriteMask_Red | RenderWriteMask_Alpha);
    for (const auto& t : context->blendDesc().RenderTarget)
    {
        EXPECT_EQ(t.BlendEnable, 1);
        EXPECT_EQ(t.RenderTargetWriteMask, 9);
    }
    context->setCullMode(RenderCullMode_Back);
    EXPECT_EQ(context->rasterizerDesc().CullMode, 3u);
}

TEST_F(RenderContextTest, OneSidedStencilCopiesTheFrontFace)
{
    const uint8_t oneSided[12] = {1, 7, 0xF0, 0x0F, 2, 1, 2, 3, 5, 5, 5, 5};
    context->setStencil(oneSided);
    const auto& d = context->depthStencilDesc();
    EXPECT_EQ(d.StencilEnable, 1);
    EXPECT_EQ(context->stencilRef(), 7u);
    EXPECT_EQ(d.StencilReadMask, 0xF0);
    EXPECT_EQ(d.StencilWriteMask, 0x0F);
    EXPECT_EQ(d.FrontFace.StencilFunc, 3u); // Equal
    EXPECT_EQ(d.FrontFace.StencilFailOp, 2u);
    EXPECT_EQ(d.FrontFace.StencilPassOp, 4u);
    EXPECT_EQ(0, std::memcmp(&d.FrontFace, &d.BackFace, sizeof(d.FrontFace)));
    const uint8_t twoSided[12] = {2, 7, 0xF0, 0x0F, 2, 1, 2, 3, 5, 5, 5, 5};
    context->setStencil(twoSided);
    EXPECT_EQ(context->depthStencilDesc().BackFace.StencilFunc, 6u);
}

TEST_F(RenderContextTest, VertexAndPixelConstantsMapTwoBuffersAndBindThemAtTheDraw)
{
    context->setShaderProgram(2);
    const uint64_t maps = device().callCount("Map");
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    context->setVertexMatrix(hashStringNoCase("worldViewProj"), m);
    context->setVertexFloat(hashStringNoCase("scale"), 2.5f);
    context->setPixelVector4(hashStringNoCase("tint"), 1, 2, 3, 4);
    context->setPixelInt(hashStringNoCase("flags"), 0x55);
    context->setPixelBool(hashStringNoCase("enabled"), true);
    context->setPixelFloat(hashStringNoCase("absent"), 9.0f); // ignored
    EXPECT_EQ(device().callCount("Map") - maps, 2u);
    EXPECT_TRUE(context->isMapped(DxConstantBufferType_Vertex));
    EXPECT_TRUE(context->isMapped(DxConstantBufferType_Pixel));
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    EXPECT_FALSE(context->isMapped(DxConstantBufferType_Vertex));
    const Platform::StandInDrawSnapshot d = lastDraw();
    EXPECT_EQ(d.count, 3u);
    EXPECT_EQ(d.topology, uint32_t(Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
    const std::vector<uint8_t> vs = boundConstants(d, 1);
    const std::vector<uint8_t> ps = boundConstants(d, 0);
    ASSERT_GE(vs.size(), 68u);
    ASSERT_GE(ps.size(), 40u);
    EXPECT_EQ(0, std::memcmp(vs.data(), m, 64));
    float scale = 0;
    std::memcpy(&scale, vs.data() + 64, 4);
    EXPECT_EQ(scale, 2.5f);
    const float tint[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(ps.data() + 16, tint, 16));
    int32_t flags = 0;
    std::memcpy(&flags, ps.data() + 32, 4);
    EXPECT_EQ(flags, 0x55);
    EXPECT_EQ(ps[36], 1);
    EXPECT_NE(d.stages[1].shaderHash, 0u);
    EXPECT_NE(d.stages[0].shaderHash, 0u);
    EXPECT_NE(d.inputLayout, 0u);
}

TEST_F(RenderContextTest, WireframeRebuildsTheRasterizerState)
{
    context->setShaderProgram(2);
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    const uint64_t solid = lastDraw().rasterizerState;
    context->setFillMode(RenderFillMode_Wireframe);
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    EXPECT_NE(lastDraw().rasterizerState, solid);
    EXPECT_EQ(context->rasterizerDesc().FillMode, 2u);
    const uint32_t blendStates = live("BlendState");
    context->setFillMode(RenderFillMode_Wireframe);
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    EXPECT_EQ(live("BlendState"), blendStates); // unchanged blend description: no new object
}

TEST_F(RenderContextTest, KeysNotFoundSetNoShader)
{
    const uint32_t keys[2] = {4, 4};
    context->setShaderProgram(2, keys);
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    EXPECT_EQ(lastDraw().stages[0].shaderHash, 0u);
    EXPECT_EQ(lastDraw().stages[1].shaderHash, 0u);
    // Constants of an unbound program are ignored.
    const uint64_t maps = device().callCount("Map");
    context->setPixelFloat(hashStringNoCase("flags"), 1.0f);
    EXPECT_EQ(device().callCount("Map"), maps);
}

TEST_F(RenderContextTest, OversizedInlineDrawsAreRejected)
{
    std::vector<uint8_t> data(3604);
    const uint64_t draws = device().callCount("Draw");
    EXPECT_FALSE(context->drawInline(PrimitiveType_TriangleList, 901, 4, data.data()));
    EXPECT_EQ(device().callCount("Draw"), draws);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("inline draw of 3604 bytes"), std::string::npos);
    EXPECT_TRUE(context->drawInline(PrimitiveType_TriangleList, 900, 4, data.data()));
    // A count x stride product that wraps 32 bits is refused too.
    EXPECT_FALSE(context->drawInline(PrimitiveType_TriangleList, 0x40000001u, 4, data.data()));
}

TEST_F(RenderContextTest, SamplerDescriptions)
{
    RenderSamplerDesc s;
    s.minFilter = RenderTextureFilter_Linear;
    s.magFilter = RenderTextureFilter_Point;
    s.mipFilter = RenderTextureFilter_Linear;
    s.addressU = RenderTextureAddress_Wrap;
    s.addressV = RenderTextureAddress_Mirror;
    s.addressW = RenderTextureAddress_Border;
    s.mipLodBias = -1.5f;
    s.maxAnisotropy = 4;
    s.minLod = 1;
    s.maxLod = 6;
    Platform::D3D11_SAMPLER_DESC d = samplerDescFor(s);
    EXPECT_EQ(d.Filter, 0x11u);
    EXPECT_EQ(d.AddressU, 1u);
    EXPECT_EQ(d.AddressV, 2u);
    EXPECT_EQ(d.AddressW, 4u);
    EXPECT_EQ(d.MipLODBias, -1.5f);
    EXPECT_EQ(d.MaxAnisotropy, 4u);
    EXPECT_EQ(d.ComparisonFunc, 8u); // always
    EXPECT_EQ(d.MinLOD, 1.0f);
    EXPECT_EQ(d.MaxLOD, 6.0f);
    s.comparison = true;
    d = samplerDescFor(s);
    EXPECT_EQ(d.Filter, 0x94u);
    EXPECT_EQ(d.ComparisonFunc, 2u); // less
}

TEST_F(RenderContextTest, PixelTexturesBindAtTheirReflectedSlots)
{
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.usage = RenderResourceUsage_Static;
    desc.mipCount = 1;
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, desc);
    ASSERT_NE(texture, nullptr);
    context->setShaderProgram(2);
    context->setPixelTexture(hashStringNoCase("Source"), texture, RenderSamplerDesc());
    context->setPixelTexture(hashStringNoCase("Missing"), texture, RenderSamplerDesc());
    ASSERT_TRUE(context->drawInline(PrimitiveType_TriangleList, 3, 12, quad));
    const Platform::StandInDrawSnapshot d = lastDraw();
    ASSERT_EQ(d.stages[0].samplers.size(), 1u);
    EXPECT_EQ(d.stages[0].samplers[0].first, 1u);
    ASSERT_EQ(d.stages[0].views.size(), 1u);
    EXPECT_EQ(d.stages[0].views[0].first, 3u);
    EXPECT_EQ(d.stages[0].views[0].second, device().objectId(texture->getShaderView(false)));
    texture->release();
}

TEST_F(RenderContextTest, IndexedDrawsTakeTheIndexFormatAndCount)
{
    BufferCreateDesc vb;
    vb.size = 256;
    vb.usage = RenderResourceUsage_Static;
    vb.bindFlags = Platform::D3D11_BIND_VERTEX_BUFFER;
    DxRenderBuffer* vertices = renderer->createBuffer(g_defaultAllocator, vb);
    BufferCreateDesc ib;
    ib.size = 256;
    ib.usage = RenderResourceUsage_Static;
    ib.bindFlags = Platform::D3D11_BIND_INDEX_BUFFER;
    ib.indexFormat = 1;
    DxRenderBuffer* indices = renderer->createBuffer(g_defaultAllocator, ib);
    ASSERT_TRUE(vertices && indices);
    context->drawIndexed(PrimitiveType_TriangleStrip, 4, vertices, 12, 24, indices, 5);
    const Platform::StandInDrawSnapshot d = lastDraw();
    EXPECT_EQ(d.method, "DrawIndexed");
    EXPECT_EQ(d.count, 6u);
    EXPECT_EQ(d.indexFormat, uint32_t(Platform::DXGI_FORMAT_R32_UINT));
    EXPECT_EQ(d.indexOffset, 20u);
    ASSERT_FALSE(d.vertexBuffers.empty());
    EXPECT_EQ(d.vertexBuffers[0].offset, 24u);
    context->drawBuffer(PrimitiveType_LineList, vertices, 12, 4, 2);
    EXPECT_EQ(lastDraw().method, "Draw");
    EXPECT_EQ(lastDraw().start, 2u);
    EXPECT_EQ(primitiveIndexCount(PrimitiveType_LineStrip, 3), 4u);
    EXPECT_EQ(primitiveIndexCount(PrimitiveType_PointList, 3), 3u);
    EXPECT_EQ(primitiveIndexCount(PrimitiveType_LineList, 3), 6u);
    EXPECT_EQ(primitiveIndexCount(PrimitiveType_TriangleList, 3), 9u);
    vertices->release();
    indices->release();
}

TEST_F(RenderContextTest, TheRendererOwnsAndResetsItsContext)
{
    const uint32_t buffers = live("Buffer");
    renderer->setRenderContext(context);
    context->setShaderProgram(2);
    context->setFillMode(RenderFillMode_Wireframe);
    DxRenderContext* acquired = renderer->acquireImmediateRenderContext();
    EXPECT_EQ(acquired, context);
    EXPECT_EQ(context->rasterizerDesc().FillMode, 3u);
    context->setFillMode(RenderFillMode_Wireframe);
    renderer->releaseImmediateRenderContext(acquired);
    EXPECT_EQ(context->rasterizerDesc().FillMode, 3u);
    renderer->setRenderContext(nullptr); // destroys it
    context = nullptr;
    EXPECT_EQ(live("Buffer"), buffers - 7);
}

} // namespace
} // namespace km::test
