#include "ShaderTestSupport.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/DrawSort.h"

#include <vector>

namespace km::test
{
namespace
{

TEST(PermutationKeyHash, MatchesAnIndependentRecomputationOfTheFold)
{
    ShaderPermutationKey key;
    key.shaderNameHash = 0x12345678u;
    key.vertexShaderFragmentNameHash = 0x9ABCDEF0u;
    key.geometryDeclarationHash = 0x0F1E2D3Cu;
    key.renderMode = 3;
    key.geometrySpace = 1;
    key.skinningMethod = 4;
    key.instancingMethod = 9;
    key.objectLighting = 1;
    key.technique = 5;
    key.boolPermutation = 0xA5;
    key.tessellation = 1;
    key.outdoorLightEnable = 1;
    // Computed by a separate Python script from the key's 32 little-endian bytes read as
    // big-endian words: per half s1 = sum, s2 = sum of running s1, each folded twice.
    EXPECT_EQ(permutationKeyHash(key), 0x07a63489bb28d85full);
}

TEST(SettingsCategoryMask, OneBitPerSwitch)
{
    ShaderSystemSettings* s = createShaderSystemSettings();
    s->addRef();
    EXPECT_EQ(settingsCategoryMask(*s), 127u);
    bool ShaderSystemSettings::*fields[] = {
        &ShaderSystemSettings::DrawZOnly,
        &ShaderSystemSettings::DrawOpaque,
        &ShaderSystemSettings::DrawOpaqueAlphaTest,
        &ShaderSystemSettings::DrawOpaqueAlphaTestDecal,
        &ShaderSystemSettings::DrawOpaqueAlphaTestSimple,
        &ShaderSystemSettings::DrawTransparentDecal,
        &ShaderSystemSettings::DrawTransparent,
    };
    for (uint32_t i = 0; i < 7; ++i)
    {
        s->*fields[i] = false;
        EXPECT_EQ(settingsCategoryMask(*s), 127u & ~(1u << i)) << i;
        s->*fields[i] = true;
    }
    s->release();
}

struct ShaderSpec
{
    const char* name;
    uint32_t type;
    uint8_t flags;
};

// A database of five surface shaders, each with solutions for render modes 0 to 7 under the
// default draw state and the fixture's declaration, and a system frame to record into.
class DrawSortTest : public ShaderTest
{
protected:
    static constexpr ShaderSpec kShaders[] = {
        {"opaque", SurfaceShaderType_Opaque, 1},
        {"alphatest", SurfaceShaderType_OpaqueAlphaTest, 0},
        {"trans", SurfaceShaderType_Transparent, 0},
        {"decal", SurfaceShaderType_TransparentDecal, 2},
        {"missing", SurfaceShaderType_Opaque, 1},
    };

    void SetUp() override
    {
        ShaderTest::SetUp();
        GeometryDeclaration gd;
        gd.elementCount = 1;
        gd.stride = 12;
        declaration = system->getGeometryDeclaration(gd);
        declaration->addRef();

        ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
        body.surfaceShaders.clear();
        body.solutions.resize(1);
        body.keys.resize(1);
        for (const ShaderSpec& spec : kShaders)
        {
            ShaderDbSurfaceShaderDesc s;
            s.nameHash = hashStringNoCase(spec.name);
            s.type = spec.type;
            s.flags = spec.flags;
            // "missing" has no solutions at all.
            if (std::string(spec.name) != "missing")
                for (uint8_t mode = 0; mode < 8; ++mode)
                {
                    if (mode == ShaderRenderMode_DeferredShadingUnlit)
                        continue;
                    ShaderPermutationKey key;
                    key.shaderNameHash = s.nameHash;
                    key.geometryDeclarationHash = declaration->hash();
                    key.renderMode = mode;
                    key.geometrySpace = 1; // the default state's
                    s.solutionIndexes.push_back(uint16_t(body.solutions.size()));
                    body.solutions.push_back(body.solutions[0]);
                    body.keys.push_back(key);
                }
            body.surfaceShaders.push_back(s);
        }
        const std::vector<uint8_t> bytes = bodyBytes(body);
        MemoryInBuffer in(bytes.data(), bytes.size(), "Sort/ShaderDb");
        database = system->loadDatabase(g_defaultAllocator, "Sort/ShaderDb", in);
        ASSERT_NE(database, nullptr);
        for (const ShaderSpec& spec : kShaders)
        {
            SurfaceShaderHandle* h = system->getSurfaceShader(spec.name);
            h->addRef();
            handles.push_back(h);
        }
        system->beginFrame();
        builder.reset(0, system->getFrameAllocator());
    }
    void TearDown() override
    {
        builder.release();
        system->endFrame();
        for (SurfaceShaderHandle* h : handles)
            h->release();
        declaration->release();
        if (database)
            database->release();
        ShaderTest::TearDown();
    }

    void draw(uint32_t shader, uint32_t depth, bool zOnly = false, uint8_t passMask = 0xFF)
    {
        builder.pushState();
        DrawState& s = builder.currentState();
        s.shader = handles[shader]->drawRef();
        s.mask |= 1u << DrawStateBit_Material;
        if (zOnly)
            builder.setZOnly(true);
        DrawDesc d;
        d.geometry.streamCount = 1;
        d.geometry.declaration = declaration->drawRef();
        d.passMask = passMask;
        d.word1 = 1;
        d.word3 = 1;
        builder.addDraw(d, uint64_t(depth) << 12);
        builder.popState();
    }

    const SortList& run(uint32_t renderMode, uint32_t categoryMask = 127, bool jobs = false,
                        uint32_t* slot = nullptr)
    {
        block = builder.finishBlock();
        desc = DrawListDesc();
        desc.blockCount = block ? 1 : 0;
        desc.blocks = &block;
        desc.renderMode = renderMode;
        desc.categoryMask = categoryMask;
        uint32_t* slots[1] = {slot};
        system->dispatch(&desc, 1, slots, jobs);
        return system->getLastSortLists()[0];
    }

    // The shader index of each drawn record, in draw order.
    std::vector<int> order(const SortList& list)
    {
        std::vector<int> out;
        const FrameAllocator& frame = *system->getFrameAllocator();
        const auto* records = resolveDrawRefAs<uint32_t>(frame, list.drawBlocks);
        for (uint32_t i = 0; i < list.drawCount; ++i)
        {
            const DrawRecord* r = resolveDrawRefAs<DrawRecord>(frame, records[i]);
            for (size_t h = 0; h < handles.size(); ++h)
                if (handles[h]->drawRef() == r->state.shader)
                    out.push_back(int(h) * 1000 + int(r->state.word1 >> 31));
        }
        return out;
    }

    ShaderDatabase* database = nullptr;
    GeometryDeclarationObject* declaration = nullptr;
    std::vector<SurfaceShaderHandle*> handles;
    DrawBlockBuilder builder;
    const BlockHeader* block = nullptr;
    DrawListDesc desc;
};

TEST_F(DrawSortTest, CategoriesComeInOrderAndTransparentDrawsBackToFront)
{
    builder.beginBlock("scene");
    draw(2, 10); // transparent near
    draw(0, 20);
    draw(2, 20); // transparent far
    draw(0, 10);
    draw(1, 5);
    const SortList& list = run(ShaderRenderMode_Default);
    ASSERT_EQ(list.drawCount, 5u);
    EXPECT_EQ(order(list), (std::vector<int>{0, 0, 1000, 2000, 2000}));
    const FrameAllocator& frame = *system->getFrameAllocator();
    const BlockEntry* sorted = resolveDrawRefAs<BlockEntry>(frame, list.sorted);
    // Opaque 10 before 20; transparent 20 before 10 (inverted ordering bits).
    EXPECT_EQ(sorted[0].key() >> 58, 1u);
    EXPECT_EQ((sorted[0].key() >> 12) & 0xFFFFFFFFu, 10u);
    EXPECT_EQ((sorted[1].key() >> 12) & 0xFFFFFFFFu, 20u);
    EXPECT_EQ(sorted[2].key() >> 58, 2u);
    EXPECT_EQ(sorted[3].key() >> 58, 6u);
    EXPECT_EQ((sorted[3].key() >> 12) & 0xFFFFFFFFu, ~20u);
    EXPECT_EQ((sorted[4].key() >> 12) & 0xFFFFFFFFu, ~10u);
    // Position bits: the entry's place in the gathered list.
    EXPECT_EQ(sorted[0].key() & 0xFFF, 3u);
    EXPECT_EQ(sorted[3].key() & 0xFFF, 2u);
    EXPECT_NE(sorted[0].solution, 0u);
    const auto* solutions = resolveDrawRefAs<uint32_t>(frame, list.drawBlockSolutions);
    const auto* solution = static_cast<const ShaderSolution*>(drawObject(solutions[0]));
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(solution->key->shaderNameHash, hashStringNoCase("opaque"));
}

TEST_F(DrawSortTest, MissingSolutionDropsTheDraw)
{
    builder.beginBlock("scene");
    draw(4, 1);
    draw(0, 1);
    const SortList& list = run(ShaderRenderMode_Default);
    EXPECT_EQ(order(list), (std::vector<int>{0}));
}

TEST_F(DrawSortTest, ListWithoutEntriesIsSkippedAndItsSlotCleared)
{
    uint32_t slot = 77;
    const SortList& list = run(ShaderRenderMode_Default, 127, false, &slot);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(list.drawCount, 0u);
    EXPECT_EQ(list.gathered, 0u);
}

TEST_F(DrawSortTest, AllDroppedGivesNoArrays)
{
    builder.beginBlock("scene");
    draw(4, 1); // no solution
    draw(2, 1); // transparent, outside the category mask below
    const SortList& list = run(ShaderRenderMode_Default, 2);
    EXPECT_EQ(list.drawCount, 0u);
    EXPECT_EQ(list.drawBlocks, 0u);
    EXPECT_EQ(list.drawBlockSolutions, 0u);
}

TEST_F(DrawSortTest, PassMaskCategoryMaskAndSettingsFilter)
{
    builder.beginBlock("scene");
    draw(0, 1, false, 0x01);
    draw(0, 2, false, 0x02);
    draw(2, 3);
    block = builder.finishBlock();
    desc = DrawListDesc();
    desc.blockCount = 1;
    desc.blocks = &block;
    desc.passMask = 0x02;
    system->dispatch(&desc, 1, nullptr, false);
    const SortList& list = system->getLastSortLists()[0];
    EXPECT_EQ(order(list), (std::vector<int>{0, 2000}));

    system->getSettings()->DrawTransparent = false;
    desc.passMask = 0xFF;
    system->dispatch(&desc, 1, nullptr, false);
    EXPECT_EQ(order(system->getLastSortLists()[0]), (std::vector<int>{0, 0}));
    system->getSettings()->DrawTransparent = true;

    desc.categoryMask = 1u << DrawCategory_Transparent;
    system->dispatch(&desc, 1, nullptr, false);
    EXPECT_EQ(order(system->getLastSortLists()[0]), (std::vector<int>{2000}));
}

TEST_F(DrawSortTest, ZOnlyDraws)
{
    // A z-only opaque draw is category 0 in any mode; a z-only transparent draw never draws.
    for (uint32_t mode : {0u, 3u, 7u})
    {
        builder.beginBlock("z");
        draw(0, 1, true);
        draw(2, 1, true);
        const SortList& list = run(mode);
        EXPECT_EQ(order(list), (std::vector<int>{1})) << mode;
        const BlockEntry* sorted =
            resolveDrawRefAs<BlockEntry>(*system->getFrameAllocator(), list.sorted);
        EXPECT_EQ(sorted[0].key() >> 58, 0u);
    }
}

struct ModeCase
{
    uint32_t mode;
    std::vector<int> drawn;
};

TEST_F(DrawSortTest, RenderModeFilters)
{
    // opaque (flags 1), alphatest (0), trans (0), decal (type 5, flags 2)
    const ModeCase cases[] = {
        {ShaderRenderMode_Default, {0, 1000, 3000, 2000}},
        {ShaderRenderMode_ZOnly, {0, 1000}},
        {ShaderRenderMode_DeferredShadingGBufferLayout0, {0}},
        {ShaderRenderMode_DeferredShadingEmissive, {3000}},
        {ShaderRenderMode_DeferredShadingUnlit, {1000, 3000, 2000}},
        {ShaderRenderMode_VelocityVector, {}}, // no previous world matrices anywhere
    };
    for (const ModeCase& c : cases)
    {
        builder.beginBlock("modes");
        for (uint32_t s = 0; s < 4; ++s)
            draw(s, 1);
        EXPECT_EQ(order(run(c.mode)), c.drawn) << c.mode;
    }
}

TEST_F(DrawSortTest, VelocityModeKeepsDrawsWithPreviousWorldMatrices)
{
    builder.beginBlock("v");
    Mat4 m;
    m.setIdentity();
    builder.pushState();
    builder.setPreviousWorldMatrix(m);
    draw(0, 1);
    builder.popState();
    draw(0, 2);
    EXPECT_EQ(order(run(ShaderRenderMode_VelocityVector)), (std::vector<int>{0}));
}

TEST_F(DrawSortTest, AnyJobCountGivesTheArraysOfOneJob)
{
    startJobScheduler(0);
    auto record = [&](bool jobs, int32_t count)
    {
        system->getSettings()->DispatchPrepareJobCount = count;
        builder.beginBlock("many");
        for (uint32_t i = 0; i < 600; ++i)
            draw(i % 4, (i * 7919u) % 1000, i % 5 == 0);
        const SortList& list = run(ShaderRenderMode_Default, 127, jobs);
        const FrameAllocator& frame = *system->getFrameAllocator();
        const auto* r = resolveDrawRefAs<uint32_t>(frame, list.drawBlocks);
        const auto* s = resolveDrawRefAs<uint32_t>(frame, list.drawBlockSolutions);
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < list.drawCount; ++i)
        {
            const DrawRecord* d = resolveDrawRefAs<DrawRecord>(frame, r[i]);
            out.push_back((uint64_t(d->state.shader) << 32) ^ d->state.word1 ^
                          (uint64_t(s[i]) << 8));
        }
        EXPECT_EQ(frame.failedCount(), 0u);
        return out;
    };
    const std::vector<uint64_t> one = record(false, 0);
    EXPECT_GT(one.size(), 400u);
    for (int32_t count : {1, 3, -1, 100})
        EXPECT_EQ(record(true, count), one) << count;
    system->getSettings()->DispatchPrepareBlockEnable = true;
    EXPECT_EQ(record(true, 4), one);
    system->getSettings()->DispatchPrepareBlockEnable = false;
    stopJobScheduler();
}

TEST_F(DrawSortTest, KeyFieldsFromTheEffectiveState)
{
    const FrameAllocator& frame = *system->getFrameAllocator();
    // The handle of "opaque" has no switches: its key's bool byte stays 0.
    builder.beginBlock("b");
    draw(0, 1);
    block = builder.finishBlock();
    const BlockEntry* e = resolveDrawRefAs<BlockEntry>(frame, block->entries);
    const DrawRecord* r = resolveDrawRefAs<DrawRecord>(frame, e->record);
    ShaderPermutationKey key;
    buildPermutationKey(frame, system->getDefaultDrawState(), r->state, *r, *handles[0],
                        declaration, nullptr, ShaderRenderMode_DeferredShadingUnlit, key);
    EXPECT_EQ(key.boolPermutation, 0);
    EXPECT_EQ(key.renderMode, 0); // unlit shares the default mode's solutions
    EXPECT_EQ(key.geometrySpace, 1);
    EXPECT_EQ(key.geometryDeclarationHash, declaration->hash());
}

TEST_F(DrawSortTest, InstancingAndLightingInTheKey)
{
    const FrameAllocator& frame = *system->getFrameAllocator();
    builder.beginBlock("b");
    builder.pushState();
    builder.currentState().shader = handles[2]->drawRef();
    builder.currentState().mask |= 1u << DrawStateBit_Material;
    const Vec4 probes[4] = {};
    builder.setLightProbes(1, probes, true);
    DrawDesc d;
    d.geometry.declaration = declaration->drawRef();
    d.word3 = 3; // three instances, no method from the producer
    builder.addDraw(d, 0);
    d.geometry.instancingMethod = 4;
    builder.addDraw(d, 0);
    d.inlineVertices = probes;
    d.word2 = 3;
    d.word3 = 16;
    builder.addDrawInline(d, 0);
    block = builder.finishBlock();
    const BlockEntry* e = resolveDrawRefAs<BlockEntry>(frame, block->entries);
    const uint8_t expected[3] = {ShaderInstancingMethod_DxBuffer, 4, 0};
    for (int i = 0; i < 3; ++i)
    {
        const DrawRecord* r = resolveDrawRefAs<DrawRecord>(frame, e[i].record);
        ShaderPermutationKey key;
        buildPermutationKey(frame, system->getDefaultDrawState(), r->state, *r, *handles[2],
                            declaration, nullptr, ShaderRenderMode_Default, key);
        EXPECT_EQ(key.instancingMethod, expected[i]) << i;
        EXPECT_EQ(key.objectLighting, ShaderObjectLighting_LightProbe);
        ShaderPermutationKey z;
        buildPermutationKey(frame, system->getDefaultDrawState(), r->state, *r, *handles[0],
                            declaration, nullptr, ShaderRenderMode_Default, z);
        EXPECT_EQ(z.objectLighting, 0); // opaque shaders in the default mode: none
    }
}

} // namespace
} // namespace km::test
