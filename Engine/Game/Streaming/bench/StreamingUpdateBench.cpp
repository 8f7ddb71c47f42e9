// One streaming-manager update over a cell listing 100 entries, with the realm answering at
// once; the counting allocator must see no allocation during the timed loop.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Game/Streaming/ClientSpatialStreamingManager.h"
#include "Engine/Game/Streaming/tests/LoadGridBuilder.h"
#include "Engine/Game/Streaming/tests/StreamingFakes.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace km;
using namespace km::test;

static void BM_UpdateOver100Entries(benchmark::State& state)
{
    LoadGridBuilder b;
    std::vector<std::tuple<uint32_t, bool, bool>> items;
    for (uint32_t i = 0; i < 100; ++i)
    {
        const float c = float(i);
        GridArea area{c, c, {c - 5, c - 5, c + 5, c - 5, c + 5, c + 5, c - 5, c + 5}};
        items.emplace_back(b.addEntry(i % 4, "Piece" + std::to_string(i), uint8_t(i % 3), &area),
                           true, true);
    }
    b.setFloat(LoadGridResource::InverseCellSize, 0.001f);
    b.header[LoadGridResource::WidthInBlocks] = 1;
    b.header[LoadGridResource::DepthInBlocks] = 1;
    b.blocks = {0};
    b.cells = {b.addList(items)};
    const std::vector<uint8_t> bytes = b.build();
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    LoadGridResource grid;
    if (!grid.load(in, g_defaultAllocator))
    {
        state.SkipWithError("grid refused");
        return;
    }
    CountingAllocator heap;
    FakeRealm realm;
    ClientSpatialStreamingManager manager(&heap);
    manager.setGameRealm(&realm);
    manager.enable();
    manager.registerGrid(&grid);
    TestFocus focus;
    focus.moveTo(50, 50);
    // Settle first: every name requested and loaded, so the timed updates find steady state.
    for (int i = 0; i < 100; ++i)
    {
        manager.update("Level1", &focus, false);
        realm.completeAll();
    }
    realm.streamIns.reserve(1024);
    const uint64_t before = heap.allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.update("Level1", &focus, false));
    if (heap.allocations != before)
        state.SkipWithError("update allocated");
}
BENCHMARK(BM_UpdateOver100Entries);

BENCHMARK_MAIN();
