// The null renderer's answers, NullRenderers, and the per-thread registry: creation from the
// factory, the disable switch, release and reset, the frame walks (swap, draw, render), name
// cutting, a factory that fails, font kerning, and many threads at once (run under tsan too).
#include "Engine/Core/DebugRender/DebugRendererRegistry.h"
#include "Engine/Core/DebugRender/NullDebugRenderer.h"
#include "Engine/Core/DebugRender/RecordingDebugRenderer.h"

#include "Engine/Core/Thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace km;

// Every test starts and ends with the calling thread holding no record, rendering enabled and
// no factory.
class DebugRendererRegistry : public ::testing::Test
{
protected:
    void SetUp() override { cleanUp(); }
    void TearDown() override { cleanUp(); }
    static void cleanUp()
    {
        setDebugRenderingDisabled(false);
        releaseThreadDebugRenderers();
        resetNullDebugRenderers();
        setDebugRendererFactory(nullptr);
    }
    RecordingDebugRenderer m_factory;
};

TEST(NullDebugRenderer, Answers)
{
    NullDebugRenderer r;
    EXPECT_FALSE(r.isEnabled());
    void* object = &r;
    r.queryNativeObject(&object);
    EXPECT_EQ(object, nullptr);
    int32_t w = 0, h = 0;
    r.getScreenSize(&w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    w = h = 0;
    r.getViewportSize(&w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    DebugRenderResource* resource = reinterpret_cast<DebugRenderResource*>(&r);
    r.createResource(&resource);
    EXPECT_EQ(resource, nullptr);
    const void* settings = r.getSettings();
    EXPECT_NE(settings, nullptr);
    EXPECT_EQ(settings, r.getSettings());
    r.commitVertices(0, nullptr);
    r.drawText(1, 2, "text", 0, 1);
    r.drawFrame(nullptr, 0.5f, nullptr);
    r.renderFrame(nullptr, nullptr);
}

TEST(NullDebugRenderer, ScratchRoomPerType)
{
    NullDebugRenderer r;
    DebugVertex* v = r.allocVertices(DebugPrimitive_WorldLines, 4);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(r.scratchSize(DebugPrimitive_WorldLines), 4u);
    EXPECT_EQ(r.scratchSize(DebugPrimitive_WorldTriangles), 0u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].x, 0.0f);
    }
    v[3].x = 9.0f; // callers may write all of it
    EXPECT_NE(r.allocVertices(DebugPrimitive_Type4, 100), nullptr);
    EXPECT_EQ(r.scratchSize(DebugPrimitive_Type4), 100u);
    r.allocVertices(DebugPrimitive_Type4, 2);
    EXPECT_EQ(r.scratchSize(DebugPrimitive_Type4), 2u);
    EXPECT_EQ(r.allocVertices(DebugPrimitive_Count, 1), nullptr);
}

TEST(NullDebugRenderer, CreateRendererAndReferenceCount)
{
    NullDebugRenderer factory;
    DebugRenderer* made = factory.createRenderer();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<NullDebugRenderer*>(made), nullptr);
    EXPECT_EQ(made->refCount(), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    made->allocVertices(DebugPrimitive_WorldLines, 10); // scratch freed with the renderer
    EXPECT_EQ(made->addRef(), 1);
    EXPECT_EQ(made->addRef(), 2);
    EXPECT_EQ(made->release(), 1);
    EXPECT_EQ(made->release(), 0); // deletes itself (asan checks the free)

    DebugRenderer* deleted = NullDebugRenderer::create();
    ASSERT_NE(deleted, nullptr);
    delete deleted;
    DebugRenderer* newed = new NullDebugRenderer();
    delete newed;
}

TEST_F(DebugRendererRegistry, NullRenderersRecord)
{
    ThreadDebugRenderers* null = nullRenderers();
    EXPECT_STREQ(null->m_threadName, "NullRenderers");
    ASSERT_NE(null->m_current, nullptr);
    EXPECT_EQ(null->m_current, null->m_previous);
    EXPECT_NE(dynamic_cast<NullDebugRenderer*>(null->m_current), nullptr);
    EXPECT_EQ(null->m_reserved0, 0u);
    EXPECT_EQ(null->m_reserved1, 0u);
    EXPECT_EQ(null->m_resource, nullptr);
    // A caller's reference pair leaves the static renderer alive.
    null->m_current->addRef();
    null->m_current->release();
    EXPECT_FALSE(null->m_current->isEnabled());
}

TEST_F(DebugRendererRegistry, NoFactoryNoRecord)
{
    EXPECT_FALSE(hasDebugRendererFactory());
    const size_t before = debugRendererRecordCount();
    EXPECT_EQ(getThreadDebugRenderers(), nullptr);
    EXPECT_EQ(getDebugRenderer(), nullptr);
    EXPECT_EQ(debugRendererRecordCount(), before);
}

TEST_F(DebugRendererRegistry, FirstUseCreatesARegisteredRecord)
{
    const int32_t liveBefore = RecordingDebugRenderer::liveRenderers();
    const size_t before = debugRendererRecordCount();
    setDebugRendererFactory(&m_factory);
    EXPECT_TRUE(hasDebugRendererFactory());
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record, nullRenderers());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 16, 0u);
    EXPECT_STREQ(record->m_threadName, currentThread()->getName());
    EXPECT_NE(record->m_current, nullptr);
    EXPECT_NE(record->m_previous, nullptr);
    EXPECT_NE(record->m_current, record->m_previous);
    EXPECT_NE(dynamic_cast<RecordingDebugRenderer*>(record->m_current), nullptr);
    EXPECT_EQ(record->m_reserved0, 0u);
    EXPECT_EQ(record->m_reserved1, 0u);
    EXPECT_EQ(record->m_resource, nullptr);
    EXPECT_EQ(RecordingDebugRenderer::liveRenderers(), liveBefore + 2);
    EXPECT_EQ(debugRendererRecordCount(), before + 1);
    EXPECT_EQ(debugRendererRecordAt(before), record);
    EXPECT_EQ(debugRendererRecordAt(before + 1), nullptr);
    // Later calls answer the same record.
    EXPECT_EQ(getThreadDebugRenderers(), record);
    EXPECT_EQ(getDebugRenderer(), record->m_current);
    EXPECT_EQ(debugRendererRecordCount(), before + 1);

    releaseThreadDebugRenderers();
    EXPECT_EQ(RecordingDebugRenderer::liveRenderers(), liveBefore);
    EXPECT_EQ(debugRendererRecordCount(), before);
}

TEST_F(DebugRendererRegistry, DisabledThreadsGetNullRenderers)
{
    setDebugRendererFactory(&m_factory);
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    const size_t count = debugRendererRecordCount();

    setDebugRenderingDisabled(true);
    EXPECT_TRUE(isDebugRenderingDisabled());
    EXPECT_EQ(getThreadDebugRenderers(), nullRenderers());
    EXPECT_EQ(getDebugRenderer(), nullRenderers()->m_current);
    // The record stays registered and keeps being swapped.
    EXPECT_EQ(debugRendererRecordCount(), count);
    DebugRenderer* current = record->m_current;
    swapDebugRenderers();
    EXPECT_EQ(record->m_previous, current);

    setDebugRenderingDisabled(false);
    EXPECT_FALSE(isDebugRenderingDisabled());
    EXPECT_EQ(getThreadDebugRenderers(), record);
}

TEST_F(DebugRendererRegistry, DisabledWithoutRecordCreatesNothing)
{
    setDebugRendererFactory(&m_factory);
    setDebugRenderingDisabled(true);
    const size_t count = debugRendererRecordCount();
    EXPECT_EQ(getThreadDebugRenderers(), nullRenderers());
    EXPECT_EQ(debugRendererRecordCount(), count);
    setDebugRenderingDisabled(false);
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    EXPECT_NE(record, nullRenderers());
    EXPECT_EQ(debugRendererRecordCount(), count + 1);
}

TEST_F(DebugRendererRegistry, ReleaseLeavesNullRenderersUntilReset)
{
    setDebugRendererFactory(&m_factory);
    const int32_t liveRenderers = RecordingDebugRenderer::liveRenderers();
    const int32_t liveResources = RecordingDebugRenderer::liveResources();
    const size_t count = debugRendererRecordCount();
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    drawDebugRenderers(0.0f, nullptr); // gives the record a resource
    ASSERT_NE(record->m_resource, nullptr);
    EXPECT_EQ(RecordingDebugRenderer::liveResources(), liveResources + 1);

    releaseThreadDebugRenderers();
    EXPECT_EQ(debugRendererRecordCount(), count);
    EXPECT_EQ(RecordingDebugRenderer::liveRenderers(), liveRenderers);
    EXPECT_EQ(RecordingDebugRenderer::liveResources(), liveResources);
    // From now on the thread draws into nothing, even with a factory.
    EXPECT_EQ(getThreadDebugRenderers(), nullRenderers());
    releaseThreadDebugRenderers(); // a second release changes nothing
    EXPECT_EQ(getThreadDebugRenderers(), nullRenderers());
    EXPECT_EQ(debugRendererRecordCount(), count);

    resetNullDebugRenderers();
    ThreadDebugRenderers* fresh = getThreadDebugRenderers();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, nullRenderers());
    EXPECT_EQ(debugRendererRecordCount(), count + 1);
    // Reset does nothing to a real record.
    resetNullDebugRenderers();
    EXPECT_EQ(getThreadDebugRenderers(), fresh);
}

TEST_F(DebugRendererRegistry, ReleaseOnAThreadThatNeverDrew)
{
    setDebugRendererFactory(&m_factory);
    const size_t count = debugRendererRecordCount();
    ThreadDebugRenderers* seen = nullptr;
    std::thread worker(
        [&]
        {
            releaseThreadDebugRenderers();
            seen = getThreadDebugRenderers();
        });
    worker.join();
    EXPECT_EQ(seen, nullRenderers());
    EXPECT_EQ(debugRendererRecordCount(), count);
}

TEST_F(DebugRendererRegistry, SwapDrawAndRender)
{
    setDebugRendererFactory(&m_factory);
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    auto* first = static_cast<RecordingDebugRenderer*>(record->m_current);
    auto* second = static_cast<RecordingDebugRenderer*>(record->m_previous);

    // The thread draws a line into its current renderer; after the swap it is the previous one.
    getDebugRenderer()->drawLine(Vec3{0, 0, 0, 0}, Vec3{1, 0, 0, 0}, 1u);
    EXPECT_EQ(first->m_primitives.size(), 1u);
    swapDebugRenderers();
    EXPECT_EQ(record->m_previous, first);
    EXPECT_EQ(record->m_current, second);

    // Nothing rendered before the first draw made a resource.
    renderDebugRenderers(nullptr);
    EXPECT_EQ(first->m_renderFrames, 0u);

    int context = 0;
    drawDebugRenderers(0.25f, &context);
    EXPECT_EQ(first->m_resourcesCreated, 1u);
    EXPECT_EQ(first->m_drawFrames, 1u);
    EXPECT_EQ(first->m_lastValue, 0.25f);
    EXPECT_EQ(first->m_lastContext, &context);
    ASSERT_NE(record->m_resource, nullptr);
    EXPECT_EQ(first->m_lastResource, record->m_resource);
    EXPECT_EQ(record->m_resource->refCount(), 1); // the record's own reference
    EXPECT_EQ(second->m_drawFrames, 0u);

    renderDebugRenderers(&context);
    EXPECT_EQ(first->m_renderFrames, 1u);
    EXPECT_EQ(first->m_lastResource, record->m_resource);

    // The resource is made once and kept across swaps.
    DebugRenderResource* resource = record->m_resource;
    swapDebugRenderers();
    drawDebugRenderers(0.5f, nullptr);
    renderDebugRenderers(nullptr);
    EXPECT_EQ(record->m_resource, resource);
    EXPECT_EQ(second->m_resourcesCreated, 0u);
    EXPECT_EQ(second->m_drawFrames, 1u);
    EXPECT_EQ(second->m_renderFrames, 1u);
    EXPECT_EQ(second->m_lastResource, resource);
}

TEST_F(DebugRendererRegistry, DrawWithoutAResourceStillDraws)
{
    setDebugRendererFactory(&m_factory);
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    auto* previous = static_cast<RecordingDebugRenderer*>(record->m_previous);
    previous->m_failCreateResource = true;
    drawDebugRenderers(1.0f, nullptr);
    drawDebugRenderers(1.0f, nullptr);
    EXPECT_EQ(previous->m_drawFrames, 2u);
    EXPECT_EQ(previous->m_lastResource, nullptr);
    renderDebugRenderers(nullptr);
    EXPECT_EQ(previous->m_renderFrames, 0u);
}

TEST_F(DebugRendererRegistry, NullFactoryRendererSetUp)
{
    // The client installs a null renderer as the factory when debug rendering is off.
    NullDebugRenderer factory;
    setDebugRendererFactory(&factory);
    ThreadDebugRenderers* record = getThreadDebugRenderers();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record, nullRenderers());
    EXPECT_NE(dynamic_cast<NullDebugRenderer*>(record->m_current), nullptr);
    drawDebugRenderers(0.0f, nullptr);
    renderDebugRenderers(nullptr);
    EXPECT_EQ(record->m_resource, nullptr);
    releaseThreadDebugRenderers();
}

TEST_F(DebugRendererRegistry, FailingFactoryLeavesNoRecord)
{
    m_factory.m_failCreateRenderer = true;
    setDebugRendererFactory(&m_factory);
    const size_t count = debugRendererRecordCount();
    const int32_t live = RecordingDebugRenderer::liveRenderers();
    EXPECT_EQ(getThreadDebugRenderers(), nullptr);
    EXPECT_EQ(getDebugRenderer(), nullptr);
    EXPECT_EQ(debugRendererRecordCount(), count);
    EXPECT_EQ(RecordingDebugRenderer::liveRenderers(), live);
    m_factory.m_failCreateRenderer = false;
    EXPECT_NE(getThreadDebugRenderers(), nullptr); // asks again
}

TEST(ThreadDebugRenderers, NamesAreCutTo127Characters)
{
    struct Case
    {
        std::string name;
        std::string kept;
    };
    const std::string long200(200, 'x');
    const std::string exact127(127, 'y');
    const std::string exact128(128, 'z');
    const Case cases[] = {
        {long200, std::string(127, 'x')},
        {exact127, exact127},
        {exact128, std::string(127, 'z')},
        {"GameLoop", "GameLoop"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        ThreadDebugRenderers record;
        std::memset(&record, 0x55, sizeof(record));
        record.setThreadName(c.name.c_str());
        EXPECT_EQ(std::string(record.m_threadName), c.kept);
    }
    ThreadDebugRenderers record;
    record.setThreadName(nullptr);
    EXPECT_STREQ(record.m_threadName, "");
}

TEST(DebugFontKerning, EveryPairIsZero)
{
    const uint32_t pairs[][2] = {{0, 0},           {'A', 'V'}, {'T', 'o'},
                                 {0xFFFF, 0xFFFF}, {1, 0},     {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& p : pairs)
        EXPECT_EQ(debugFontKerning(p[0], p[1]), 0);
}

// Many engine threads create, draw into and release their records while the render pass walks
// the registry.
struct WorkerShared
{
    std::atomic<int32_t> ready{0};
    std::atomic<int32_t> failures{0};
    std::atomic<bool> release{false};
};

uint32_t workerBody(void* argument)
{
    auto* shared = static_cast<WorkerShared*>(argument);
    for (int round = 0; round < 20; ++round)
    {
        ThreadDebugRenderers* record = getThreadDebugRenderers();
        if (!record || record == nullRenderers() ||
            std::strncmp(record->m_threadName, "DebugWorker", 11) != 0)
            shared->failures.fetch_add(1);
        else
            getDebugRenderer()->drawLine(Vec3{0, 0, 0, 0}, Vec3{1, 1, 1, 0}, 2u);
        releaseThreadDebugRenderers();
        if (getThreadDebugRenderers() != nullRenderers())
            shared->failures.fetch_add(1);
        resetNullDebugRenderers();
    }
    getThreadDebugRenderers();
    shared->ready.fetch_add(1);
    while (!shared->release.load())
        threadSleep(1);
    releaseThreadDebugRenderers();
    return 0;
}

TEST_F(DebugRendererRegistry, ManyThreads)
{
    constexpr int kWorkers = 8;
    setDebugRendererFactory(&m_factory);
    const size_t count = debugRendererRecordCount();
    const int32_t live = RecordingDebugRenderer::liveRenderers();
    WorkerShared shared;
    std::vector<Thread> threads(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
    {
        const std::string name = "DebugWorker" + std::to_string(i);
        threads[i].start(name.c_str(), 0, &workerBody, &shared);
    }
    while (shared.ready.load() < kWorkers)
    {
        drawDebugRenderers(0.0f, nullptr);
        renderDebugRenderers(nullptr);
        threadSleep(0);
    }
    // All workers hold a record and wait: the game loop may swap now.
    EXPECT_EQ(debugRendererRecordCount(), count + kWorkers);
    swapDebugRenderers();
    drawDebugRenderers(0.0f, nullptr);
    renderDebugRenderers(nullptr);
    shared.release.store(true);
    for (Thread& t : threads)
        t.join();
    EXPECT_EQ(shared.failures.load(), 0);
    EXPECT_EQ(debugRendererRecordCount(), count);
    EXPECT_EQ(RecordingDebugRenderer::liveRenderers(), live);
}

} // namespace
