// Debug lines recorded through the command buffer (staging, batch blocks in 64 KB pages),
// beside appending the same two vertices to a plain std::vector.
#include "Engine/Core/DebugRender/DebugRenderBuffer.h"

#include "Engine/Core/Math/MathTypes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

// Hands out one reused page, so the benchmark measures recording only.
class ReusingConsumer final : public km::DebugRenderConsumer
{
public:
    ReusingConsumer() : m_page(static_cast<uint8_t*>(std::aligned_alloc(16, kSize))) {}
    ~ReusingConsumer() override { std::free(m_page); }
    bool allocatePage(uint32_t size, int32_t* id, uint8_t** base) override
    {
        if (size > kSize)
            return false;
        *id = 1;
        *base = m_page;
        return true;
    }
    void submitPage(int32_t, uint32_t) override {}
    void submitFrame(uint32_t, uint32_t, uint32_t, const int32_t*) override {}
    void getFrameWords(uint32_t* a, uint32_t* b) override { *a = *b = 0; }

private:
    static constexpr uint32_t kSize = 1u << 20;
    uint8_t* m_page;
};

void BM_CommandBufferLines(benchmark::State& state)
{
    ReusingConsumer consumer;
    km::DebugRenderBuffer buffer(&consumer);
    const km::Vec3 a{0, 0, 0, 0}, b{1, 2, 3, 0};
    int64_t lines = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
            buffer.drawLine(a, b, 0xFFFFFFFFu);
        buffer.flushFrame();
        lines += 1000;
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_CommandBufferLines);

void BM_VectorAppendLines(benchmark::State& state)
{
    std::vector<km::DebugVertex> vertices;
    vertices.reserve(2048);
    int64_t lines = 0;
    for (auto _ : state)
    {
        vertices.clear();
        for (int i = 0; i < 1000; ++i)
        {
            km::DebugVertex v;
            v.x = 0;
            v.colour = 0xFFFFFFFFu;
            vertices.push_back(v);
            v.x = 1;
            v.y = 2;
            v.z = 3;
            vertices.push_back(v);
        }
        benchmark::DoNotOptimize(vertices.data());
        lines += 1000;
    }
    state.SetItemsProcessed(lines);
}
BENCHMARK(BM_VectorAppendLines);

} // namespace

BENCHMARK_MAIN();
