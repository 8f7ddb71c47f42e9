#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Shader/DrawBlock.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/ShaderSystem.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace km
{
namespace
{

struct BuilderFixture : ::testing::Test
{
    FrameAllocator frame{g_defaultAllocator, 1u << 20, 16, "test"};
    DrawBlockBuilder builder;

    void SetUp() override { builder.reset(0, &frame); }

    const DrawRecord* record(const BlockHeader* h, uint32_t i)
    {
        const auto* entries = resolveDrawRefAs<BlockEntry>(frame, h->entries);
        return resolveDrawRefAs<DrawRecord>(frame, entries[i].record);
    }
    const void* block(uint32_t ref) { return resolveDrawRef(frame, ref); }
};

TEST(DrawFormats, SizesAndOffsetsAreThoseOfTheRecords)
{
    EXPECT_EQ(offsetof(DrawState, materialHeader), 12u);
    EXPECT_EQ(offsetof(DrawState, materialBlock), 16u);
    EXPECT_EQ(offsetof(DrawState, envmapColors), 92u);
    EXPECT_EQ(offsetof(DrawState, lastVector), 96u);
    EXPECT_EQ(offsetof(DrawRecord, state), 32u);
    EXPECT_EQ(offsetof(DrawRecord, geometry), 144u);
    EXPECT_EQ(offsetof(DrawGeometry, declaration), 44u);
    EXPECT_EQ(sizeof(BlockHeader) % 16, 0u);
}

struct SizeCase
{
    uint32_t vectors, textures, bytes, size;
};

TEST(ParameterBlock, SizeFollowsTheLayout)
{
    const SizeCase cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 16 + 16 + 16},         // 8-byte table rounded to 16, one vector
        {2, 0, 0, 16 + 16 + 32},         // 16-byte table
        {3, 0, 0, 16 + 32 + 48},         // 24 rounded to 32
        {0, 1, 0, 16 + 8 + 4},           // no rounding without vectors
        {0, 0, 1, 16 + 8 + 1},           // 25
        {1, 1, 1, 16 + 32 + 16 + 4 + 1}, // 24-byte table rounded to 32
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(parameterBlockSize(c.vectors, c.textures, c.bytes, nullptr), c.size)
            << c.vectors << " " << c.textures << " " << c.bytes;
    const uint16_t counts[] = {3, 1};
    EXPECT_EQ(parameterBlockSize(2, 0, 0, counts), 16u + 16 + 64);
}

TEST(ParameterBlock, CreateLaysOutHeaderAndEntries)
{
    const uint16_t counts[] = {2};
    void* b = createParameterBlock(g_defaultAllocator, 1, 2, 1, counts);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    const auto* h = static_cast<const ParameterBlockHeader*>(b);
    const uint32_t size = 16 + 32 + 32 + 8 + 1;
    EXPECT_EQ(h->size, size);
    EXPECT_EQ(h->header, uint16_t(size | 0xE000));
    const Vec4 v[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_TRUE(setParameterVectors(b, 0, 11, 2, v));
    EXPECT_FALSE(setParameterVectors(b, 0, 11, 3, v)); // more than the entry holds
    EXPECT_TRUE(setParameterTexture(b, 1, 22, 0x80000005u));
    EXPECT_TRUE(setParameterByte(b, 0, 33, 7));
    EXPECT_FALSE(setParameterByte(b, 1, 33, 7));
    uint32_t n = 0;
    const Vec4* found = findParameterVectors(b, 11, &n);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(found[1].w, 8.0f);
    uint32_t texture = 0;
    EXPECT_TRUE(findParameterTexture(b, 22, &texture));
    EXPECT_EQ(texture, 0x80000005u);
    uint8_t byte = 0;
    EXPECT_TRUE(findParameterByte(b, 33, &byte));
    EXPECT_EQ(byte, 7);
    const auto* entries =
        reinterpret_cast<const ShaderParameterEntry*>(static_cast<uint8_t*>(b) + 16);
    EXPECT_EQ(entries[0].offset, 32u); // 4 entries = 32 bytes of table
    EXPECT_EQ(entries[1].offset, 64u);
    EXPECT_EQ(entries[2].offset, 68u);
    EXPECT_EQ(entries[3].offset, 72u);
    g_defaultAllocator.free(b);
    EXPECT_EQ(createParameterBlock(g_defaultAllocator, 0, 0, 0, nullptr), nullptr);
}

TEST(DrawRefs, FrameAndObjectReferencesResolve)
{
    FrameAllocator frame(g_defaultAllocator, 4096, 16, "refs");
    void* p = frame.alloc(32);
    const uint32_t r = frameRef(frame, p);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(r & kDrawObjectRefBit, 0u);
    EXPECT_EQ(resolveDrawRef(frame, r), p);
    EXPECT_EQ(resolveDrawRef(frame, 0), nullptr);
    EXPECT_EQ(resolveDrawRef(frame, 5000), nullptr); // outside the frame memory
    int object = 0;
    const uint32_t o = registerDrawObject(&object);
    ASSERT_NE(o, 0u);
    EXPECT_EQ(resolveDrawRef(frame, o), &object);
    unregisterDrawObject(o);
    EXPECT_EQ(resolveDrawRef(frame, o), nullptr);
    int local = 0;
    EXPECT_EQ(frameRef(frame, &local), 0u);
}

TEST_F(BuilderFixture, ResetWithZeroCapacityGives4096Entries)
{
    EXPECT_EQ(builder.entryCapacity(), 4096u);
    builder.reset(10, &frame);
    EXPECT_EQ(builder.entryCapacity(), 10u);
}

TEST_F(BuilderFixture, EmptyBlockFinishesNullAndTheBuilderGoesOn)
{
    builder.beginBlock("empty");
    EXPECT_EQ(builder.finishBlock(), nullptr);
    builder.beginBlock("next");
    builder.addDraw(DrawDesc{}, 1);
    const BlockHeader* h = builder.finishBlock();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->name, "next");
    EXPECT_EQ(h->entryCount, 1u);
}

TEST_F(BuilderFixture, DrawWithoutParametersHasNoParameterBlock)
{
    builder.beginBlock("b");
    builder.addDraw(DrawDesc{}, 7);
    const BlockHeader* h = builder.finishBlock();
    const DrawRecord* r = record(h, 0);
    EXPECT_EQ(r->state.builderHeader, 0u);
    EXPECT_EQ(r->state.builderBlock, 0u);
    EXPECT_EQ(drawInstanceCount(r->state.word1), 1u); // recorded with 0 gets 1
}

TEST_F(BuilderFixture, PopDropsExactlyTheParametersAddedAfterThePush)
{
    builder.beginBlock("b");
    builder.addVectorParameter(1, {1, 1, 1, 1});
    builder.addByteParameter(2, 1);
    builder.pushState();
    builder.addVectorParameter(3, {3, 3, 3, 3});
    builder.addTextureParameter(4, 0x80000001u);
    builder.addByteParameter(5, 0);
    builder.addDraw(DrawDesc{}, 0);
    builder.popState();
    builder.addDraw(DrawDesc{}, 0);
    const BlockHeader* h = builder.finishBlock();
    const auto* inner =
        static_cast<const ParameterBlockHeader*>(block(record(h, 0)->state.builderBlock));
    EXPECT_EQ(inner->vectorCount, 2);
    EXPECT_EQ(inner->textureCount, 1);
    EXPECT_EQ(inner->byteCount, 2);
    const DrawRecord* r = record(h, 1);
    const auto* outer = static_cast<const ParameterBlockHeader*>(block(r->state.builderBlock));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->vectorCount, 1);
    EXPECT_EQ(outer->textureCount, 0);
    EXPECT_EQ(outer->byteCount, 1);
    EXPECT_EQ(r->state.builderHeader, outer->header);
    EXPECT_EQ(outer->header & 0xE000, 0xA000); // vectors and bytes
    uint8_t value = 9;
    EXPECT_TRUE(findParameterByte(outer, 2, &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(outer) % 16, 0u);
}

TEST_F(BuilderFixture, EightLevelsAndNoMore)
{
    builder.beginBlock("b");
    for (int i = 0; i < 10; ++i)
        builder.pushState();
    EXPECT_EQ(builder.stateDepth(), 7u);
    for (int i = 0; i < 10; ++i)
        builder.popState();
    EXPECT_EQ(builder.stateDepth(), 0u);
}

TEST_F(BuilderFixture, PushCopiesTheStateAndPopRestoresIt)
{
    builder.beginBlock("b");
    builder.setZOnly(true);
    builder.pushState();
    EXPECT_TRUE(drawZOnly(builder.currentState().word1));
    builder.setZOnly(false);
    builder.popState();
    EXPECT_TRUE(drawZOnly(builder.currentState().word1));
    EXPECT_EQ(builder.currentState().mask, 1u << DrawStateBit_ZOnly);
}

struct InlineCase
{
    uint32_t type, vertices, primitives;
};

TEST_F(BuilderFixture, InlineDrawCountsPrimitivesFromVertices)
{
    const InlineCase cases[] = {
        {PrimitiveType_PointList, 5, 5},
        {PrimitiveType_LineList, 5, 2},
        {PrimitiveType_LineStrip, 5, 4},
        {PrimitiveType_TriangleList, 7, 2},
        {PrimitiveType_TriangleStrip, 2, 0},
        {PrimitiveType_TriangleStrip, 6, 4},
        {PrimitiveType_QuadList, 8, 2},
        {PrimitiveType_XenonRectList, 6, 2},
        {4, 6, 0},
    };
    float vertices[8 * 4] = {};
    for (const InlineCase& c : cases)
    {
        builder.beginBlock("inline");
        DrawDesc d;
        d.primitiveType = c.type;
        d.word2 = c.vertices;
        d.word3 = 16;
        d.inlineVertices = vertices;
        builder.addDrawInline(d, 0);
        const DrawRecord* r = record(builder.finishBlock(), 0);
        EXPECT_EQ(r->primitiveCount, c.primitives) << c.type << " " << c.vertices;
        EXPECT_EQ(r->kind(), uint32_t(DrawKind_Inline));
        EXPECT_EQ(r->inlineStride(), 16u);
        EXPECT_EQ(r->instanceCount, 1u);
        EXPECT_NE(resolveDrawRef(frame, r->inlineVertices), nullptr);
    }
}

TEST_F(BuilderFixture, RecordFlagsAndDrawWords)
{
    builder.beginBlock("b");
    DrawDesc d;
    d.primitiveType = PrimitiveType_TriangleStrip;
    d.passMask = 0x35;
    d.word1 = 100;
    d.word2 = 30;
    d.word3 = 4;
    d.geometry.streamCount = 2;
    d.geometry.declaration = 0x80000009u;
    builder.addDrawNonIndexed(d, 0x123456789ull);
    const BlockHeader* h = builder.finishBlock();
    const auto* entries = resolveDrawRefAs<BlockEntry>(frame, h->entries);
    EXPECT_EQ(entries[0].key(), 0x123456789ull);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entries) - reinterpret_cast<const uint8_t*>(h), 64);
    const DrawRecord* r = record(h, 0);
    EXPECT_EQ(r->passMask(), 0x35u);
    EXPECT_EQ(r->primitiveType(), uint32_t(PrimitiveType_TriangleStrip));
    EXPECT_EQ(r->kind(), uint32_t(DrawKind_NonIndexed));
    EXPECT_EQ(r->primitiveCount, 100u);
    EXPECT_EQ(r->startIndex, 30u);
    EXPECT_EQ(r->instanceCount, 4u);
    EXPECT_EQ(r->geometry.declaration, 0x80000009u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
}

TEST_F(BuilderFixture, SettersFillTheirFieldsAndMaskBits)
{
    builder.beginBlock("b");
    Mat4 m[3];
    for (int i = 0; i < 3; ++i)
    {
        m[i].setIdentity();
        m[i].m41 = float(i);
    }
    builder.setWorldMatrices(3, m, true);
    builder.setPreviousWorldMatrix(m[1]);
    StencilDesc s = {1, 9, 255, 255, 7, 0, 0, 2, 7, 0, 0, 0};
    builder.setStencil(s);
    const DrawState& st = builder.currentState();
    EXPECT_EQ(drawInstanceCount(st.word1), 3u);
    EXPECT_EQ(st.mask, (1u << 7) | (1u << 8) | (1u << 18));
    const Mat4* w = resolveDrawRefAs<Mat4>(frame, st.worldMatrices);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[2].m41, 2.0f);
    EXPECT_EQ(resolveDrawRefAs<StencilDesc>(frame, st.stencil)->reference, 9);
    // Uncopied data already in frame memory is referenced in place; other data is copied.
    builder.setWorldMatrices(3, w, false);
    EXPECT_EQ(resolveDrawRefAs<Mat4>(frame, builder.currentState().worldMatrices), w);
    builder.setWorldMatrices(1, m, false);
    EXPECT_NE(builder.currentState().worldMatrices, 0u);
}

TEST_F(BuilderFixture, FrustumPlanesFromViewAreRearranged)
{
    builder.beginBlock("b");
    DrawView v = {};
    for (int i = 0; i < 6; ++i)
        v.frustum[i] = {float(i), float(10 + i), float(20 + i), float(30 + i)};
    builder.setFrustumPlanesFromView(v);
    const Vec4* p = resolveDrawRefAs<Vec4>(frame, builder.currentState().frustumPlanes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1].z, 12.0f);
    EXPECT_EQ(p[3].w, 33.0f);
    EXPECT_EQ(p[4].z, 4.0f);
    EXPECT_EQ(p[7].w, 35.0f);
}

TEST_F(BuilderFixture, DefaultStateAndCapture)
{
    builder.beginBlock("b");
    builder.addVectorParameter(1, {});
    builder.beginDefaultState();
    EXPECT_TRUE(builder.defaultStateBegun());
    EXPECT_EQ(builder.vectorCount(), 0u);
    const DrawState& d = builder.currentState();
    EXPECT_EQ(d.mask, 0x0FCFD862u);
    EXPECT_EQ(d.word1, 0x00080000u);
    EXPECT_EQ(d.word2, 0x00040404u);
    EXPECT_EQ(resolveDrawRefAs<Vec4>(frame, d.transparency)->y, 0.1f);
    EXPECT_EQ(resolveDrawRefAs<Mat4>(frame, d.worldMatrices)->m11, 1.0f);
    EXPECT_EQ(d.lastVector.z, 1.0f);
    builder.addTextureParameter(7, 0x80000002u);
    const DrawState* captured = builder.captureState();
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(builder.stateDepth(), 0u);
    EXPECT_NE(captured->builderBlock, 0u);
    uint32_t t = 0;
    EXPECT_TRUE(findParameterTexture(block(captured->builderBlock), 7, &t));
}

TEST_F(BuilderFixture, LargeBlockComesStraightFromTheFrameAndKeepsTheChunk)
{
    builder.beginBlock("big");
    for (int i = 0; i < 300; ++i) // 64 + 300 x 16 bytes > 4096
        builder.addDraw(DrawDesc{}, uint64_t(i));
    const uint32_t usedBefore = frame.used();
    const BlockHeader* h = builder.finishBlock();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(frame.used() - usedBefore, 64u + 300 * 16);
    // The chunk in use still serves the next small request.
    builder.beginBlock("small");
    builder.addDraw(DrawDesc{}, 0);
    EXPECT_EQ(frame.used() - usedBefore, 64u + 300 * 16);
}

TEST_F(BuilderFixture, OddSizedCopiesKeepWhatFollowsAligned)
{
    builder.beginBlock("b");
    const uint8_t odd[85] = {};
    const uint32_t a = builder.copyToFrame(odd, 85);
    const uint32_t b = builder.copyToFrame(odd, 28);
    EXPECT_EQ((a - 1) % 16, 0u);
    EXPECT_EQ((b - 1) % 16, 0u);
    EXPECT_EQ(b - a, 96u);
}

TEST(DrawBlockBuilderLimits, ExhaustedFrameMemoryDropsAndCounts)
{
    FrameAllocator small(g_defaultAllocator, 4096, 16, "small");
    DrawBlockBuilder builder;
    builder.reset(0, &small);
    builder.beginBlock("b");
    for (int i = 0; i < 40; ++i) // 192-byte records: 21 fit a 4 KB chunk, no second chunk
        builder.addDraw(DrawDesc{}, 0);
    EXPECT_EQ(builder.entryCount(), 21u);
    EXPECT_EQ(builder.droppedCount(), 19u);
    EXPECT_EQ(builder.finishBlock(), nullptr); // the header no longer fits either
    EXPECT_GE(small.failedCount(), 1u);
}

TEST(DrawBlockBuilderLimits, EntryCapacityAndParameterListsAreBounded)
{
    FrameAllocator frame(g_defaultAllocator, 1u << 16, 16, "f");
    DrawBlockBuilder builder;
    builder.reset(2, &frame);
    builder.beginBlock("b");
    for (int i = 0; i < 3; ++i)
        builder.addDraw(DrawDesc{}, 0);
    EXPECT_EQ(builder.entryCount(), 2u);
    for (int i = 0; i < 70; ++i)
        builder.addVectorParameter(uint32_t(i), {});
    EXPECT_EQ(builder.vectorCount(), 64u);
    for (int i = 0; i < 10; ++i)
        builder.addByteParameter(uint32_t(i), 1);
    EXPECT_EQ(builder.byteCount(), 8u);
    uint32_t* ids = nullptr;
    Vec4* vectors = nullptr;
    EXPECT_FALSE(builder.reserveVectorParameters(1, &ids, &vectors));
}

} // namespace
} // namespace km
