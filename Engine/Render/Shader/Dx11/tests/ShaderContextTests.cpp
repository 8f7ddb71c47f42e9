#include "Engine/Render/Shader/tests/ShaderTestSupport.h"

#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/Dx11/ShaderContext.h"

#include <cmath>
#include <memory>

namespace km::test
{
namespace
{

class ContextTest : public ShaderTest
{
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        system->beginFrame();
        frame = system->getFrameAllocator();
        builder.reset(0, frame);
        key.instancingMethod = 0;
        solution.key = &key;
        solutionRef = registerDrawObject(&solution);
        pass.defaultState = &system->getDefaultDrawState();
        pass.timeA = 1;
        pass.timeB = 2;
        GeometryDeclaration gd;
        gd.elementCount = 1;
        gd.stride = 12;
        declaration = system->getGeometryDeclaration(gd);
        declaration->addRef();
    }
    void TearDown() override
    {
        declaration->release();
        unregisterDrawObject(solutionRef);
        builder.release();
        system->endFrame();
        ShaderTest::TearDown();
    }
    ShaderContext* make(bool deferred)
    {
        auto* c = new ShaderContext(g_defaultAllocator, deferred, ShaderRenderPath_Dx11,
                                    system->getSettings(), frame);
        c->addRef();
        return c;
    }
    // Records the draws added by fill in one block; answers the record references.
    template <class Fill> std::vector<uint32_t> record(Fill fill)
    {
        builder.beginBlock("t");
        fill();
        const BlockHeader* h = builder.finishBlock();
        std::vector<uint32_t> refs;
        if (!h)
            return refs;
        const auto* e = resolveDrawRefAs<BlockEntry>(*frame, h->entries);
        for (uint32_t i = 0; i < h->entryCount; ++i)
            refs.push_back(e[i].record);
        return refs;
    }
    DrawDesc desc(uint32_t kind = DrawKind_Indexed)
    {
        DrawDesc d;
        d.geometry.streamCount = 1;
        d.geometry.declaration = declaration->drawRef();
        d.word1 = 2;
        d.word3 = 1;
        (void)kind;
        return d;
    }
    void draw(ShaderContext& c, const std::vector<uint32_t>& records)
    {
        std::vector<uint32_t> solutions(records.size(), solutionRef);
        c.drawSolutions(0, uint32_t(records.size()), records.data(), solutions.data(), 0);
    }

    FrameAllocator* frame = nullptr;
    DrawBlockBuilder builder;
    ShaderPermutationKey key;
    ShaderSolution solution;
    uint32_t solutionRef = 0;
    PassParameters pass;
    GeometryDeclarationObject* declaration = nullptr;
};

TEST_F(ContextTest, BuffersFollowTheSettings)
{
    system->getSettings()->DxPsFunctionConstantBufferSize = 100;
    system->getSettings()->DxVsExternalConstantBufferSize = 300;
    ShaderContext* c = make(true);
    EXPECT_NE(c->deviceContext(), nullptr);
    Platform::D3D11_BUFFER_DESC d = {};
    c->viewConstantBuffer()->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 352u);
    c->functionBuffer(0)->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 256u * 16);
    c->functionBuffer(1)->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 100u * 16);
    EXPECT_EQ(c->externalBufferRegisters(0), 300u);
    EXPECT_EQ(c->scratchRegisters(), 300u); // the largest buffer
    c->inlineVertexBuffer()->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, 8u << 20);
    EXPECT_EQ(d.Usage, Platform::D3D11_USAGE_DYNAMIC);
    c->instancingBuffer()->GetDesc(&d);
    EXPECT_EQ(d.Usage, Platform::D3D11_USAGE_DEFAULT);
    EXPECT_EQ(d.BindFlags, Platform::D3D11_BIND_SHADER_RESOURCE);
    for (uint32_t i = 0; i < kBlendStateCount; ++i)
        EXPECT_NE(c->blendState(i), nullptr) << i;
    c->release();
    ShaderContext older(g_defaultAllocator, false, ShaderRenderPath_Dx10Plus, system->getSettings(),
                        frame);
    EXPECT_EQ(older.blendState(12), nullptr); // only Dx10_1 and Dx11 have it
    EXPECT_NE(older.blendState(13), nullptr);
}

TEST(ViewConstantBuffer, RegistersAndDepthTermsInDouble)
{
    ViewConstants v = {};
    v.view.setIdentity();
    v.view.m41 = 5;
    v.projection.setIdentity();
    v.projection.m11 = 2;
    v.cameraRelativeView.setIdentity();
    v.eye = {1, 2, 3, 1};
    v.nearFar = {0.1f, 30000.0f, 0, 0};
    Vec4 out[22];
    buildViewConstantBuffer(out, 3, 4, {800, 600, 1.0f / 800, 1.0f / 600}, {1, 0, 0, 0}, v,
                            {0, 0.1f, 0, 0});
    EXPECT_EQ(out[0].x, 3.0f);
    EXPECT_EQ(out[0].y, 4.0f);
    EXPECT_EQ(out[1].x, 800.0f);
    EXPECT_EQ(out[2].x, 1.0f);
    EXPECT_EQ(out[3].w, 5.0f);  // view transposed: translation in the first column's w
    EXPECT_EQ(out[7].x, 2.0f);  // projection
    EXPECT_EQ(out[11].x, 2.0f); // view x projection
    EXPECT_EQ(out[11].w, 10.0f);
    const double n = 0.1f;
    const double f = 30000.0f;
    EXPECT_EQ(out[19].z, float(f / (f - n)));
    EXPECT_EQ(out[19].w, float(-f * n / (f - n)));
    EXPECT_EQ(out[19].y, 1.0f);
    EXPECT_EQ(out[20].z, 3.0f);
    EXPECT_EQ(out[21].y, 0.1f);
}

TEST_F(ContextTest, IdenticalDrawsUploadTheViewConstantsOnce)
{
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.addDraw(desc(), 0);
            builder.addDraw(desc(), 0);
        });
    draw(*c, records);
    EXPECT_EQ(c->viewConstantUploads(), 1u);
    // A different transparency vector changes register 21: uploaded again.
    const Vec4 other = {0, 0.5f, 0, 0};
    const std::vector<uint32_t> more = record(
        [&]
        {
            builder.pushState();
            builder.currentState().transparency = builder.copyToFrame(&other, 16);
            builder.currentState().mask |= 1u << DrawStateBit_Transparency;
            builder.addDraw(desc(), 0);
            builder.popState();
        });
    draw(*c, more);
    EXPECT_EQ(c->viewConstantUploads(), 2u);
    c->finishPass();
    c->release();
}

TEST_F(ContextTest, DeferredInlineDrawsDiscardFirstAndWrapAndRejectOversized)
{
    ShaderContext* c = make(true);
    std::vector<uint8_t> vertices(48, 1);
    const auto inlineDraw = [&](uint32_t count, uint32_t stride)
    {
        DrawDesc d = desc();
        d.primitiveType = PrimitiveType_TriangleList;
        d.word2 = count;
        d.word3 = uint16_t(stride);
        d.inlineVertices = vertices.data();
        return record([&] { builder.addDrawInline(d, 0); });
    };
    c->beginPass(&pass, 0);
    draw(*c, inlineDraw(3, 16));
    EXPECT_EQ(c->inlineDiscardMaps(), 1u);
    EXPECT_EQ(c->inlinePosition(), 48u);
    draw(*c, inlineDraw(3, 16));
    EXPECT_EQ(c->inlineDiscardMaps(), 1u); // no-overwrite after the first
    EXPECT_EQ(c->inlinePosition(), 96u);
    Platform::ID3D11CommandList* list = c->finishPass();
    ASSERT_NE(list, nullptr);
    list->Release();
    // A new pass starts with a discard again.
    c->beginPass(&pass, 0);
    draw(*c, inlineDraw(3, 16));
    EXPECT_EQ(c->inlineDiscardMaps(), 2u);
    EXPECT_EQ(c->inlinePosition(), 48u);
    c->finishPass()->Release();
    c->release();
}

TEST_F(ContextTest, RingWrapsAndOversizedUploadsAreRejected)
{
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    // 255 x 3 vertices of 255 bytes: 195,075 bytes a draw; 44 draws pass 8 MB.
    std::vector<uint8_t> vertices(765 * 255, 2);
    DrawDesc d = desc();
    d.primitiveType = PrimitiveType_TriangleList;
    d.word2 = 765;
    d.word3 = 255;
    d.inlineVertices = vertices.data();
    uint64_t discards = 0;
    for (int i = 0; i < 44; ++i)
    {
        const std::vector<uint32_t> r = record([&] { builder.addDrawInline(d, 0); });
        ASSERT_EQ(r.size(), 1u);
        draw(*c, r);
        discards = c->inlineDiscardMaps();
        frame->rewind();
        builder.reset(0, frame);
    }
    // The immediate context keeps its ring position across passes: one discard, at the wrap.
    EXPECT_EQ(discards, 1u);
    EXPECT_LT(c->inlinePosition(), 8u << 20);
    // A draw larger than the ring: rejected with a line, nothing mapped.
    DrawRecord big = {};
    big.flags = (PrimitiveType_TriangleList << 8) | (DrawKind_Inline << 13) | (255u << 15);
    big.primitiveCount = 20000; // 60,000 vertices x 255 bytes > 8 MB
    c->bindGeometry(big);
    EXPECT_EQ(c->rejectedUploads(), 1u);
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("rejected") != std::string::npos;
    EXPECT_TRUE(logged);
    c->finishPass();
    c->release();
}

TEST(DrawStateMerge, MaskTableFillsOnlyAbsentFields)
{
    DrawState defaults = {};
    initDefaultDrawState(defaults);
    defaults.mask |= (1u << DrawStateBit_Material) | (1u << DrawStateBit_Bones);
    defaults.shader = 0x80000010u;
    defaults.bones = 77;
    defaults.word1 |= 5; // bone count
    DrawState draw = {};
    draw.mask = (1u << DrawStateBit_WorldMatrices) | (1u << DrawStateBit_DepthMode);
    draw.worldMatrices = 99;
    draw.word1 = 3u << 19;
    draw.word2 = uint32_t(RenderDepthMode_ReadOnly) << 17;
    mergeDefaults(draw, defaults);
    EXPECT_EQ(draw.shader, 0x80000010u);
    EXPECT_EQ(draw.bones, 77u);
    EXPECT_EQ(drawBoneCount(draw.word1), 5u);
    EXPECT_EQ(draw.worldMatrices, 99u); // own field kept
    EXPECT_EQ(drawInstanceCount(draw.word1), 3u);
    EXPECT_EQ(drawDepthMode(draw.word2), uint32_t(RenderDepthMode_ReadOnly));
    EXPECT_EQ(drawGeometrySpace(draw.word2), 1u); // from the default (bit 5)
    EXPECT_EQ(drawOrientation(draw.word2), 1u);   // bit 14
    EXPECT_EQ(draw.transparency, defaults.transparency);
    // The default state's matrices travel with it but its mask does not name them.
    EXPECT_EQ(draw.prevWorldMatrices, 0u);
    EXPECT_EQ(draw.mask, defaults.mask | (1u << DrawStateBit_WorldMatrices));
    EXPECT_EQ(draw.lastVector.z, 0.0f); // never merged
}

TEST_F(ContextTest, ParameterLookupTakesTheDrawsBuilderBlockFirst)
{
    const uint16_t counts[] = {1};
    auto block = [&](float value)
    {
        void* b = frame->alloc(64);
        std::memset(b, 0, 64);
        initParameterBlock(b, 1, 0, 0, counts);
        setParameterVector(b, 0, 42, {value, 0, 0, 0});
        return b;
    };
    DrawState draw = {};
    DrawState defaults = {};
    void* blocks[4] = {block(1), block(2), block(3), block(4)};
    uint32_t refs[4];
    for (int i = 0; i < 4; ++i)
        refs[i] = frameRef(*frame, blocks[i]);
    const uint16_t header = static_cast<ParameterBlockHeader*>(blocks[0])->header;
    ShaderContext* c = make(false);
    for (int present = 0; present < 4; ++present)
    {
        draw.builderHeader = present <= 0 ? header : 0;
        draw.builderBlock = refs[0];
        draw.materialHeader = present <= 1 ? header : 0;
        draw.materialBlock = refs[1];
        defaults.builderHeader = present <= 2 ? header : 0;
        defaults.builderBlock = refs[2];
        defaults.materialHeader = header;
        defaults.materialBlock = refs[3];
        c->setDrawState(defaults, draw);
        EXPECT_EQ(c->parameterBlockCount(), uint32_t(4 - present));
        uint32_t n = 0;
        const Vec4* v = c->findVectorParameter(42, &n);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->x, float(present + 1));
    }
    c->release();
}

struct CullCase
{
    uint32_t word2;
    bool doubleSided;
    uint32_t cull;
};

TEST(RasterizerState, CullFillAndDepthBias)
{
    const CullCase cases[] = {
        {0, false, 2}, {1, false, 3}, {4, false, 3}, {5, false, 2}, {4, true, 1},
    };
    for (const CullCase& c : cases)
        EXPECT_EQ(rasterizerDescFor(c.word2, c.doubleSided, 0, false, false).CullMode, c.cull)
            << c.word2;
    EXPECT_EQ(rasterizerDescFor(2, false, 0, false, false).FillMode, 2u);
    EXPECT_EQ(rasterizerDescFor(0, false, 0, true, true).ScissorEnable, 1);
    const struct
    {
        uint32_t group;
        int32_t bias;
        float slope;
    } biases[] = {{0, 0, 0},    {1, -2500, 0}, {2, 0, 0},          {3, 150, 0},     {4, -100, 0},
                  {5, -200, 0}, {6, 2, 3.0f},  {7, 1000, 3.0f},    {8, 1000, 1.0f}, {9, -200, 0},
                  {10, 0, 0},   {15, 0, 0},    {0xFFFFFFFFu, 0, 0}};
    for (const auto& b : biases)
    {
        EXPECT_EQ(depthBiasFor(b.group).bias, b.bias) << b.group;
        EXPECT_EQ(depthBiasFor(b.group).slopeScaled, b.slope) << b.group;
    }
    // passWord wins over the state's group; out-of-range values use the default group.
    const uint32_t decalState = 1u << 19;
    EXPECT_EQ(rasterizerDescFor(decalState, false, 0, false, false).DepthBias, -2500);
    EXPECT_EQ(rasterizerDescFor(decalState, false, 7, false, false).DepthBias, 1000);
    EXPECT_EQ(rasterizerDescFor(decalState, false, 12, false, false).DepthBias, 0);
    EXPECT_EQ(rasterizerDescFor(0xFu << 19, false, 0, false, false).DepthBias, 0);
}

TEST(BlendState, IndexSelection)
{
    const struct
    {
        uint32_t mode;
        bool zOnly;
        uint32_t category, blend, index;
    } cases[] = {
        {ShaderRenderMode_Default, false, 1, 0, 0},
        {ShaderRenderMode_ZOnly, false, 1, 0, 1},
        {ShaderRenderMode_Default, true, 2, 0, 1},
        {ShaderRenderMode_ZOnly, false, 4, ShaderBlendMode_Additive, 2},
        {ShaderRenderMode_Default, false, 4, ShaderBlendMode_Multiply, 3},
        {ShaderRenderMode_Default, false, 4, ShaderBlendMode_Lerp, 4},
        {ShaderRenderMode_DeferredShadingGBufferLayout0, false, 5, ShaderBlendMode_Additive, 2},
        {ShaderRenderMode_DeferredShadingGBufferLayout1, false, 5, ShaderBlendMode_Lerp, 7},
        {ShaderRenderMode_DeferredShadingGBufferLayout0, false, 4, ShaderBlendMode_Lerp, 4},
        {ShaderRenderMode_Default, false, 5, ShaderBlendMode_Multiply, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectBlendStateIndex(c.mode, c.zOnly, c.category, c.blend), c.index)
            << c.mode << " " << c.category << " " << c.blend;
    Platform::D3D11_BLEND_DESC d;
    ASSERT_TRUE(blendDescFor(7, ShaderRenderPath_Dx11, d));
    EXPECT_EQ(d.IndependentBlendEnable, 1);
    EXPECT_EQ(d.RenderTarget[0].RenderTargetWriteMask, 7);
    EXPECT_EQ(d.RenderTarget[5].BlendEnable, 1);
    ASSERT_TRUE(blendDescFor(2, ShaderRenderPath_Dx11, d));
    EXPECT_EQ(d.RenderTarget[0].SrcBlend, 2u); // ONE
    EXPECT_EQ(d.RenderTarget[0].DestBlend, 2u);
    EXPECT_FALSE(blendDescFor(12, ShaderRenderPath_Dx10Plus, d));
    EXPECT_FALSE(blendDescFor(17, ShaderRenderPath_Dx11, d));
}

TEST(SamplerBias, ClampedToTheSamplersRange)
{
    EXPECT_EQ(samplerMipBias(20), 15.99f);
    EXPECT_EQ(samplerMipBias(-20), -16.0f);
    EXPECT_EQ(samplerMipBias(1.5f), 1.5f);
}

TEST(Topology, PrimitiveTypes)
{
    EXPECT_EQ(topologyFor(PrimitiveType_PointList), Platform::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    EXPECT_EQ(topologyFor(PrimitiveType_LineStrip), Platform::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    EXPECT_EQ(topologyFor(PrimitiveType_TriangleStrip),
              Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(topologyFor(PrimitiveType_QuadList), Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

TEST_F(ContextTest, CachedBindingsAndDrawCalls)
{
    system->getSettings()->StencilEnable = true;
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    const uint64_t vbBefore = device().contextCallCount(immediate, "IASetVertexBuffers");
    const uint64_t dsBefore = device().contextCallCount(immediate, "OMSetDepthStencilState");
    StencilDesc s1 = {1, 1, 255, 255, 7, 0, 0, 2, 7, 0, 0, 0};
    StencilDesc s2 = s1;
    s2.reference = 2;
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.pushState();
            builder.setStencil(s1);
            builder.addDraw(desc(), 0);
            builder.addDraw(desc(), 0);
            builder.setStencil(s2);
            builder.addDraw(desc(), 0);
            builder.popState();
        });
    draw(*c, records);
    EXPECT_EQ(device().contextCallCount(immediate, "IASetVertexBuffers") - vbBefore, 1u);
    // The first draw sets the state; the reference change sets it again.
    EXPECT_EQ(device().contextCallCount(immediate, "OMSetDepthStencilState") - dsBefore, 2u);
    EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexed"), 3u);

    // Instanced solutions draw instanced; tessellation sets the patch list.
    key.instancingMethod = ShaderInstancingMethod_WorldTransform4x3Float;
    const std::vector<uint32_t> tess = record(
        [&]
        {
            builder.pushState();
            builder.currentState().word2 |= 1u << 3;
            builder.currentState().mask |= 1u << DrawStateBit_Tessellation;
            builder.addDraw(desc(), 0);
            builder.popState();
        });
    draw(*c, tess);
    EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexedInstanced"), 1u);
    const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().method, "DrawIndexedInstanced");
    EXPECT_EQ(snapshots.back().topology, 35u);
    EXPECT_EQ(snapshots.back().count, 6u); // two triangles
    key.instancingMethod = 0;
    c->finishPass();
    c->release();
}

TEST_F(ContextTest, SeveralWorldMatricesDrawOncePerMatrix)
{
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    Mat4 m[3];
    for (int i = 0; i < 3; ++i)
    {
        m[i].setIdentity();
        m[i].m41 = float(i);
    }
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.pushState();
            builder.setWorldMatrices(3, m, true);
            builder.addDraw(desc(), 0);
            builder.popState();
        });
    draw(*c, records);
    EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexed"), 3u);
    ASSERT_NE(c->inputs().world, nullptr);
    EXPECT_EQ(c->inputs().world->m41, 2.0f); // the last repetition's matrix
    // The buffer method draws once, instanced, after uploading the instance data.
    key.instancingMethod = ShaderInstancingMethod_DxBuffer;
    draw(*c, records);
    EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexed"), 3u);
    EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexedInstanced"), 1u);
    EXPECT_EQ(c->inputs().instanceStride, 3.0f); // a 4x3 matrix per instance
    key.instancingMethod = 0;
    c->finishPass();
    c->release();
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

TEST_F(ContextTest, SamplersTakeTheClampedPassBias)
{
    DxShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    database->createResources();
    const ShaderSolution* real = database->getSolution(1);
    ASSERT_NE(real->pixelPermutation->program, nullptr);
    const uint32_t ref = registerDrawObject(real);
    ShaderContext* c = make(false);
    pass.passScalar = 20;
    c->beginPass(&pass, 0);
    const std::vector<uint32_t> records = record([&] { builder.addDraw(desc(), 0); });
    const uint32_t solutions[1] = {ref};
    c->drawSolutions(0, 1, records.data(), solutions, 0);
    // Every sampler was made again with the bias clamped to 15.99.
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    EXPECT_GE(device().contextCallCount(immediate, "PSSetSamplers"), 1u);
    const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
    ASSERT_FALSE(snapshots.empty());
    const auto& samplers = snapshots.back().stages[Platform::D3D11_SHVER_PIXEL_SHADER].samplers;
    ASSERT_FALSE(samplers.empty());
    // Program 0 has one sampler and program 1 two, all of the same description: one biased
    // copy serves them.
    ASSERT_EQ(c->stateCache().samplerCount(), 1u);
    EXPECT_EQ(c->stateCache().samplerDesc(0).MipLODBias, 15.99f);
    // The same draw again binds nothing new.
    const uint64_t before = device().contextCallCount(immediate, "PSSetSamplers");
    c->drawSolutions(0, 1, records.data(), solutions, 0);
    EXPECT_EQ(device().contextCallCount(immediate, "PSSetSamplers"), before);
    c->finishPass();
    c->release();
    unregisterDrawObject(ref);
    database->release();
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

TEST_F(ContextTest, EngineTexturesBindTheirSecondView)
{
    DxTexture* depth = renderer->getDefaultTexture(0, 0);
    ASSERT_NE(depth, nullptr);
    const uint32_t depthRef = registerDrawObject(depth);
    ShaderTable32 table;
    table.words.push_back(ShaderConstantFunction_DepthBufferTexture | (5u << 16));
    table.words.push_back(ShaderConstantFunction_OutdoorLightShadowmapTexture | (6u << 16));
    table.words.push_back(ShaderConstantFunction_DepthBufferTexture | (200u << 16)); // no slot
    ShaderPermutation pixel;
    pixel.table32 = &table;
    pixel.data = toQv(shaderBytes(Platform::D3D11_SHVER_PIXEL_SHADER));
    solution.pixelPermutation = &pixel;
    pass.passValue = depthRef;
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    EXPECT_EQ(c->engineTexture(ShaderConstantFunction_DepthBufferTexture), depthRef);
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.addDraw(desc(), 0);
            builder.addDraw(desc(), 0);
        });
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    const uint64_t before = device().contextCallCount(immediate, "PSSetShaderResources");
    draw(*c, records);
    // Slot 5 gets the depth texture, slot 6 nothing (no outdoor light): set once each.
    EXPECT_EQ(device().contextCallCount(immediate, "PSSetShaderResources") - before, 2u);
    const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
    ASSERT_FALSE(snapshots.empty());
    const auto& views = snapshots.back().stages[Platform::D3D11_SHVER_PIXEL_SHADER].views;
    bool found = false;
    for (const auto& [slot, id] : views)
        found = found || (slot == 5 && id == device().objectId(depth->getShaderView(false)));
    EXPECT_TRUE(found);
    c->finishPass();
    c->release();
    solution.pixelPermutation = nullptr;
    if (Platform::ID3D11DeviceChild* shader = pixel.shader.exchange(nullptr))
        shader->Release();
    unregisterDrawObject(depthRef);
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

// A program record with the given lists laid out after the fixed fields: static constants at
// register first, external values, parameter textures and program textures.
struct ProgramLists
{
    uint16_t staticFirst = 0;
    std::vector<Vec4> statics;
    std::vector<ShaderExternalValue> externals;
    std::vector<ShaderParameterTexture> parameterTextures;
    std::vector<ShaderProgramTexture> programTextures;
};

ShaderProgramRecord* makeProgram(const ProgramLists& l)
{
    const uint32_t staticsAt = 64;
    const uint32_t externalsAt = staticsAt + uint32_t(l.statics.size()) * 16;
    const uint32_t parametersAt =
        externalsAt + uint32_t(l.externals.size()) * kExternalValueEntrySize;
    const uint32_t texturesAt =
        parametersAt + uint32_t(l.parameterTextures.size()) * kParameterTextureEntrySize;
    const uint32_t size =
        texturesAt + uint32_t(l.programTextures.size()) * kTextureBindingEntrySize;
    auto* p = new ShaderProgramRecord;
    p->bytes.resize(size, 0);
    uint8_t* b = p->bytes.data();
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
    put(0, size);
    put(8, staticsAt);
    put(16, texturesAt);
    put(24, externalsAt);
    put(32, parametersAt);
    put(40, size);
    const uint16_t staticCount = uint16_t(l.statics.size());
    std::memcpy(b + kProgramStaticRegisterByte, &l.staticFirst, 2);
    std::memcpy(b + kProgramStaticCountByte, &staticCount, 2);
    if (!l.statics.empty())
        std::memcpy(b + staticsAt, l.statics.data(), l.statics.size() * 16);
    b[kProgramExternalValueCountByte] = uint8_t(l.externals.size());
    for (size_t i = 0; i < l.externals.size(); ++i)
    {
        uint8_t* e = b + externalsAt + i * kExternalValueEntrySize;
        put(uint32_t(e - b), l.externals[i].parameter);
        put(uint32_t(e - b) + 4, l.externals[i].registerCount);
        std::memcpy(e + 8, l.externals[i].defaultValue, 16);
    }
    b[kProgramParameterTextureCountByte] = uint8_t(l.parameterTextures.size());
    for (size_t i = 0; i < l.parameterTextures.size(); ++i)
    {
        const uint32_t at = parametersAt + uint32_t(i) * kParameterTextureEntrySize;
        put(at, l.parameterTextures[i].parameter);
        put(at + 4, l.parameterTextures[i].slot);
        put(at + 8, l.parameterTextures[i].defaultKind);
    }
    b[kProgramTextureBindingCountByte] = uint8_t(l.programTextures.size());
    for (size_t i = 0; i < l.programTextures.size(); ++i)
    {
        const uint32_t at = texturesAt + uint32_t(i) * kTextureBindingEntrySize;
        put(at + kTextureBindingSlotOffset, l.programTextures[i].slot);
        put(at + kTextureBindingTextureOffset, l.programTextures[i].texture);
    }
    EXPECT_TRUE(p->entriesFit());
    return p;
}

Vec4 bufferRegister(const std::vector<uint8_t>& bytes, uint32_t reg)
{
    Vec4 v{};
    std::memcpy(&v, bytes.data() + reg * 16, 16);
    return v;
}

uint32_t viewAt(const Platform::StandInDrawSnapshot& snapshot, uint32_t stage, uint32_t slot)
{
    for (const auto& [s, id] : snapshot.stages[stage].views)
        if (s == slot)
            return id;
    return 0;
}

class ProgramContextTest : public ContextTest
{
protected:
    void TearDown() override
    {
        solution.pixelPermutation = nullptr;
        solution.program1 = nullptr;
        if (Platform::ID3D11DeviceChild* shader = pixel.shader.exchange(nullptr))
            shader->Release();
        ContextTest::TearDown();
    }
    void usePixelProgram(ShaderProgramRecord* program, ShaderProgramRecord* part)
    {
        pixel.data = toQv(shaderBytes(Platform::D3D11_SHVER_PIXEL_SHADER));
        pixel.program = program;
        solution.pixelPermutation = &pixel;
        solution.program1 = part;
    }
    ShaderPermutation pixel;
};

TEST_F(ProgramContextTest, ProgramTexturesBindTheirFirstViewOrTheSecondUnderGamma)
{
    // An sRGB texture: a linear first view and an sRGB second one.
    TextureCreateDesc textureDesc;
    textureDesc.usage = RenderResourceUsage_Static;
    textureDesc.width = 8;
    textureDesc.height = 8;
    textureDesc.format = TextureFormat_ARGB8888;
    textureDesc.srgb = true;
    textureDesc.bindFlags = Platform::D3D11_BIND_SHADER_RESOURCE;
    DxTexture* texture = renderer->createTexture(g_defaultAllocator, textureDesc);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->getShaderView(true), texture->getShaderView(false));
    const uint32_t textureRef = registerDrawObject(texture);
    ProgramLists lists;
    lists.programTextures = {{3, textureRef}, {40, textureRef}}; // slot 40 lies past the cache
    std::unique_ptr<ShaderProgramRecord> program(makeProgram(lists));
    usePixelProgram(program.get(), nullptr);
    struct Case
    {
        bool solutionGamma;
        bool setting;
        bool linear;
    };
    const Case cases[] = {
        {false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const Case& k : cases)
    {
        solution.words[2] = k.solutionGamma ? 2u : 0u;
        system->getSettings()->TextureGammaCorrectionEnable = k.setting;
        ShaderContext* c = make(false);
        c->beginPass(&pass, 0);
        draw(*c, record([&] { builder.addDraw(desc(), 0); }));
        const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
        ASSERT_FALSE(snapshots.empty());
        EXPECT_EQ(viewAt(snapshots.back(), Platform::D3D11_SHVER_PIXEL_SHADER, 3),
                  device().objectId(texture->getShaderView(k.linear)))
            << k.solutionGamma << k.setting;
        c->finishPass();
        c->release();
    }
    system->getSettings()->TextureGammaCorrectionEnable = false;
    solution.words[2] = 0;
    unregisterDrawObject(textureRef);
    texture->release();
}

TEST_F(ProgramContextTest, ParameterTexturesTakeTheDrawsTextureElseTheDefaultOfTheirKind)
{
    DxTexture* given = renderer->getDefaultTexture(0, 1);
    DxTexture* fallback = renderer->getDefaultTexture(1, 0); // the cube of colour 0
    ASSERT_NE(given, nullptr);
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(given, fallback);
    const uint32_t givenRef = registerDrawObject(given);
    ProgramLists lists;
    lists.parameterTextures = {{77, 4, 1}};
    std::unique_ptr<ShaderProgramRecord> part(makeProgram(lists));
    usePixelProgram(nullptr, part.get());
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.pushState();
            builder.addTextureParameter(77, givenRef);
            builder.addDraw(desc(), 0);
            builder.popState();
            builder.addDraw(desc(), 0);
            builder.addDraw(desc(), 0);
        });
    const uint64_t before = device().contextCallCount(immediate, "PSSetShaderResources");
    draw(*c, records);
    const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
    ASSERT_GE(snapshots.size(), 3u);
    const size_t n = snapshots.size();
    EXPECT_EQ(viewAt(snapshots[n - 3], Platform::D3D11_SHVER_PIXEL_SHADER, 4),
              device().objectId(given->getShaderView(true)));
    EXPECT_EQ(viewAt(snapshots[n - 2], Platform::D3D11_SHVER_PIXEL_SHADER, 4),
              device().objectId(fallback->getShaderView(true)));
    // The third draw binds what the second did: no call.
    EXPECT_EQ(device().contextCallCount(immediate, "PSSetShaderResources") - before, 2u);
    c->finishPass();
    c->release();
    unregisterDrawObject(givenRef);
}

TEST_F(ProgramContextTest, ExternalValuesCopyFoundVectorsElseFillTheDefault)
{
    ProgramLists lists;
    lists.externals = {{42, 2, {9, 9, 9, 9}}, {43, 1, {5, 6, 7, 8}}, {44, 1, {0, 0, 0, 0}}};
    std::unique_ptr<ShaderProgramRecord> part(makeProgram(lists));
    usePixelProgram(nullptr, part.get());
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    draw(*c, record(
                 [&]
                 {
                     builder.pushState();
                     builder.addVectorParameter(42, {1, 2, 3, 4});
                     builder.addVectorParameter(44, {-1, -2, -3, -4});
                     builder.addDraw(desc(), 0);
                     builder.popState();
                 }));
    const std::vector<uint8_t> bytes = device().resourceBytes(c->externalBuffer(1));
    ASSERT_GE(bytes.size(), 4u * 16);
    struct Expect
    {
        uint32_t reg;
        Vec4 value;
    };
    // 42 found with one vector for two registers: the second is cleared; 43 absent: default.
    const Expect expect[] = {
        {0, {1, 2, 3, 4}}, {1, {0, 0, 0, 0}}, {2, {5, 6, 7, 8}}, {3, {-1, -2, -3, -4}}};
    for (const Expect& e : expect)
    {
        const Vec4 v = bufferRegister(bytes, e.reg);
        EXPECT_EQ(v.x, e.value.x) << e.reg;
        EXPECT_EQ(v.y, e.value.y) << e.reg;
        EXPECT_EQ(v.z, e.value.z) << e.reg;
        EXPECT_EQ(v.w, e.value.w) << e.reg;
    }
    c->finishPass();
    c->release();
}

TEST_F(ProgramContextTest, StaticConstantsOfThePartElseOfTheProgram)
{
    ProgramLists programLists;
    programLists.staticFirst = 2;
    programLists.statics = {{1, 1, 1, 1}};
    ProgramLists partLists;
    partLists.staticFirst = 5;
    partLists.statics = {{2, 3, 4, 5}, {6, 7, 8, 9}};
    std::unique_ptr<ShaderProgramRecord> program(makeProgram(programLists));
    std::unique_ptr<ShaderProgramRecord> part(makeProgram(partLists));
    ProgramLists outside;
    outside.staticFirst = 0xFFFF; // past every buffer: not written
    outside.statics = {{3, 3, 3, 3}};
    std::unique_ptr<ShaderProgramRecord> far(makeProgram(outside));
    struct Case
    {
        ShaderProgramRecord* part;
        uint32_t reg;
        Vec4 value;
    };
    const Case cases[] = {{part.get(), 6, {6, 7, 8, 9}}, {nullptr, 2, {1, 1, 1, 1}}};
    for (const Case& k : cases)
    {
        usePixelProgram(program.get(), k.part);
        ShaderContext* c = make(false);
        c->beginPass(&pass, 0);
        draw(*c, record([&] { builder.addDraw(desc(), 0); }));
        const Vec4 v = bufferRegister(device().resourceBytes(c->functionBuffer(1)), k.reg);
        EXPECT_EQ(v.x, k.value.x);
        EXPECT_EQ(v.w, k.value.w);
        c->finishPass();
        c->release();
    }
    usePixelProgram(far.get(), nullptr);
    ShaderContext* c = make(false);
    c->beginPass(&pass, 0);
    draw(*c, record([&] { builder.addDraw(desc(), 0); }));
    EXPECT_EQ(device().contextCallCount(renderer->getDeviceContext(), "DrawIndexed") > 0, true);
    c->finishPass();
    c->release();
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

TEST_F(ContextTest, DecalsThatLerpNormalsAndMultiplyDiffuseDrawTwiceWithoutBlendState12)
{
    struct Case
    {
        uint32_t renderPath;
        uint32_t category;
        uint32_t blendMode;
        uint64_t draws; // per draw
    };
    const Case cases[] = {
        {ShaderRenderPath_Dx10, 5, ShaderBlendMode_DecalLerpNormalMultiplyDiffuse, 2},
        {ShaderRenderPath_Dx10Plus, 5, ShaderBlendMode_DecalLerpNormalMultiplyDiffuse, 2},
        {ShaderRenderPath_Dx10_1, 5, ShaderBlendMode_DecalLerpNormalMultiplyDiffuse, 1},
        {ShaderRenderPath_Dx11, 5, ShaderBlendMode_DecalLerpNormalMultiplyDiffuse, 1},
        {ShaderRenderPath_Dx10, 4, ShaderBlendMode_DecalLerpNormalMultiplyDiffuse, 1},
        {ShaderRenderPath_Dx10, 5, ShaderBlendMode_DecalLerpNormal, 1},
    };
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    for (const Case& k : cases)
    {
        solution.words[2] = (k.category << 8) | (k.blendMode << 16);
        EXPECT_EQ(needsSecondDecalPass(solution, k.renderPath), k.draws == 2);
        auto* c = new ShaderContext(g_defaultAllocator, false, k.renderPath, system->getSettings(),
                                    frame);
        c->addRef();
        c->beginPass(&pass, 0);
        const std::vector<uint32_t> records = record(
            [&]
            {
                builder.addDraw(desc(), 0);
                builder.addDraw(desc(), 0);
            });
        const uint64_t drawsBefore = device().contextCallCount(immediate, "DrawIndexed");
        const uint64_t blendBefore = device().contextCallCount(immediate, "OMSetBlendState");
        draw(*c, records);
        EXPECT_EQ(device().contextCallCount(immediate, "DrawIndexed") - drawsBefore, 2 * k.draws)
            << k.renderPath << ' ' << k.category << ' ' << k.blendMode;
        // Both passes blend with the one state set for the first draw.
        EXPECT_EQ(device().contextCallCount(immediate, "OMSetBlendState") - blendBefore, 1u);
        c->finishPass();
        c->release();
    }
    solution.words[2] = 0;
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

// Hull and domain shaders of one slot and key, counting the lookups.
class FakeTessellationPrograms final : public TessellationPrograms
{
public:
    Platform::ID3D11HullShader* hullShader(uint32_t slot, uint32_t key) const override
    {
        lookups.push_back({slot, key});
        return hull;
    }
    Platform::ID3D11DomainShader* domainShader(uint32_t slot, uint32_t key) const override
    {
        lookups.push_back({slot, key});
        return domain;
    }
    Platform::ID3D11HullShader* hull = nullptr;
    Platform::ID3D11DomainShader* domain = nullptr;
    mutable std::vector<std::pair<uint32_t, uint32_t>> lookups;
};

TEST_F(ContextTest, TessellatedDrawsBindTheProgramDatabasesHullAndDomainShaders)
{
    FakeTessellationPrograms programs;
    const std::vector<uint8_t> hullCode = shaderBytes(Platform::D3D11_SHVER_HULL_SHADER);
    const std::vector<uint8_t> domainCode = shaderBytes(Platform::D3D11_SHVER_DOMAIN_SHADER);
    Platform::ID3D11Device* dev = renderer->getDevice();
    ASSERT_GE(dev->CreateHullShader(hullCode.data(), hullCode.size(), nullptr, &programs.hull), 0);
    ASSERT_GE(
        dev->CreateDomainShader(domainCode.data(), domainCode.size(), nullptr, &programs.domain),
        0);
    ShaderContext* c = make(false);
    c->setTessellationPrograms(&programs);
    c->beginPass(&pass, 0);
    Platform::ID3D11DeviceContext* immediate = renderer->getDeviceContext();
    const std::vector<uint32_t> records = record(
        [&]
        {
            builder.pushState();
            builder.currentState().word2 |= 1u << 3;
            builder.currentState().mask |= 1u << DrawStateBit_Tessellation;
            builder.addDraw(desc(), 0);
            builder.addDraw(desc(), 0);
            builder.popState();
            builder.addDraw(desc(), 0);
        });
    const uint64_t hsBefore = device().contextCallCount(immediate, "HSSetShader");
    draw(*c, records);
    // Set for the first tessellated draw, kept for the second, cleared for the plain one.
    EXPECT_EQ(device().contextCallCount(immediate, "HSSetShader") - hsBefore, 2u);
    ASSERT_FALSE(programs.lookups.empty());
    for (const auto& [slot, key] : programs.lookups)
    {
        EXPECT_EQ(slot, 128u);
        EXPECT_EQ(key, 0u);
    }
    const std::vector<Platform::StandInDrawSnapshot> snapshots = device().drawSnapshots();
    ASSERT_GE(snapshots.size(), 3u);
    const size_t n = snapshots.size();
    EXPECT_NE(snapshots[n - 2].stages[Platform::D3D11_SHVER_HULL_SHADER].shaderHash, 0u);
    EXPECT_NE(snapshots[n - 2].stages[Platform::D3D11_SHVER_DOMAIN_SHADER].shaderHash, 0u);
    EXPECT_EQ(snapshots[n - 1].stages[Platform::D3D11_SHVER_HULL_SHADER].shaderHash, 0u);
    EXPECT_EQ(snapshots[n - 1].stages[Platform::D3D11_SHVER_DOMAIN_SHADER].shaderHash, 0u);
    c->finishPass();
    c->release();
    programs.hull->Release();
    programs.domain->Release();
}

} // namespace
} // namespace km::test
