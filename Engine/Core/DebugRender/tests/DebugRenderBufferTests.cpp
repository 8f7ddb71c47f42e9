// The debug-render command buffer against a recording consumer.
#include "Engine/Core/DebugRender/DebugRenderBuffer.h"

#include "Engine/Core/Math/MathTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace km;

namespace
{

struct Command
{
    uint32_t kind;
    uint8_t state;
    uint32_t size;
    const uint8_t* block;
    uint32_t u32(uint32_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, block + offset, 4);
        return v;
    }
    float f32(uint32_t offset) const
    {
        float v;
        std::memcpy(&v, block + offset, 4);
        return v;
    }
    const DebugVertex* vertices() const
    {
        return reinterpret_cast<const DebugVertex*>(block + DebugRenderBuffer::kBatchHeader);
    }
};

class RecordingConsumer final : public DebugRenderConsumer
{
public:
    struct Page
    {
        std::unique_ptr<uint8_t[]> memory;
        uint32_t size = 0;
        uint32_t used = 0;
        bool submitted = false;
    };

    bool allocatePage(uint32_t size, int32_t* pageId, uint8_t** base) override
    {
        Page& p = pages[nextId];
        // 16-byte aligned like the renderer's pages.
        p.memory.reset(new (std::align_val_t(16)) uint8_t[size]);
        std::memset(p.memory.get(), 0xCD, size);
        p.size = size;
        *pageId = nextId++;
        *base = p.memory.get();
        return true;
    }
    void submitPage(int32_t pageId, uint32_t usedBytes) override
    {
        Page& p = pages.at(pageId);
        EXPECT_FALSE(p.submitted);
        p.submitted = true;
        p.used = usedBytes;
        submitted.push_back(pageId);
    }
    void submitFrame(uint32_t w0, uint32_t w1, uint32_t count, const int32_t* ids) override
    {
        frames.emplace_back(ids, ids + count);
        EXPECT_EQ(w0, 11u);
        EXPECT_EQ(w1, 22u);
    }
    void getFrameWords(uint32_t* w0, uint32_t* w1) override
    {
        *w0 = 11;
        *w1 = 22;
    }

    // The commands of the submitted pages, in order.
    std::vector<Command> commands() const
    {
        std::vector<Command> out;
        for (int32_t id : submitted)
        {
            const Page& p = pages.at(id);
            for (uint32_t at = 0; at < p.used;)
            {
                Command c;
                c.block = p.memory.get() + at;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(c.block) % 16, 0u);
                c.kind = c.u32(0);
                c.state = c.block[4];
                c.size = c.u32(12);
                EXPECT_EQ(c.size % 16, 0u);
                EXPECT_GE(c.size, 16u);
                out.push_back(c);
                at += c.size;
            }
        }
        return out;
    }

    std::map<int32_t, Page> pages;
    int32_t nextId = 100;
    std::vector<int32_t> submitted;
    std::vector<std::vector<int32_t>> frames;
};

Vec3 v3(float x, float y, float z)
{
    return Vec3{x, y, z, 0.0f};
}

} // namespace

TEST(DebugRenderBuffer, HeaderLayoutAndTextCommands)
{
    RecordingConsumer consumer;
    {
        DebugRenderBuffer b(&consumer);
        b.drawScreenText(10, 20, 0xFF00FF00u, 2.0f, "hi");
        b.drawScreenText(0, 0, 1, 1.0f, ""); // nothing for empty text
        b.drawScreenTextFormat(5, 6, 7, "n=%d", 42);
        b.drawWorldText(v3(1, 2, 3), 0.5f, 9, 77, "world");
        b.drawTextLine(3, "line");
        const float pos[4] = {1, 2, 3, 4};
        b.drawMarker(0xABCDEF01u, 1, 2, pos, 2.5f);
        b.flushFrame();
    }
    auto cmds = consumer.commands();
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_EQ(cmds[0].kind, 0u);
    EXPECT_EQ(cmds[0].state, DebugRenderBuffer::kInitialState);
    EXPECT_EQ(cmds[0].u32(16), 10u);
    EXPECT_EQ(cmds[0].u32(20), 20u);
    EXPECT_EQ(cmds[0].u32(24), 0xFF00FF00u);
    EXPECT_EQ(cmds[0].f32(28), 2.0f);
    EXPECT_STREQ(reinterpret_cast<const char*>(cmds[0].block + 32), "hi");
    EXPECT_EQ(cmds[0].size, 48u);
    EXPECT_STREQ(reinterpret_cast<const char*>(cmds[1].block + 32), "n=42");
    EXPECT_EQ(cmds[1].f32(28), 1.0f);
    EXPECT_EQ(cmds[2].kind, 1u);
    EXPECT_EQ(cmds[2].f32(20), 2.0f);
    EXPECT_EQ(cmds[2].f32(28), 0.5f);
    EXPECT_EQ(cmds[2].u32(32), 9u);
    EXPECT_EQ(cmds[2].u32(36), 77u);
    EXPECT_STREQ(reinterpret_cast<const char*>(cmds[2].block + 40), "world");
    EXPECT_EQ(cmds[3].kind, 2u);
    EXPECT_EQ(cmds[3].u32(16), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(cmds[3].block + 20), "line");
    EXPECT_EQ(cmds[4].kind, 4u);
    EXPECT_EQ(cmds[4].size, 64u);
    EXPECT_EQ(cmds[4].u32(16), 0xABCDEF01u);
    EXPECT_EQ(cmds[4].block[20], 1);
    EXPECT_EQ(cmds[4].block[21], 2);
    EXPECT_EQ(cmds[4].f32(44), 4.0f);
    EXPECT_EQ(cmds[4].f32(48), 2.5f);
}

TEST(DebugRenderBuffer, StagingFlushes)
{
    RecordingConsumer consumer;
    DebugRenderBuffer b(&consumer);
    for (int i = 0; i < 1024; ++i)
        b.drawLine(v3(0, 0, 0), v3(1, 1, float(i)), 1);
    EXPECT_EQ(b.stagedCount(), 2048u);
    EXPECT_EQ(b.currentPage(), -1);          // nothing written yet
    b.drawLine(v3(0, 0, 0), v3(2, 2, 2), 2); // flushes the full staging first
    EXPECT_EQ(b.stagedCount(), 2u);
    b.drawTriangle(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), 3); // kind change
    EXPECT_EQ(b.stagedKind(), uint32_t(DebugBatch_Triangles));
    // More than the staging holds: its own batch, after the staged ones.
    DebugVertex* big = b.beginVertices(DebugBatch_Lines, 3000);
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 3000; ++i)
        big[i] = DebugVertex{};
    EXPECT_EQ(b.stagedCount(), 0u);
    b.drawScreenLine(1, 2, 3, 4, 5);
    b.flushFrame();
    auto cmds = consumer.commands();
    ASSERT_EQ(cmds.size(), 5u);
    const uint32_t kinds[][2] = {{1, 2048}, {1, 2}, {0, 3}, {1, 3000}, {3, 2}};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(cmds[i].kind, 3u);
        EXPECT_EQ(cmds[i].u32(16), kinds[i][0]) << i;
        EXPECT_EQ(cmds[i].u32(20), kinds[i][1]) << i;
        EXPECT_GE(cmds[i].size, 24 + 32 * kinds[i][1]);
    }
    EXPECT_EQ(cmds[0].vertices()[2047].z, 1023.0f);
    EXPECT_EQ(cmds[4].vertices()[1].z, 1.0f);
    EXPECT_EQ(cmds[4].vertices()[1].x, 3.0f);
}

TEST(DebugRenderBuffer, PageSizesAndFrameSubmission)
{
    RecordingConsumer consumer;
    DebugRenderBuffer b(&consumer);
    ASSERT_NE(b.allocCommand(2, 60000), nullptr);
    const int32_t first = b.currentPage();
    EXPECT_EQ(consumer.pages[first].size, 65536u);
    ASSERT_NE(b.allocCommand(2, 10000), nullptr); // does not fit: a new page
    EXPECT_NE(b.currentPage(), first);
    ASSERT_NE(b.allocCommand(2, 100000), nullptr); // larger than a page: its own size
    EXPECT_EQ(consumer.pages[b.currentPage()].size, 100000u);
    EXPECT_EQ(consumer.submitted.size(), 2u);
    b.flushFrame();
    ASSERT_EQ(consumer.frames.size(), 1u);
    EXPECT_EQ(consumer.frames[0], (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(consumer.pages[100].used, 60000u);
    b.flushFrame(); // nothing new: no frame announced
    EXPECT_EQ(consumer.frames.size(), 1u);
    uint32_t w0, w1;
    debugRenderFrameWords(&w0, &w1);
    EXPECT_EQ(w0, 11u);
    EXPECT_EQ(w1, 22u);
    b.drawLine(v3(0, 0, 0), v3(1, 1, 1), 1);
    b.flushFrame();
    ASSERT_EQ(consumer.frames.size(), 2u);
    EXPECT_EQ(consumer.frames[1], (std::vector<int32_t>{103}));
}

TEST(DebugRenderBuffer, StateStack)
{
    RecordingConsumer consumer;
    DebugRenderBuffer b(&consumer);
    EXPECT_EQ(b.state(), 0x03);
    b.drawTextLine(0, "a");
    b.pushState();
    b.setStateBit(0, false);
    b.setStateBit(3, true);
    b.setStateField(2);
    EXPECT_EQ(b.state(), 0x2A);
    b.drawTextLine(0, "b");
    b.pushState();
    EXPECT_EQ(b.state(), 0x2A); // a copy of the one below
    b.setStateField(1);
    b.drawTextLine(0, "c");
    b.popState();
    b.popState();
    b.drawTextLine(0, "d");
    // Pushes past the stack are ignored, never written beyond it.
    for (int i = 0; i < 20; ++i)
        b.pushState();
    EXPECT_EQ(b.stateDepth(), DebugRenderBuffer::kStateDepth - 1);
    for (int i = 0; i < 20; ++i)
        b.popState();
    EXPECT_EQ(b.stateDepth(), 0u);
    b.flushFrame();
    auto cmds = consumer.commands();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[0].state, 0x03);
    EXPECT_EQ(cmds[1].state, 0x2A);
    EXPECT_EQ(cmds[2].state, 0x1A);
    EXPECT_EQ(cmds[3].state, 0x03);
}

TEST(DebugRenderBuffer, BoxTablesAndBatches)
{
    RecordingConsumer consumer;
    DebugRenderBuffer b(&consumer);
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = v3(float(i), 0, 0);
    b.drawBoxEdges(corners, 1);
    b.drawCornerFaces(corners, 2);
    DebugVertex* v = b.openBatch(DebugBatch_ScreenTriangles, 10);
    ASSERT_NE(v, nullptr);
    b.closeBatch(DebugBatch_ScreenTriangles, v + 6);
    b.flushFrame();
    auto cmds = consumer.commands();
    ASSERT_EQ(cmds.size(), 3u);
    ASSERT_EQ(cmds[0].u32(20), 24u);
    const int edges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {4, 6},
                              {1, 3}, {5, 7}, {0, 1}, {4, 5}, {2, 3}, {6, 7}};
    for (int e = 0; e < 12; ++e)
    {
        EXPECT_EQ(cmds[0].vertices()[2 * e].x, float(edges[e][0]));
        EXPECT_EQ(cmds[0].vertices()[2 * e + 1].x, float(edges[e][1]));
    }
    ASSERT_EQ(cmds[1].u32(20), 36u);
    const int faces[6][4] = {{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1},
                             {4, 5, 7, 6}, {0, 4, 6, 2}, {7, 5, 1, 3}};
    for (int f = 0; f < 6; ++f)
    {
        const int expect[6] = {faces[f][0], faces[f][1], faces[f][2],
                               faces[f][2], faces[f][3], faces[f][0]};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(cmds[1].vertices()[6 * f + k].x, float(expect[k])) << f << k;
    }
    EXPECT_EQ(cmds[2].u32(16), 2u);
    EXPECT_EQ(cmds[2].u32(20), 6u);
}

TEST(DebugRenderBuffer, ThreadBuffersPerContext)
{
    EXPECT_EQ(threadDebugRenderBuffer(), nullptr);
    RecordingConsumer consumer;
    setDebugRenderConsumer(&consumer);
    DebugRenderBuffer* mine = threadDebugRenderBuffer();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(threadDebugRenderBuffer(), mine);
    DebugRenderBuffer* other = nullptr;
    std::thread([&] { other = threadDebugRenderBuffer(); }).join();
    EXPECT_NE(other, mine);
    mine->drawTextLine(0, "x");
    mine->flushFrame();
    EXPECT_EQ(consumer.frames.size(), 1u);
    setDebugRenderConsumer(nullptr);
    EXPECT_EQ(threadDebugRenderBuffer(), nullptr);
}
