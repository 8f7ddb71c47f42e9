#include "Engine/Render/Shader/ShaderCreation.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Jobs/ParallelForJob.h"
#include "Engine/Core/Thread/Sync.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderSystem.h"

namespace km
{

namespace
{

CriticalSection& createShaderLock()
{
    static CriticalSection* s_lock = new CriticalSection("DxShaderDispatch/CreateShader");
    return *s_lock;
}

Platform::ID3D11DeviceChild* createObject(Platform::ID3D11Device* device, uint32_t kind,
                                          const ShaderPermutation& p, const char* failureText)
{
    switch (kind)
    {
    case ShaderPermutationKind_Pixel:
    {
        Platform::ID3D11PixelShader* shader = nullptr;
        checkDxResult(device->CreatePixelShader(p.data.data(), p.data.size(), nullptr, &shader),
                      failureText);
        return shader;
    }
    case ShaderPermutationKind_Vertex:
    {
        Platform::ID3D11VertexShader* shader = nullptr;
        checkDxResult(device->CreateVertexShader(p.data.data(), p.data.size(), nullptr, &shader),
                      failureText);
        return shader;
    }
    default:
    {
        Platform::ID3D11GeometryShader* shader = nullptr;
        checkDxResult(device->CreateGeometryShader(p.data.data(), p.data.size(), nullptr, &shader),
                      failureText);
        return shader;
    }
    }
}

// The lazy path: checked again under the lock, published with release order.
void createIfMissing(Platform::ID3D11Device* device, uint32_t kind, ShaderPermutation* p,
                     const char* failureText)
{
    if (!p || p->shader.load(std::memory_order_acquire))
        return;
    p->shader.store(createObject(device, kind, *p, failureText), std::memory_order_release);
}

void runGroup(ParallelForJob& group, const char* name, ParallelForJob::Callback callback,
              qvstl::vector<ShaderPermutation*>& permutations)
{
    group.start(name, callback, uint32_t(permutations.size()), permutations.data(),
                uint32_t(sizeof(ShaderPermutation*)), 4);
}

} // namespace

void createPermutationShader(uint32_t kind, ShaderPermutation& permutation, const char* failureText)
{
    DxRenderer* renderer = g_dxRenderer;
    if (!renderer)
        return;
    if (Platform::ID3D11DeviceChild* old = permutation.shader.exchange(nullptr))
        old->Release();
    permutation.shader.store(createObject(renderer->getDevice(), kind, permutation, failureText),
                             std::memory_order_release);
}

void createPixelShaderJob(void* element)
{
    createPermutationShader(ShaderPermutationKind_Pixel,
                            **static_cast<ShaderPermutation**>(element),
                            "g_dxRenderer->getDevice()->CreatePixelShader(permutation->data, "
                            "permutation->dataSize, 0, &permutation->shader.assignGet())");
}

void createVertexShaderJob(void* element)
{
    createPermutationShader(ShaderPermutationKind_Vertex,
                            **static_cast<ShaderPermutation**>(element),
                            "g_dxRenderer->getDevice()->CreateVertexShader(permutation->data, "
                            "permutation->dataSize, 0, &permutation->shader.assignGet())");
}

void createGeometryShaderJob(void* element)
{
    createPermutationShader(ShaderPermutationKind_Geometry,
                            **static_cast<ShaderPermutation**>(element),
                            "g_dxRenderer->getDevice()->CreateGeometryShader(permutation->data, "
                            "permutation->dataSize, 0, &permutation->shader.assignGet())");
}

void createDatabaseShaders(ShaderDatabase& database, const ShaderSystemSettings& settings)
{
    if (settings.DxDelayedShaderLoadingEnable || !g_dxRenderer)
        return;
    ShaderDbContent& c = const_cast<ShaderDbContent&>(database.content());
    if (settings.DxParallelShaderLoadingEnable)
    {
        ParallelForJob groups[3];
        runGroup(groups[0], "shaderCreatePs", &createPixelShaderJob, c.pixelPermutations);
        runGroup(groups[1], "shaderCreateVs", &createVertexShaderJob, c.vertexPermutations);
        runGroup(groups[2], "shaderCreateGs", &createGeometryShaderJob, c.geometryPermutations);
        for (ParallelForJob& group : groups)
            waitForJob(group.completion, 63);
        return;
    }
    for (ShaderPermutation* p : c.pixelPermutations)
        createPermutationShader(ShaderPermutationKind_Pixel, *p,
                                "device->CreatePixelShader(permutation.data, "
                                "permutation.dataSize, 0, &permutation.shader.assignGet())");
    for (ShaderPermutation* p : c.vertexPermutations)
        createPermutationShader(ShaderPermutationKind_Vertex, *p,
                                "device->CreateVertexShader(permutation.data, "
                                "permutation.dataSize, 0, &permutation.shader.assignGet())");
    for (ShaderPermutation* p : c.geometryPermutations)
        createPermutationShader(ShaderPermutationKind_Geometry, *p,
                                "device->CreateGeometryShader(permutation.data, "
                                "permutation.dataSize, 0, &permutation.shader.assignGet())");
}

void createSolutionShaders(uint32_t count, const ShaderSolution* const* solutions,
                           const ShaderSystemSettings& settings)
{
    DxRenderer* renderer = g_dxRenderer;
    if (!settings.DxDelayedShaderLoadingEnable || !renderer || !solutions)
        return;
    // Most frames find every shader made: no lock then.
    bool missing = false;
    for (uint32_t i = 0; i < count && !missing; ++i)
    {
        const ShaderSolution* s = solutions[i];
        if (!s)
            continue;
        missing =
            (s->vertexPermutation &&
             !s->vertexPermutation->shader.load(std::memory_order_acquire)) ||
            (s->pixelPermutation && !s->pixelPermutation->shader.load(std::memory_order_acquire)) ||
            (s->geometryPermutation &&
             !s->geometryPermutation->shader.load(std::memory_order_acquire));
    }
    if (!missing)
        return;
    ScopedLock guard(createShaderLock());
    Platform::ID3D11Device* device = renderer->getDevice();
    for (uint32_t i = 0; i < count; ++i)
    {
        const ShaderSolution* s = solutions[i];
        if (!s)
            continue;
        createIfMissing(device, ShaderPermutationKind_Vertex, s->vertexPermutation,
                        "g_dxRenderer->getDevice()->CreateVertexShader( "
                        "solution->vertexPermutation->data, "
                        "solution->vertexPermutation->dataSize, 0, "
                        "&solution->vertexPermutation->shader.assignGet())");
        createIfMissing(device, ShaderPermutationKind_Pixel, s->pixelPermutation,
                        "g_dxRenderer->getDevice()->CreatePixelShader( "
                        "solution->pixelPermutation->data, solution->pixelPermutation->dataSize, "
                        "0, &solution->pixelPermutation->shader.assignGet())");
        createIfMissing(device, ShaderPermutationKind_Geometry, s->geometryPermutation,
                        "g_dxRenderer->getDevice()->CreateGeometryShader( "
                        "solution->geometryPermutation->data, "
                        "solution->geometryPermutation->dataSize, 0, "
                        "&solution->geometryPermutation->shader.assignGet())");
    }
}

void createDatabaseSamplerStates(ShaderDatabase& database)
{
    DxRenderer* renderer = g_dxRenderer;
    if (!renderer || !database.isReady())
        return;
    renderer->lockThreadOwnership();
    ShaderDbContent& c = const_cast<ShaderDbContent&>(database.content());
    for (ShaderProgramRecord* record : c.programs)
        createProgramSamplerStates(*record, renderer->getDevice());
    renderer->unlockThreadOwnership();
}

} // namespace km
