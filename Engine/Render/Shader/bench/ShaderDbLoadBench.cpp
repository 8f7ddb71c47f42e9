// Loading a shader database body from memory (the checked parser, and the whole load with its
// input layouts on the stand-in device) beside a plain buffered read of the same bytes.
#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderDbWriter.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Platform/Graphics/Dxbc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

using namespace km;

// 256 program records, 512 vertex and pixel permutations, 4096 solutions, 512 shaders.
std::vector<uint8_t> makeBody()
{
    Platform::DxbcShader vs;
    vs.stage = Platform::D3D11_SHVER_VERTEX_SHADER;
    vs.inputs.push_back({"POSITION", 0, 0});
    vs.payload.assign(2048, 0x5A);
    const std::vector<uint8_t> vsBytes = Platform::writeDxbc(vs);

    ShaderDbBodyDesc b;
    b.renderPath = ShaderRenderPath_Dx11;
    for (uint32_t i = 0; i < 256; ++i)
    {
        qvstl::vector<uint8_t> record(512, 0);
        const uint32_t words[] = {512, 0, 60, 0, 64, 0, 60, 0, 60, 0, 368};
        std::memcpy(record.data(), words, sizeof(words));
        record[kProgramTextureBindingCountByte] = 2;
        b.programs.push_back(record);
    }
    ShaderDbTable16Desc t16;
    t16.bytes.resize(2);
    b.tables16.push_back(t16);
    b.tables32.push_back(qvstl::vector<uint32_t>{1});
    for (uint32_t i = 0; i < 512; ++i)
    {
        ShaderDbVertexPermutationDesc v;
        v.bytecode.assign(vsBytes.begin(), vsBytes.end());
        v.signature.assign(vsBytes.begin(), vsBytes.end());
        v.program = i % 256;
        v.elements.push_back({0, Platform::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0});
        v.semanticNames.push_back(String("POSITION"));
        b.vertexPermutations.push_back(v);
        ShaderDbPixelPermutationDesc p;
        p.bytecode.assign(1024, 0x33);
        p.program = i % 256;
        b.pixelPermutations.push_back(p);
    }
    for (uint32_t i = 0; i < 4096; ++i)
    {
        ShaderSolution s;
        s.words[6] = i % 512;
        s.words[8] = i % 512;
        s.words[10] = s.words[11] = kNoGeometryPermutation;
        s.words[12] = i % 256;
        s.words[14] = (i + 1) % 256;
        b.solutions.push_back(s);
        ShaderPermutationKey key;
        key.shaderNameHash = i / 8;
        key.technique = uint8_t(i % 8);
        b.keys.push_back(key);
    }
    for (uint32_t i = 0; i < 512; ++i)
    {
        ShaderDbSurfaceShaderDesc s;
        s.nameHash = i;
        ShaderDbParameterDesc value;
        value.name = String("someParameter");
        s.values.push_back(value);
        for (uint16_t k = 0; k < 8; ++k)
            s.solutionIndexes.push_back(uint16_t(i * 8 + k));
        b.surfaceShaders.push_back(s);
    }
    GrowingMemoryOutBuffer out(1 << 20);
    writeShaderDbBody(out, b);
    return std::vector<uint8_t>(out.data(), out.data() + out.memoryBufferSize());
}

const std::vector<uint8_t>& body()
{
    static const std::vector<uint8_t> s_body = makeBody();
    return s_body;
}

void BM_ParseBody(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = body();
    for (auto _ : state)
    {
        MemoryInBuffer in(bytes.data(), bytes.size(), "bench");
        BinaryStreamReader reader(&in);
        ShaderDbContent content;
        ShaderDbError error;
        benchmark::DoNotOptimize(readShaderDbBody(reader, ShaderRenderPath_Dx11, content, error));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ParseBody)->Unit(benchmark::kMillisecond);

void BM_LoadDatabase(benchmark::State& state)
{
    DxDisplaySettings* settings = createDxDisplaySettings();
    settings->addRef();
    DxRenderer* renderer = new DxRenderer(g_defaultAllocator, settings);
    renderer->init(nullptr, 0);
    DxShaderSystem* system = new DxShaderSystem(g_defaultAllocator, nullptr, renderer);
    const std::vector<uint8_t>& bytes = body();
    for (auto _ : state)
    {
        MemoryInBuffer in(bytes.data(), bytes.size(), "bench");
        ShaderDatabase* database = system->loadDatabase(g_defaultAllocator, "Bench/ShaderDb", in);
        benchmark::DoNotOptimize(database);
        if (database)
            database->release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    delete system;
    delete renderer;
    settings->release();
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// The peer: the same bytes read through the same stream in 64 KB blocks into one buffer.
void BM_PlainBufferedRead(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = body();
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state)
    {
        MemoryInBuffer in(bytes.data(), bytes.size(), "bench");
        uint64_t at = 0;
        while (at < bytes.size())
        {
            const uint64_t n = std::min<uint64_t>(65536, bytes.size() - at);
            in.read(target.data() + at, n);
            at += n;
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainBufferedRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
