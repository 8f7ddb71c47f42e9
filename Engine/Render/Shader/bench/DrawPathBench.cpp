// The draw path's hot steps beside public peers: recording draws (addDraw), the prepare stage
// over a list of draws (inline dispatch: filter, key, hash, lookup, sort) beside sorting the
// same keys with std::sort and boost's pdqsort, the permutation key hash beside XXH3_64bits,
// and the view constant compare (the kept copy) beside the Fletcher checksum it replaced.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/Checksum.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/DrawRefs.h"
#include "Engine/Render/Shader/DrawSort.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderDbWriter.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Platform/Graphics/Dxbc.h"

#include <benchmark/benchmark.h>
#include <boost/sort/pdqsort/pdqsort.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace km;

void BM_AddDraw(benchmark::State& state)
{
    FrameAllocator frame(g_defaultAllocator, 64u << 20, 16, "bench");
    DrawBlockBuilder builder;
    builder.reset(0, &frame);
    builder.beginBlock("bench");
    DrawDesc d;
    d.word1 = 100;
    d.word3 = 1;
    uint64_t key = 0;
    for (auto _ : state)
    {
        if (builder.entryCount() == builder.entryCapacity())
        {
            builder.finishBlock();
            frame.rewind();
            builder.reset(0, &frame);
            builder.beginBlock("bench");
        }
        builder.pushState();
        builder.addVectorParameter(1, {1, 2, 3, 4});
        builder.addDraw(d, key++);
        builder.popState();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddDraw);

// A system with one opaque shader whose solution matches every draw of the list.
struct PrepareFixture
{
    DxDisplaySettings* settings = nullptr;
    DxRenderer* renderer = nullptr;
    DxShaderSystem* system = nullptr;
    ShaderDatabase* database = nullptr;
    SurfaceShaderHandle* handle = nullptr;
    GeometryDeclarationObject* declaration = nullptr;

    PrepareFixture()
    {
        settings = createDxDisplaySettings();
        settings->addRef();
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
        system = new DxShaderSystem(g_defaultAllocator, nullptr, renderer);
        ShaderSystemSettings* bigger = createShaderSystemSettings();
        bigger->addRef();
        bigger->FrameMemoryBufferSize = 64u << 20;
        system->setSettings(bigger); // a clone, applied at the frame start
        bigger->release();
        GeometryDeclaration gd;
        gd.elementCount = 1;
        gd.stride = 12;
        declaration = system->getGeometryDeclaration(gd);
        declaration->addRef();
        ShaderDbBodyDesc b;
        b.renderPath = ShaderRenderPath_Dx11;
        qvstl::vector<uint8_t> program(64, 0);
        const uint32_t size = 64;
        std::memcpy(program.data(), &size, 4);
        for (uint32_t w : {8u, 16u, 24u, 32u, 40u})
        {
            const uint32_t at = 60;
            std::memcpy(program.data() + w, &at, 4);
        }
        b.programs.push_back(program);
        ShaderDbTable16Desc t16;
        t16.bytes.resize(2, 0);
        b.tables16.push_back(t16);
        b.tables32.push_back(qvstl::vector<uint32_t>{});
        Platform::DxbcShader vs;
        vs.stage = Platform::D3D11_SHVER_VERTEX_SHADER;
        vs.inputs.push_back({"POSITION", 0, 0});
        const std::vector<uint8_t> vsBytes = Platform::writeDxbc(vs);
        ShaderDbVertexPermutationDesc v;
        v.bytecode.assign(vsBytes.begin(), vsBytes.end());
        v.signature = v.bytecode;
        v.elements.push_back({0, Platform::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0});
        v.semanticNames.push_back(String("POSITION"));
        b.vertexPermutations.push_back(v);
        Platform::DxbcShader ps;
        ps.stage = Platform::D3D11_SHVER_PIXEL_SHADER;
        ps.hasInputSignature = false;
        const std::vector<uint8_t> psBytes = Platform::writeDxbc(ps);
        ShaderDbPixelPermutationDesc p;
        p.bytecode.assign(psBytes.begin(), psBytes.end());
        b.pixelPermutations.push_back(p);
        ShaderSolution s;
        s.words[10] = s.words[11] = kNoGeometryPermutation;
        b.solutions.push_back(s);
        ShaderPermutationKey key;
        key.shaderNameHash = hashStringNoCase("bench");
        key.geometryDeclarationHash = declaration->hash();
        key.geometrySpace = 1;
        b.keys.push_back(key);
        ShaderDbSurfaceShaderDesc shader;
        shader.nameHash = key.shaderNameHash;
        shader.solutionIndexes = qvstl::vector<uint16_t>{0};
        b.surfaceShaders.push_back(shader);
        GrowingMemoryOutBuffer out(1024);
        writeShaderDbBody(out, b);
        MemoryInBuffer in(out.data(), out.memoryBufferSize(), "bench");
        database = system->loadDatabase(g_defaultAllocator, "bench", in);
        handle = system->getSurfaceShader("bench");
        handle->addRef();
        system->beginFrame();
    }
    ~PrepareFixture()
    {
        system->endFrame();
        handle->release();
        declaration->release();
        if (database)
            database->release();
        delete system;
        delete renderer;
        settings->release();
    }
};

void BM_PrepareStage(benchmark::State& state)
{
    PrepareFixture f;
    const uint32_t draws = uint32_t(state.range(0));
    std::mt19937 random(7);
    for (auto _ : state)
    {
        state.PauseTiming();
        f.system->getFrameAllocator()->rewind();
        DrawBlockBuilder builder;
        builder.reset(draws, f.system->getFrameAllocator());
        builder.beginBlock("bench");
        builder.currentState().shader = f.handle->drawRef();
        builder.currentState().mask |= 1u << DrawStateBit_Material;
        DrawDesc d;
        d.geometry.declaration = f.declaration->drawRef();
        d.word1 = 1;
        d.word3 = 1;
        for (uint32_t i = 0; i < draws; ++i)
            builder.addDraw(d, uint64_t(random()) << 12);
        const BlockHeader* block = builder.finishBlock();
        DrawListDesc desc;
        desc.blockCount = 1;
        desc.blocks = &block;
        state.ResumeTiming();
        f.system->dispatch(&desc, 1, nullptr, false);
        benchmark::DoNotOptimize(f.system->getLastSortLists()[0].drawCount);
    }
    state.SetItemsProcessed(state.iterations() * draws);
}
BENCHMARK(BM_PrepareStage)->Arg(1024)->Arg(16384);

std::vector<uint64_t> randomKeys(uint32_t n)
{
    std::mt19937_64 random(11);
    std::vector<uint64_t> keys(n);
    for (uint64_t& k : keys)
        k = random();
    return keys;
}

void BM_StdSortKeys(benchmark::State& state)
{
    const std::vector<uint64_t> keys = randomKeys(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        std::vector<uint64_t> copy = keys;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortKeys)->Arg(1024)->Arg(16384);

void BM_PdqSortKeys(benchmark::State& state)
{
    const std::vector<uint64_t> keys = randomKeys(uint32_t(state.range(0)));
    for (auto _ : state)
    {
        std::vector<uint64_t> copy = keys;
        boost::sort::pdqsort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PdqSortKeys)->Arg(1024)->Arg(16384);

void BM_PermutationKeyHash(benchmark::State& state)
{
    ShaderPermutationKey key;
    key.shaderNameHash = 0x12345678;
    key.technique = 3;
    for (auto _ : state)
    {
        key.geometryDeclarationHash++;
        benchmark::DoNotOptimize(permutationKeyHash(key));
    }
}
BENCHMARK(BM_PermutationKeyHash);

void BM_Xxh3KeyHash(benchmark::State& state)
{
    ShaderPermutationKey key;
    key.shaderNameHash = 0x12345678;
    key.technique = 3;
    for (auto _ : state)
    {
        key.geometryDeclarationHash++;
        benchmark::DoNotOptimize(XXH3_64bits(&key, sizeof(key)));
    }
}
BENCHMARK(BM_Xxh3KeyHash);

void BM_ViewConstantsCompare(benchmark::State& state)
{
    Vec4 a[22];
    Vec4 b[22];
    for (int i = 0; i < 22; ++i)
        a[i] = b[i] = {float(i), 1, 2, 3};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::memcmp(a, b, sizeof(a)));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ViewConstantsCompare);

void BM_ViewConstantsChecksum(benchmark::State& state)
{
    Vec4 a[22];
    for (int i = 0; i < 22; ++i)
        a[i] = {float(i), 1, 2, 3};
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(fletcher32Words(sizeof(a), a));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ViewConstantsChecksum);

} // namespace

BENCHMARK_MAIN();
