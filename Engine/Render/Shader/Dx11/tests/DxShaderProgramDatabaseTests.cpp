#include "Engine/Render/Shader/tests/ShaderTestSupport.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Render/Formats/RenderFormats.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDatabase.h"
#include "Engine/Render/Shader/Dx11/DxShaderProgramDbWriter.h"

#include "Platform/System/SystemServices.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace km::test
{
namespace
{

using Platform::DxbcBinding;
using Platform::DxbcShader;

// A program of the stage whose RDEF binds the given resources and "$Globals" variables.
std::vector<uint8_t> programBytes(uint32_t stage, std::vector<DxbcBinding> bindings = {},
                                  std::vector<Platform::DxbcVariable> globals = {},
                                  uint32_t texcoords = 0)
{
    DxbcShader shader;
    shader.stage = stage;
    shader.bindings = std::move(bindings);
    if (!globals.empty())
    {
        Platform::DxbcConstantBuffer cb;
        cb.name = "$Globals";
        cb.size = 256;
        cb.variables = std::move(globals);
        shader.constantBuffers.push_back(cb);
        shader.bindings.push_back({"$Globals", Platform::D3D_SIT_CBUFFER});
    }
    shader.hasInputSignature = stage == Platform::D3D11_SHVER_VERTEX_SHADER;
    for (uint32_t i = 0; i < texcoords; ++i)
        shader.inputs.push_back({"TEXCOORD", i, 0, Platform::D3D_REGISTER_COMPONENT_FLOAT32, i});
    return Platform::writeDxbc(shader);
}

GeometryDeclaration twoElementDeclaration()
{
    GeometryDeclaration d;
    d.elementCount = 2;
    d.stride = 20;
    d.elements[0] = makeGeometryElement(0, VertexElementFormat_Float3, 0, 0);
    d.elements[1] = makeGeometryElement(5, VertexElementFormat_Float2, 0, 1);
    d.words[0] = 1u << 1; // stream 1 per instance
    return d;
}

DxProgramDesc program(std::vector<uint8_t> bytes, GeometryDeclaration d = {})
{
    DxProgramDesc p;
    p.bytecode = toQv(bytes);
    p.declaration = d;
    return p;
}

// Slot 3: vertex keys 10, 20 (programs 0, 1); pixel keys 5, 9, 12 (programs 0, 1, 2); hull,
// domain and compute key 7 (program 0 each). One geometry program is stored and dropped.
DxShaderProgramSectionDesc sampleSection(uint32_t path = ShaderRenderPath_Dx11)
{
    DxShaderProgramSectionDesc s;
    s.renderPath = path;
    for (int i = 0; i < 2; ++i)
        s.programs[DxProgramKind_Vertex].push_back(program(
            programBytes(Platform::D3D11_SHVER_VERTEX_SHADER, {}, {}, 2), twoElementDeclaration()));
    for (int i = 0; i < 3; ++i)
        s.programs[DxProgramKind_Pixel].push_back(
            program(programBytes(Platform::D3D11_SHVER_PIXEL_SHADER)));
    s.programs[DxProgramKind_Geometry].push_back(
        program(programBytes(Platform::D3D11_SHVER_GEOMETRY_SHADER)));
    s.programs[DxProgramKind_Hull].push_back(
        program(programBytes(Platform::D3D11_SHVER_HULL_SHADER)));
    s.programs[DxProgramKind_Domain].push_back(
        program(programBytes(Platform::D3D11_SHVER_DOMAIN_SHADER)));
    s.programs[DxProgramKind_Compute].push_back(
        program(programBytes(Platform::D3D11_SHVER_COMPUTE_SHADER)));
    DxProgramSlot& slot = s.slots[3];
    const auto add = [&](DxSlotKind kind, std::vector<std::pair<uint32_t, uint32_t>> keys)
    {
        slot.starts[kind] = uint16_t(s.keys.size());
        slot.counts[kind] = uint16_t(keys.size());
        for (auto [key, index] : keys)
            s.keys.push_back({key, index});
    };
    add(DxSlotKind_Vertex, {{10, 0}, {20, 1}});
    add(DxSlotKind_Pixel, {{5, 0}, {9, 1}, {12, 2}});
    add(DxSlotKind_Hull, {{7, 0}});
    add(DxSlotKind_Domain, {{7, 0}});
    add(DxSlotKind_Fifth, {{1, 99}}); // counted only: never checked against programs
    add(DxSlotKind_Compute, {{7, 0}});
    return s;
}

std::vector<uint8_t> databaseBytes(const std::vector<DxShaderProgramSectionDesc>& sections)
{
    GrowingMemoryOutBuffer out(1024);
    EXPECT_TRUE(writeShaderProgramDatabase(out, sections.data(), uint32_t(sections.size())));
    return std::vector<uint8_t>(out.data(), out.data() + out.memoryBufferSize());
}

class ProgramDbTest : public ShaderTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(g_dxShaderProgramDatabase, nullptr);
        ShaderTest::TearDown();
    }
    DxShaderProgramDatabase* load(const std::vector<uint8_t>& bytes)
    {
        MemoryInBuffer in(bytes.data(), bytes.size(), "programs");
        return handler.create(g_defaultAllocator, in);
    }
    uint64_t live(const char* kind)
    {
        uint64_t n = 0;
        for (const auto& r : device().liveObjects())
            n += r.kind == kind;
        return n;
    }
    // What the databases made is gone again (the renderer's own objects stay).
    void expectNoProgramObjects()
    {
        for (const char* kind : {"VertexShader", "PixelShader", "HullShader", "DomainShader",
                                 "ComputeShader", "GeometryShader", "InputLayout"})
            EXPECT_EQ(live(kind), 0u) << kind;
    }
    DxShaderProgramDatabaseHandler handler;
};

TEST_F(ProgramDbTest, LoadsOnlyTheSectionOfTheRenderPath)
{
    DxShaderProgramSectionDesc dx10 = sampleSection(ShaderRenderPath_Dx10);
    dx10.programs[DxProgramKind_Pixel].resize(1);
    DxShaderProgramDatabase* db = load(databaseBytes({dx10, sampleSection()}));
    EXPECT_EQ(g_dxShaderProgramDatabase, db);
    EXPECT_EQ(db->getRenderPath(), uint32_t(ShaderRenderPath_Dx11));
    EXPECT_EQ(db->programCount(DxProgramKind_Pixel), 3u);
    EXPECT_EQ(db->programCount(DxProgramKind_Vertex), 2u);
    EXPECT_EQ(db->programCount(DxProgramKind_Geometry), 0u); // read and dropped
    EXPECT_EQ(db->programCount(DxProgramKind_Hull), 1u);
    EXPECT_EQ(db->programCount(DxProgramKind_Domain), 1u);
    EXPECT_EQ(db->programCount(DxProgramKind_Compute), 1u);
    EXPECT_EQ(live("VertexShader"), 2u);
    EXPECT_EQ(live("PixelShader"), 3u);
    EXPECT_EQ(live("HullShader"), 1u);
    EXPECT_EQ(live("DomainShader"), 1u);
    EXPECT_EQ(live("ComputeShader"), 1u);
    EXPECT_EQ(live("GeometryShader"), 0u);
    EXPECT_EQ(live("InputLayout"), 2u); // one per vertex program
    EXPECT_EQ(db->program(DxProgramKind_Vertex, 1)->m_declaration.stride, 20);
    db->release();
    expectNoProgramObjects();
}

TEST_F(ProgramDbTest, NoSectionForThePathGivesAnEmptyDatabaseSilently)
{
    DxShaderProgramDatabase* db = load(databaseBytes({sampleSection(ShaderRenderPath_Gl)}));
    EXPECT_TRUE(log.lines.empty());
    for (uint32_t k = 0; k < DxProgramKindCount; ++k)
        EXPECT_EQ(db->programCount(DxProgramKind(k)), 0u);
    const uint32_t keys[2] = {5, 10};
    EXPECT_EQ(db->getProgram(3, keys).pixel, nullptr);
    EXPECT_EQ(db->getComputeProgram(3, 7), nullptr);
    db->release();
}

struct LookupCase
{
    uint32_t key;
    int32_t pixel; // expected program index, -1 for none
};

TEST_F(ProgramDbTest, LookupStopsAtTheFirstKeyNotBelowTheWantedOne)
{
    DxShaderProgramDatabase* db = load(databaseBytes({sampleSection()}));
    const LookupCase cases[] = {{5, 0}, {9, 1}, {12, 2}, {3, -1}, {10, -1}, {13, -1}};
    for (const LookupCase& c : cases)
    {
        const uint32_t keys[2] = {c.key, 20};
        const DxProgramSelection s = db->getProgram(3, keys);
        EXPECT_EQ(s.pixel, c.pixel < 0 ? nullptr : db->program(DxProgramKind_Pixel, c.pixel))
            << c.key;
        EXPECT_EQ(s.vertex, db->program(DxProgramKind_Vertex, 1));
        EXPECT_EQ(s.geometry, nullptr);
    }
    EXPECT_EQ(db->getHullProgram(3, 7), db->program(DxProgramKind_Hull, 0));
    EXPECT_EQ(db->getDomainProgram(3, 7), db->program(DxProgramKind_Domain, 0));
    EXPECT_EQ(db->getComputeProgram(3, 7), db->program(DxProgramKind_Compute, 0));
    EXPECT_EQ(db->getComputeProgram(2, 7), nullptr); // empty slot
    // Slot indexes past the table find nothing.
    EXPECT_EQ(db->getComputeProgram(kDxProgramSlotCount, 7), nullptr);
    EXPECT_EQ(db->getHullProgram(0xFFFFFFFFu, 7), nullptr);
    db->release();
}

TEST_F(ProgramDbTest, RangesPastTheKeyVectorOrProgramsAreRefusedAtLoad)
{
    struct Case
    {
        const char* what;
        void (*spoil)(DxShaderProgramSectionDesc&);
    };
    const Case cases[] = {
        {"slot key range passes the key vector",
         [](DxShaderProgramSectionDesc& s) { s.slots[100].counts[DxSlotKind_Pixel] = 1000; }},
        {"slot key range passes the key vector",
         [](DxShaderProgramSectionDesc& s) { s.slots[224].starts[DxSlotKind_Fifth] = 30; }},
        {"key names a program past its kind",
         [](DxShaderProgramSectionDesc& s) { s.keys[2].program = 3; }},
    };
    for (const Case& c : cases)
    {
        log.lines.clear();
        DxShaderProgramSectionDesc s = sampleSection();
        c.spoil(s);
        DxShaderProgramDatabase* db = load(databaseBytes({s}));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], std::string("DxShaderProgramDatabase refused: ") + c.what);
        EXPECT_EQ(db->programCount(DxProgramKind_Pixel), 0u);
        EXPECT_EQ(db->content().keys.size(), 0u);
        db->release();
    }
    expectNoProgramObjects();
}

TEST_F(ProgramDbTest, TruncatedSectionsAreRefused)
{
    const std::vector<uint8_t> whole = databaseBytes({sampleSection()});
    // Every cut inside the section body (the section size is rewritten to match).
    for (size_t cut = 12; cut < whole.size(); cut += 97)
    {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
        const uint32_t size = uint32_t(cut - 12);
        std::memcpy(bytes.data() + 8, &size, 4);
        log.lines.clear();
        DxShaderProgramDatabase* db = load(bytes);
        EXPECT_EQ(log.lines.size(), 1u) << cut;
        EXPECT_EQ(db->content().slots.size(), 0u);
        db->release();
    }
    expectNoProgramObjects();
}

TEST_F(ProgramDbTest, ReflectionSharesTextureAndSamplerEntriesAndGlobalsWin)
{
    DxShaderProgramSectionDesc s = sampleSection();
    std::vector<DxbcBinding> bindings = {
        {"DiffuseTexture", Platform::D3D_SIT_TEXTURE, 0, 4, 0, 3},
        {"DiffuseTexture", Platform::D3D_SIT_SAMPLER, 0, 0, 0, 6},
        {"NormalTexture", Platform::D3D_SIT_TEXTURE, 0, 4, 0, 5},
        {"LonelySampler", Platform::D3D_SIT_SAMPLER, 0, 0, 0, 2},
        {"fogParams", Platform::D3D_SIT_TEXTURE, 0, 4, 0, 9},
    };
    std::vector<Platform::DxbcVariable> globals = {{"fogParams", 48, 16}, {"tint", 64, 12}};
    s.programs[DxProgramKind_Pixel][0] =
        program(programBytes(Platform::D3D11_SHVER_PIXEL_SHADER, bindings, globals));
    DxShaderProgramDatabase* db = load(databaseBytes({s}));
    const DxShaderProgram* p = db->program(DxProgramKind_Pixel, 0);
    ASSERT_NE(p, nullptr);
    struct Expect
    {
        const char* name;
        int32_t first;
        int32_t second;
    };
    const Expect expects[] = {{"DiffuseTexture", 6, 3}, {"diffusetexture", 6, 3},
                              {"NormalTexture", 5, 5},  {"fogParams", 48, 16},
                              {"tint", 64, 12},         {"LonelySampler", -1, -1}};
    for (const Expect& e : expects)
    {
        const DxReflectionEntry* entry = p->find(hashStringNoCase(e.name));
        if (e.first < 0)
        {
            EXPECT_EQ(entry, nullptr) << e.name;
            continue;
        }
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->first, e.first) << e.name;
        EXPECT_EQ(entry->second, e.second) << e.name;
    }
    EXPECT_EQ(p->m_reflection.size(), 4u);
    for (size_t i = 1; i < p->m_reflection.size(); ++i)
        EXPECT_LT(p->m_reflection[i - 1].hash, p->m_reflection[i].hash);
    db->release();
}

TEST_F(ProgramDbTest, InputLayoutUsesTexcoordByPositionAndStreamClasses)
{
    DxShaderProgramDatabase* db = load(databaseBytes({sampleSection()}));
    const DxShaderProgram* vertex = db->program(DxProgramKind_Vertex, 0);
    ASSERT_NE(vertex->m_inputLayout, nullptr);
    bool sawLayout = false;
    for (const auto& r : device().liveObjects())
        if (r.kind == "InputLayout" && r.description == "2 elements")
            sawLayout = true;
    EXPECT_TRUE(sawLayout);
    db->release();
    // The formats of the element codes.
    EXPECT_EQ(getVertexElementFormat(VertexElementFormat_Float3),
              Platform::DXGI_FORMAT_R32G32B32_FLOAT);
    EXPECT_EQ(getVertexElementFormat(VertexElementFormat_UByte4N),
              Platform::DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(getVertexElementFormat(200), Platform::DXGI_FORMAT_UNKNOWN);
}

TEST_F(ProgramDbTest, ASignatureMismatchIsAFatalLayoutFailure)
{
    DxShaderProgramSectionDesc s = sampleSection();
    // The program reads three TEXCOORDs, the declaration gives two.
    s.programs[DxProgramKind_Vertex][0] = program(
        programBytes(Platform::D3D11_SHVER_VERTEX_SHADER, {}, {}, 3), twoElementDeclaration());
    const std::vector<uint8_t> bytes = databaseBytes({s});
    EXPECT_EXIT(
        {
            Platform::setMessageBoxSink(
                [](void*, const char*, const char* text, uint32_t)
                {
                    if (std::strstr(text, "CreateInputLayout( dxElements, geomDesc.elementCount"))
                        std::fputs("LAYOUT-FAILURE", stderr);
                },
                nullptr);
            load(bytes);
        },
        ::testing::ExitedWithCode(1), "LAYOUT-FAILURE");
}

TEST_F(ProgramDbTest, ParallelCreationAndReloadKeepOneCurrentDatabase)
{
    startJobScheduler(0);
    DxShaderProgramSectionDesc s = sampleSection();
    for (int i = 0; i < 21; ++i)
        s.programs[DxProgramKind_Pixel].push_back(
            program(programBytes(Platform::D3D11_SHVER_PIXEL_SHADER)));
    const std::vector<uint8_t> bytes = databaseBytes({s});
    DxShaderProgramDatabase* db = load(bytes);
    EXPECT_EQ(live("PixelShader"), 24u);
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_NE(db->program(DxProgramKind_Pixel, i)->m_shader, nullptr);
    MemoryInBuffer in(bytes.data(), bytes.size(), "programs");
    EXPECT_TRUE(handler.reload(*db, in));
    EXPECT_EQ(live("PixelShader"), 24u);
    EXPECT_EQ(device().callCount("CreatePixelShader"), 48u);
    db->addRef();
    db->release();
    EXPECT_EQ(g_dxShaderProgramDatabase, db);
    db->release();
    stopJobScheduler();
    expectNoProgramObjects();
}

#ifdef KM_FUZZ_CORPUS_DIR
// The reader's fuzz seeds are what the writer makes (KM_WRITE_FUZZ_SEEDS=1 rewrites them).
TEST(ProgramDbCorpus, SeedsAreCurrent)
{
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/ShaderProgramDbFuzz/";
    DxShaderProgramSectionDesc small = sampleSection();
    small.programs[DxProgramKind_Pixel][0] =
        program(programBytes(Platform::D3D11_SHVER_PIXEL_SHADER,
                             {{"T", Platform::D3D_SIT_TEXTURE, 0, 4, 0, 1},
                              {"T", Platform::D3D_SIT_SAMPLER, 0, 0, 0, 2}},
                             {{"c", 0, 16}}));
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"two-paths.bin", databaseBytes({sampleSection(ShaderRenderPath_Dx10), small})},
        {"no-dx11.bin", databaseBytes({sampleSection(ShaderRenderPath_Gl)})},
    };
    const bool rewrite = std::getenv("KM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, bytes] : seeds)
    {
        if (rewrite)
            std::ofstream(dir + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ifstream in(dir + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, bytes) << name;
    }
}
#endif

} // namespace
} // namespace km::test
