// Shader database bodies: path selection, the nine sections, device objects and refusal of
// malformed files.
#include "ShaderTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace km::test
{
namespace
{

TEST_F(ShaderTest, SelectsTheBodyOfTheSystemPathSkippingOthersBySize)
{
    const std::vector<uint8_t> file =
        fileBytes({sampleBody(ShaderRenderPath_Dx11), sampleBody(ShaderRenderPath_Dx10Plus)});
    MemoryInBuffer in(file.data(), file.size(), "f");
    ASSERT_TRUE(selectRenderPath(in, ShaderRenderPath_Dx10Plus, "Level/ShaderDb"));
    const std::vector<uint8_t> first = bodyBytes(sampleBody(ShaderRenderPath_Dx11));
    // path count, then Dx11's path, size and body, then Dx10Plus's path and size.
    EXPECT_EQ(in.tell(), 4 + 8 + first.size() + 8);
    BinaryStreamReader reader(&in);
    ShaderDbContent content;
    ShaderDbError error;
    EXPECT_TRUE(readShaderDbBody(reader, ShaderRenderPath_Dx10Plus, content, error));
    EXPECT_EQ(content.renderPath, ShaderRenderPath_Dx10Plus);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ShaderTest, AMissingPathIsLoggedWithTheAvailablePaths)
{
    const std::vector<uint8_t> file =
        fileBytes({sampleBody(ShaderRenderPath_Dx10), sampleBody(ShaderRenderPath_Dx10Plus)});
    MemoryInBuffer in(file.data(), file.size(), "f");
    EXPECT_FALSE(selectRenderPath(in, ShaderRenderPath_Dx11, "Level/ShaderDb"));
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Wanted shader path ShaderRenderPath_Dx11 wasn't found in shader "
                            "solution database Level/ShaderDb, available paths: Dx10, Dx10Plus");
}

TEST_F(ShaderTest, UnknownPathsAndOversizedBodiesStopTheSearch)
{
    for (uint32_t variant = 0; variant < 2; ++variant)
    {
        std::vector<uint8_t> file = fileBytes({sampleBody(ShaderRenderPath_Dx10)});
        const uint32_t bad = variant == 0 ? 9u : uint32_t(file.size());
        std::memcpy(file.data() + (variant == 0 ? 4 : 8), &bad, 4);
        MemoryInBuffer in(file.data(), file.size(), "f");
        EXPECT_FALSE(selectRenderPath(in, ShaderRenderPath_Dx11, "Level/ShaderDb")) << variant;
    }
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(ShaderTest, LoadReadsEverySectionAndResolvesSolutions)
{
    ASSERT_EQ(system->getRenderPath(), ShaderRenderPath_Dx11);
    const uint64_t layoutsBefore = device().callCount("CreateInputLayout");
    ShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded) << (log.lines.empty() ? "" : log.lines[0]);
    const ShaderDbContent& c = database->content();
    EXPECT_EQ(c.headerWord, 0x1234u);
    EXPECT_EQ(c.programs.size(), 2u);
    EXPECT_EQ(c.tables16.size(), 1u);
    EXPECT_EQ(c.tables32[0]->words.size(), 3u);
    ASSERT_EQ(c.vertexPermutations.size(), 2u);
    EXPECT_EQ(c.pixelPermutations.size(), 1u);
    EXPECT_EQ(c.geometryPermutations.size(), 1u);
    EXPECT_EQ(c.geometryDeclarations.size(), 1u);
    EXPECT_FALSE(c.geometryDeclarations[0]->isRegistered());
    EXPECT_EQ(database->getValueParameterCount(), 1u);

    // Exactly one input layout per vertex permutation, also for the one without elements.
    EXPECT_EQ(device().callCount("CreateInputLayout") - layoutsBefore, 2u);
    EXPECT_NE(c.vertexPermutations[0]->inputLayout, nullptr);
    EXPECT_NE(c.vertexPermutations[1]->inputLayout, nullptr);
    EXPECT_EQ(c.vertexPermutations[0]->word, 11u);
    EXPECT_EQ(c.vertexPermutations[1]->program, c.programs[1]);
    // Delayed shader loading (the default) creates no shader while loading.
    EXPECT_EQ(c.vertexPermutations[0]->shader.load(), nullptr);

    ASSERT_EQ(database->getSolutionCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        const ShaderSolution* s = database->getSolution(i);
        const ShaderPermutationKey key = keyFor(hashStringNoCase("Mat/Car"), uint8_t(i));
        EXPECT_EQ(s->keyHash, permutationKeyHash(key));
        EXPECT_EQ(s->words[0], uint32_t(permutationKeyHash(key)));
        EXPECT_EQ(s->words[1], uint32_t(permutationKeyHash(key) >> 32));
        EXPECT_EQ(std::memcmp(s->key, &key, sizeof(key)), 0);
        EXPECT_EQ(s->words[2], 0xA2u);
        EXPECT_EQ(s->words[15], 0xAFu);
        EXPECT_EQ(s->vertexPermutation, c.vertexPermutations[i]);
        EXPECT_EQ(s->pixelPermutation, c.pixelPermutations[0]);
        EXPECT_EQ(s->program0, c.programs[0]);
        EXPECT_EQ(s->program1, c.programs[1]);
    }
    // Both geometry words 0xFFFFFFFF: none, and both words read 0.
    EXPECT_EQ(database->getSolution(0)->geometryPermutation, nullptr);
    EXPECT_EQ(database->getSolution(0)->words[10], 0u);
    EXPECT_EQ(database->getSolution(0)->words[11], 0u);
    // Word 10 = 0 with word 11 = 0xFFFFFFFF: geometry permutation 0.
    EXPECT_EQ(database->getSolution(1)->geometryPermutation, c.geometryPermutations[0]);
    EXPECT_EQ(database->getSolution(2), nullptr);

    const SurfaceShaderEntry* entry = database->findSurfaceShader(hashStringNoCase("mat/car"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, SurfaceShaderType_Transparent);
    EXPECT_EQ(entry->switchCount, 2u);
    EXPECT_EQ(entry->switchIds[1], 78u);
    ASSERT_EQ(entry->values.size(), 1u);
    EXPECT_STREQ(entry->values[0].name.c_str(), "dirtColor");
    EXPECT_EQ(entry->values[0].slot, kUnassignedSlot);
    ASSERT_EQ(entry->textures.size(), 1u);
    EXPECT_EQ(entry->textures[0].slot, 9u);

    // Not ready until createResources; added to the system's pending list.
    EXPECT_FALSE(database->isReady());
    EXPECT_EQ(system->getPendingDatabaseCount(), 1u);
    database->release();
    EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
}

TEST_F(ShaderTest, WithoutDelayedLoadingEveryShaderIsCreatedWhileLoading)
{
    ShaderSystemSettings* now = createShaderSystemSettings();
    now->addRef();
    now->DxDelayedShaderLoadingEnable = false;
    system->setSettings(now);
    now->release();
    system->beginFrame();
    system->endFrame();
    const uint64_t vs = device().callCount("CreateVertexShader");
    const uint64_t ps = device().callCount("CreatePixelShader");
    const uint64_t gs = device().callCount("CreateGeometryShader");
    ShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(device().callCount("CreateVertexShader") - vs, 2u);
    EXPECT_EQ(device().callCount("CreatePixelShader") - ps, 1u);
    EXPECT_EQ(device().callCount("CreateGeometryShader") - gs, 1u);
    for (ShaderPermutation* p : database->content().vertexPermutations)
        EXPECT_NE(p->shader.load(), nullptr);
    EXPECT_NE(database->content().geometryPermutations[0]->shader.load(), nullptr);
    database->release();
    for (const Platform::StandInObjectRecord& object : device().liveObjects())
        EXPECT_TRUE(object.kind != "VertexShader" && object.kind != "PixelShader" &&
                    object.kind != "GeometryShader")
            << object.kind;
}

TEST_F(ShaderTest, CreateResourcesMakesSamplersAndRegistersBindingsBeforeReady)
{
    ShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    const uint64_t samplersBefore = device().callCount("CreateSamplerState");
    database->createResources();
    EXPECT_EQ(device().callCount("CreateSamplerState") - samplersBefore, 3u);
    EXPECT_TRUE(database->isReady());
    ASSERT_EQ(textures.registrations.size(), 1u);
    const RecordingTextureManager::Registration& r = textures.registrations[0];
    EXPECT_EQ(r.database, database);
    EXPECT_EQ(r.entryCount, 3u);
    EXPECT_EQ(r.valueCount, 1u);
    EXPECT_FALSE(r.readyAtCall);
    EXPECT_EQ(r.valueNames, std::vector<std::string>{"dirtColor"});
    for (ptrdiff_t d : textures.firstSlotOffsets)
        EXPECT_EQ(d, 128);
    // The offset words stay as read; their addresses are in the side table.
    const ShaderProgramRecord* record = database->content().programs[0];
    EXPECT_EQ(record->offsetWord(1), 64u);
    EXPECT_EQ(record->addresses[1], record->bytes.data() + 64);
    EXPECT_NE(record->samplerStates[0], nullptr);
    database->release();
    EXPECT_EQ(textures.unregistered.size(), 1u);
}

TEST_F(ShaderTest, ABodyForAnotherPathGivesAnEmptyDatabase)
{
    ShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx10Plus)));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(database->getSolutionCount(), 0u);
    EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
    database->release();
}

// Each malformed body: nothing kept, nothing added, one log line naming the database.
struct Malformation
{
    const char* name;
    void (*change)(ShaderDbBodyDesc&);
};

const Malformation kMalformations[] = {
    {"vertex program index", [](ShaderDbBodyDesc& b) { b.vertexPermutations[0].program = 2; }},
    {"16-bit table index", [](ShaderDbBodyDesc& b) { b.vertexPermutations[0].table16 = 1; }},
    {"32-bit table index", [](ShaderDbBodyDesc& b) { b.pixelPermutations[0].table32 = 5; }},
    {"solution vertex index", [](ShaderDbBodyDesc& b) { b.solutions[0].words[6] = 2; }},
    {"solution pixel index", [](ShaderDbBodyDesc& b) { b.solutions[1].words[8] = 1; }},
    {"solution geometry index", [](ShaderDbBodyDesc& b) { b.solutions[1].words[10] = 1; }},
    {"solution program index", [](ShaderDbBodyDesc& b) { b.solutions[0].words[14] = 7; }},
    {"more keys than solutions", [](ShaderDbBodyDesc& b) { b.keys.push_back(b.keys[0]); }},
    {"fewer names than elements",
     [](ShaderDbBodyDesc& b) { b.vertexPermutations[0].semanticNames.clear(); }},
    {"shader solution index",
     [](ShaderDbBodyDesc& b) { b.surfaceShaders[0].solutionIndexes[1] = 2; }},
    {"too many switches", [](ShaderDbBodyDesc& b) { b.surfaceShaders[0].switchCount = 9; }},
    {"program offset",
     [](ShaderDbBodyDesc& b)
     {
         uint32_t bad = 100000;
         std::memcpy(b.programs[0].data() + 24, &bad, 4);
     }},
    {"program bindings",
     [](ShaderDbBodyDesc& b) { b.programs[0][kProgramTextureBindingCountByte] = 3; }},
    {"program samplers", [](ShaderDbBodyDesc& b) { b.programs[1][kProgramSamplerCountByte] = 3; }},
    {"program too small", [](ShaderDbBodyDesc& b) { b.programs[0].resize(20); }},
    {"program static constants",
     [](ShaderDbBodyDesc& b) { b.programs[0][kProgramStaticCountByte + 1] = 1; }},
    {"program external values",
     [](ShaderDbBodyDesc& b) { b.programs[1][kProgramExternalValueCountByte] = 200; }},
    {"program parameter textures",
     [](ShaderDbBodyDesc& b) { b.programs[0][kProgramParameterTextureCountByte] = 200; }},
};

TEST_F(ShaderTest, MalformedBodiesGiveAnEmptyDatabaseThatIsNotAdded)
{
    for (const Malformation& m : kMalformations)
    {
        ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
        m.change(body);
        log.lines.clear();
        const uint64_t layoutsBefore = device().callCount("CreateInputLayout");
        ShaderDatabase* database = loadBody(bodyBytes(body));
        EXPECT_FALSE(loaded) << m.name;
        EXPECT_EQ(database->getSolutionCount(), 0u) << m.name;
        EXPECT_EQ(database->content().programs.size(), 0u) << m.name;
        EXPECT_EQ(system->getPendingDatabaseCount(), 0u) << m.name;
        EXPECT_EQ(device().callCount("CreateInputLayout"), layoutsBefore) << m.name;
        ASSERT_EQ(log.lines.size(), 1u) << m.name;
        EXPECT_EQ(log.lines[0].rfind("ShaderDb: \"Level/ShaderDb\" refused: ", 0), 0u)
            << log.lines[0];
        database->release();
    }
}

TEST_F(ShaderTest, EveryTruncationIsRefused)
{
    const std::vector<uint8_t> full = bodyBytes(sampleBody(ShaderRenderPath_Dx11));
    for (size_t length = 0; length < full.size(); ++length)
    {
        std::vector<uint8_t> cut(full.begin(), full.begin() + length);
        ShaderDatabase* database = loadBody(cut);
        EXPECT_FALSE(loaded) << length;
        EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
        database->release();
    }
}

TEST_F(ShaderTest, HugeCountsAreRefusedBeforeAnythingIsAllocated)
{
    std::vector<uint8_t> bytes = bodyBytes(sampleBody(ShaderRenderPath_Dx11));
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(bytes.data() + 8, &huge, 4); // the program record count
    ShaderDatabase* database = loadBody(bytes);
    EXPECT_FALSE(loaded);
    database->release();
    bytes = bodyBytes(sampleBody(ShaderRenderPath_Dx11));
    std::memcpy(bytes.data() + 12, &huge, 4); // the first program record's size
    database = loadBody(bytes);
    EXPECT_FALSE(loaded);
    database->release();
}

TEST_F(ShaderTest, ReloadRecreatesTheDeviceObjects)
{
    const std::vector<uint8_t> bytes = bodyBytes(sampleBody(ShaderRenderPath_Dx11));
    DxShaderDatabase* database = loadBody(bytes);
    ASSERT_TRUE(loaded);
    database->createResources();
    const uint64_t layouts = device().callCount("CreateInputLayout");
    MemoryInBuffer in(bytes.data(), bytes.size(), "again");
    ASSERT_TRUE(database->reload(in));
    EXPECT_EQ(database->getLoadedByShaderSystem(), 0u);
    EXPECT_FALSE(database->isReady());
    EXPECT_EQ(device().callCount("CreateInputLayout") - layouts, 2u);
    database->createResources();
    EXPECT_TRUE(database->isReady());
    database->release();
    for (const Platform::StandInObjectRecord& object : device().liveObjects())
        EXPECT_TRUE(object.kind != "InputLayout" && object.kind != "SamplerState") << object.kind;
}

// The seeds of the reader's fuzz target are files of this writer (KM_WRITE_FUZZ_SEEDS=1
// rewrites them).
TEST_F(ShaderTest, TheFuzzSeedsAreTheWritersFiles)
{
#ifdef KM_FUZZ_CORPUS_DIR
    ShaderDbBodyDesc broken = sampleBody(ShaderRenderPath_Dx11);
    broken.keys.pop_back();
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"two-paths.shaderdb",
         fileBytes({sampleBody(ShaderRenderPath_Dx10Plus), sampleBody(ShaderRenderPath_Dx11)})},
        {"dx11.shaderdb", fileBytes({sampleBody(ShaderRenderPath_Dx11)})},
        {"key-count.shaderdb", fileBytes({broken})},
        {"no-path.shaderdb", fileBytes({sampleBody(ShaderRenderPath_Dx10)})},
    };
    const bool write = std::getenv("KM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, bytes] : seeds)
    {
        const std::string path = std::string(KM_FUZZ_CORPUS_DIR) + "/ShaderDbFuzz/" + name;
        if (write)
        {
            FILE* out = std::fopen(path.c_str(), "wb");
            ASSERT_NE(out, nullptr) << path;
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::vector<uint8_t> seed;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            seed.push_back(uint8_t(c));
        std::fclose(f);
        EXPECT_EQ(seed, bytes) << name;
    }
#endif
}

} // namespace
} // namespace km::test

namespace km::test
{
namespace
{

TEST_F(ShaderTest, TheResourceHandlerPositionsLoadsFinishesAndReloads)
{
    ShaderDatabaseResourceHandler handler(*system);
    const std::vector<uint8_t> file =
        fileBytes({sampleBody(ShaderRenderPath_Dx10Plus), sampleBody(ShaderRenderPath_Dx11)});
    MemoryInBuffer in(file.data(), file.size(), "Level/ShaderDb");
    ShaderDatabase* database = handler.create(g_defaultAllocator, "Level/ShaderDb", in);
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->isLoaded());
    EXPECT_EQ(database->getLoadedByShaderSystem(), 0u);
    EXPECT_EQ(database->getRenderPath(), ShaderRenderPath_Dx11);
    EXPECT_FALSE(database->isReady());
    handler.finish(*database);
    EXPECT_TRUE(database->isReady());
    system->beginFrame();
    EXPECT_EQ(system->getLiveDatabaseCount(), 1u);
    system->endFrame();

    MemoryInBuffer again(file.data(), file.size(), "Level/ShaderDb");
    EXPECT_TRUE(handler.reload(*database, again));
    EXPECT_EQ(database->getSolutionCount(), 2u);
    const std::vector<uint8_t> other = fileBytes({sampleBody(ShaderRenderPath_Dx10)});
    MemoryInBuffer none(other.data(), other.size(), "Level/ShaderDb");
    EXPECT_FALSE(handler.reload(*database, none));
    EXPECT_EQ(database->getSolutionCount(), 0u);
    EXPECT_EQ(system->getLiveDatabaseCount(), 0u);
    database->release();
}

TEST_F(ShaderTest, WithDatabaseLoadingDisabledTheHandlerMakesAnEmptyDatabase)
{
    ShaderSystemSettings* off = createShaderSystemSettings();
    off->addRef();
    off->DatabaseLoadingEnable = false;
    system->setSettings(off);
    off->release();
    system->beginFrame();
    system->endFrame();
    ShaderDatabaseResourceHandler handler(*system);
    const std::vector<uint8_t> file = fileBytes({sampleBody(ShaderRenderPath_Dx11)});
    MemoryInBuffer in(file.data(), file.size(), "Level/ShaderDb");
    ShaderDatabase* database = handler.create(g_defaultAllocator, "Level/ShaderDb", in);
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(database->isLoaded());
    handler.finish(*database);
    EXPECT_FALSE(database->isReady());
    EXPECT_EQ(system->getPendingDatabaseCount(), 0u);
    database->release();
}

} // namespace
} // namespace km::test
