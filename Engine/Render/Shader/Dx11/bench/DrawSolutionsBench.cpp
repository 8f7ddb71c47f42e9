// Drawing prepared draws on the immediate shader context over the stand-in device: time per
// draw and the device calls each draw makes (identical draws after the first skip their
// bindings; a changing world matrix re-uploads the function constants only).
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/Dx11/ShaderContext.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Platform/Graphics/StandInDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace km;

void BM_DrawSolutions(benchmark::State& state)
{
    DxDisplaySettings* settings = createDxDisplaySettings();
    settings->addRef();
    auto* renderer = new DxRenderer(g_defaultAllocator, settings);
    renderer->init(nullptr, 0);
    auto* system = new DxShaderSystem(g_defaultAllocator, nullptr, renderer);
    system->beginFrame();
    FrameAllocator* frame = system->getFrameAllocator();
    ShaderPermutationKey key;
    ShaderSolution solution;
    solution.key = &key;
    const uint32_t solutionRef = registerDrawObject(&solution);
    const uint32_t draws = uint32_t(state.range(0));
    const bool moving = state.range(1) != 0;
    DrawBlockBuilder builder;
    builder.reset(draws, frame);
    builder.beginBlock("bench");
    DrawDesc d;
    d.geometry.streamCount = 1;
    d.word1 = 2;
    d.word3 = 1;
    for (uint32_t i = 0; i < draws; ++i)
    {
        Mat4 m;
        m.setIdentity();
        m.m41 = moving ? float(i) : 0.0f;
        builder.pushState();
        builder.setWorldMatrix(m);
        builder.addDraw(d, i);
        builder.popState();
    }
    const BlockHeader* block = builder.finishBlock();
    const auto* entries = resolveDrawRefAs<BlockEntry>(*frame, block->entries);
    std::vector<uint32_t> records(draws);
    std::vector<uint32_t> solutions(draws, solutionRef);
    for (uint32_t i = 0; i < draws; ++i)
        records[i] = entries[i].record;
    ShaderContext context(g_defaultAllocator, false, ShaderRenderPath_Dx11, system->getSettings(),
                          frame);
    PassParameters pass;
    pass.defaultState = &system->getDefaultDrawState();
    void* p = nullptr;
    renderer->getDevice()->QueryInterface(Platform::IID_StandInDevice, &p);
    auto* device = static_cast<Platform::StandInDevice*>(p);
    uint64_t calls = 0;
    for (auto _ : state)
    {
        context.beginPass(&pass, 0);
        const std::vector<std::string> before =
            device->contextCallLog(renderer->getDeviceContext());
        context.drawSolutions(0, draws, records.data(), solutions.data(), 0);
        state.PauseTiming();
        calls += device->contextCallLog(renderer->getDeviceContext()).size() - before.size();
        state.ResumeTiming();
        context.finishPass();
    }
    state.counters["calls/draw"] =
        double(calls) / double(state.iterations()) / double(draws ? draws : 1);
    state.SetItemsProcessed(state.iterations() * draws);
    builder.release();
    unregisterDrawObject(solutionRef);
    system->endFrame();
    delete system;
    delete renderer;
    settings->release();
}
BENCHMARK(BM_DrawSolutions)->Args({256, 0})->Args({256, 1});

} // namespace

BENCHMARK_MAIN();
