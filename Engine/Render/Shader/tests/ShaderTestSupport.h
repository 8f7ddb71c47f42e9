// Shared fixtures of the shader tests: a renderer over the stand-in device (no window), a
// shader system, captured log lines, a recording texture manager and small database bodies
// built with the writer.
#pragma once

#include "Engine/Core/IO/BinaryStreams.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Render/Dx11/DxDisplaySettings.h"
#include "Engine/Render/Dx11/DxRenderer.h"
#include "Engine/Render/Shader/ShaderDatabase.h"
#include "Engine/Render/Shader/ShaderDbWriter.h"
#include "Engine/Render/Shader/ShaderSystem.h"
#include "Engine/Render/Texture/TextureManager.h"
#include "Platform/Graphics/Dxbc.h"
#include "Platform/Graphics/StandInDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace km::test
{

inline Platform::StandInDevice* standIn(Platform::ID3D11Device* device)
{
    void* p = nullptr;
    device->QueryInterface(Platform::IID_StandInDevice, &p);
    return static_cast<Platform::StandInDevice*>(p);
}

struct LogCapture
{
    LogCapture() { setShaderLogSink(&record, this); }
    ~LogCapture() { setShaderLogSink(nullptr, nullptr); }
    std::vector<std::string> lines;

private:
    static void record(void* user, const char* line)
    {
        static_cast<LogCapture*>(user)->lines.push_back(line);
    }
};

// Records each registration with the database's ready flag at the time of the call.
class RecordingTextureManager final : public TextureManager
{
public:
    struct Registration
    {
        const void* database;
        uint32_t entryCount;
        uint32_t valueCount;
        bool readyAtCall;
        std::vector<std::string> valueNames;
    };
    void registerTextureBindings(const void* database, const TextureBindingEntry* entries,
                                 uint32_t entryCount, const TextureValueParameter* values,
                                 uint32_t valueCount) override
    {
        Registration r{database,
                       entryCount,
                       valueCount,
                       static_cast<const ShaderDatabase*>(database)->isReady(),
                       {}};
        for (uint32_t i = 0; i < valueCount; ++i)
            r.valueNames.push_back(values[i].name);
        for (uint32_t i = 0; i < entryCount; ++i)
            firstSlotOffsets.push_back(entries[i].second - entries[i].first);
        registrations.push_back(r);
    }
    void unregisterTextureBindings(const void* database) override
    {
        unregistered.push_back(database);
    }
    void startup() override {}
    void shutdown() override {}
    void frame() override {}
    void updateDelayedRelease(float) override {}

    std::vector<Registration> registrations;
    std::vector<const void*> unregistered;
    std::vector<ptrdiff_t> firstSlotOffsets;
};

// A vertex shader container reading POSITION (or nothing with noInputs) and its bytes.
inline std::vector<uint8_t> vertexShaderBytes(bool noInputs = false)
{
    Platform::DxbcShader shader;
    shader.stage = Platform::D3D11_SHVER_VERTEX_SHADER;
    if (noInputs)
        shader.inputs.push_back({"SV_VertexID", 0, 6});
    else
        shader.inputs.push_back({"POSITION", 0, 0});
    return Platform::writeDxbc(shader);
}

inline std::vector<uint8_t> shaderBytes(uint32_t stage)
{
    Platform::DxbcShader shader;
    shader.stage = stage;
    shader.hasInputSignature = false;
    return Platform::writeDxbc(shader);
}

inline qvstl::vector<uint8_t> toQv(const std::vector<uint8_t>& bytes)
{
    return qvstl::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A program record of `size` bytes: texture bindings at 64, samplers after them.
inline qvstl::vector<uint8_t> programRecord(uint8_t bindings, uint8_t samplers)
{
    const uint32_t bindingsAt = 64;
    const uint32_t samplersAt = bindingsAt + bindings * kTextureBindingEntrySize;
    const uint32_t size = samplersAt + samplers * kSamplerEntrySize;
    qvstl::vector<uint8_t> r(size, 0);
    auto put = [&](uint32_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
    put(0, size);
    put(8, 60);
    put(16, bindingsAt);
    put(24, 60);
    put(32, 60);
    put(40, samplersAt);
    r[kProgramTextureBindingCountByte] = bindings;
    r[kProgramSamplerCountByte] = samplers;
    for (uint32_t s = 0; s < samplers; ++s)
    {
        Platform::D3D11_SAMPLER_DESC desc = {};
        desc.Filter = 0x15;
        desc.AddressU = desc.AddressV = desc.AddressW = 1;
        desc.MaxAnisotropy = 1;
        desc.ComparisonFunc = 1;
        desc.MaxLOD = 1000.0f;
        std::memcpy(r.data() + samplersAt + s * kSamplerEntrySize + kSamplerDescOffset, &desc,
                    sizeof(desc));
    }
    return r;
}

inline ShaderPermutationKey keyFor(uint32_t shaderHash, uint8_t renderMode)
{
    ShaderPermutationKey key;
    key.shaderNameHash = shaderHash;
    key.renderMode = renderMode;
    key.technique = 3;
    return key;
}

// A valid body: two program records, one table of each kind, two vertex permutations (the
// second with no elements), one pixel and one geometry permutation, two solutions (the first
// without, the second with geometry permutation 0), one declaration and the surface shader
// `shaderName` with one value and one texture parameter using both solutions.
inline ShaderDbBodyDesc sampleBody(uint32_t path, const char* shaderName = "Mat/Car")
{
    ShaderDbBodyDesc b;
    b.renderPath = path;
    b.headerWord = 0x1234;
    b.programs.push_back(programRecord(2, 1));
    b.programs.push_back(programRecord(1, 2));
    ShaderDbTable16Desc t16;
    t16.count = 1;
    t16.bytes.resize(10, 7);
    b.tables16.push_back(t16);
    b.tables32.push_back(qvstl::vector<uint32_t>{1, 2, 3});

    ShaderDbVertexPermutationDesc v;
    v.guid.data1 = 1;
    v.bytecode = toQv(vertexShaderBytes());
    v.signature = toQv(vertexShaderBytes());
    v.elements.push_back({0, Platform::DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0});
    v.semanticNames.push_back(String("POSITION"));
    v.word = 11;
    b.vertexPermutations.push_back(v);
    ShaderDbVertexPermutationDesc empty;
    empty.guid.data1 = 2;
    empty.bytecode = toQv(vertexShaderBytes(true));
    empty.signature = toQv(vertexShaderBytes(true));
    empty.program = 1;
    b.vertexPermutations.push_back(empty);

    ShaderDbPixelPermutationDesc p;
    p.guid.data1 = 3;
    p.bytecode = toQv(shaderBytes(Platform::D3D11_SHVER_PIXEL_SHADER));
    p.program = 1;
    b.pixelPermutations.push_back(p);
    ShaderDbGeometryPermutationDesc g;
    g.guid.data1 = 4;
    g.bytecode = toQv(shaderBytes(Platform::D3D11_SHVER_GEOMETRY_SHADER));
    b.geometryPermutations.push_back(g);

    const uint32_t hash = hashStringNoCase(shaderName);
    for (uint32_t i = 0; i < 2; ++i)
    {
        ShaderSolution s;
        for (uint32_t w = 0; w < 16; ++w)
            s.words[w] = 0xA0 + w;        // carried words keep these
        s.words[0] = s.words[1] = 0xDEAD; // recomputed from the key
        s.words[6] = i;                   // vertex permutation
        s.words[8] = 0;                   // pixel permutation
        s.words[10] = i == 0 ? kNoGeometryPermutation : 0;
        s.words[11] = kNoGeometryPermutation;
        s.words[12] = 0;
        s.words[14] = 1;
        b.solutions.push_back(s);
        b.keys.push_back(keyFor(hash, uint8_t(i)));
    }
    ShaderDbGeometryDeclarationDesc d;
    d.declaration.elementCount = 1;
    d.declaration.stride = 12;
    d.hash = geometryDeclarationHash(d.declaration);
    b.geometryDeclarations.push_back(d);

    ShaderDbSurfaceShaderDesc s;
    s.nameHash = hash;
    s.type = SurfaceShaderType_Transparent;
    s.flags = 3;
    s.switchCount = 2;
    s.defaultSwitchBits = 1;
    s.switchIds[0] = 77;
    s.switchIds[1] = 78;
    ShaderDbParameterDesc value;
    value.name = String("dirtColor");
    value.words[0] = 5;
    s.values.push_back(value);
    ShaderDbParameterDesc texture;
    texture.name = String("DiffuseTexture");
    texture.slot = 9;
    s.textures.push_back(texture);
    s.solutionIndexes = qvstl::vector<uint16_t>{0, 1};
    b.surfaceShaders.push_back(s);
    return b;
}

inline std::vector<uint8_t> bodyBytes(const ShaderDbBodyDesc& body)
{
    GrowingMemoryOutBuffer out(1024);
    EXPECT_TRUE(writeShaderDbBody(out, body));
    return std::vector<uint8_t>(out.data(), out.data() + out.memoryBufferSize());
}

inline std::vector<uint8_t> fileBytes(const std::vector<ShaderDbBodyDesc>& bodies)
{
    GrowingMemoryOutBuffer out(1024);
    EXPECT_TRUE(writeShaderDb(out, bodies.data(), uint32_t(bodies.size())));
    return std::vector<uint8_t>(out.data(), out.data() + out.memoryBufferSize());
}

class ShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Platform::setStandInConfig(config());
        settings = createDxDisplaySettings();
        settings->addRef();
        renderer = new DxRenderer(g_defaultAllocator, settings);
        renderer->init(nullptr, 0);
        g_textureManager = &textures;
        system = new DxShaderSystem(g_defaultAllocator, nullptr, renderer);
    }
    void TearDown() override
    {
        delete system;
        g_textureManager = nullptr;
        delete renderer;
        settings->release();
        Platform::setStandInConfig(Platform::StandInConfig());
    }
    virtual Platform::StandInConfig config() { return Platform::StandInConfig(); }

    Platform::StandInDevice& device() { return *standIn(renderer->getDevice()); }

    DxShaderDatabase* loadBody(const std::vector<uint8_t>& bytes,
                               const char* name = "Level/ShaderDb")
    {
        MemoryInBuffer in(bytes.data(), bytes.size(), name);
        DxShaderDatabase* database =
            static_cast<DxShaderDatabase*>(system->createDatabase(g_defaultAllocator, name));
        database->addRef();
        loaded = database->load(in, 0);
        return database;
    }

    DxDisplaySettings* settings = nullptr;
    DxRenderer* renderer = nullptr;
    DxShaderSystem* system = nullptr;
    RecordingTextureManager textures;
    LogCapture log;
    bool loaded = false;
};

} // namespace km::test
