#include "ShaderTestSupport.h"

#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Render/Shader/ShaderCreation.h"

#include <thread>

namespace km::test
{
namespace
{

uint64_t creates(Platform::StandInDevice& device)
{
    return device.callCount("CreatePixelShader") + device.callCount("CreateVertexShader") +
           device.callCount("CreateGeometryShader");
}

TEST_F(ShaderTest, DelayedLoadingCreatesEachPermutationOnceFromTwoDispatchJobs)
{
    ASSERT_TRUE(system->getSettings()->DxDelayedShaderLoadingEnable);
    DxShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(creates(device()), 0u);
    const ShaderSolution* solutions[2] = {database->getSolution(0), database->getSolution(1)};
    for (int round = 0; round < 20; ++round)
    {
        std::thread a([&] { createSolutionShaders(2, solutions, *system->getSettings()); });
        std::thread b([&] { createSolutionShaders(2, solutions, *system->getSettings()); });
        a.join();
        b.join();
    }
    // Two vertex permutations, one pixel, one geometry: each created once.
    EXPECT_EQ(device().callCount("CreateVertexShader"), 2u);
    EXPECT_EQ(device().callCount("CreatePixelShader"), 1u);
    EXPECT_EQ(device().callCount("CreateGeometryShader"), 1u);
    EXPECT_NE(solutions[1]->geometryPermutation->shader.load(), nullptr);
    database->release();
}

TEST_F(ShaderTest, ParallelLoadingCreatesEveryShaderAtLoad)
{
    startJobScheduler(0);
    system->getSettings()->DxDelayedShaderLoadingEnable = false;
    system->getSettings()->DxParallelShaderLoadingEnable = true;
    ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
    for (int i = 0; i < 9; ++i)
        body.pixelPermutations.push_back(body.pixelPermutations[0]);
    DxShaderDatabase* database = loadBody(bodyBytes(body));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(device().callCount("CreatePixelShader"), 10u);
    EXPECT_EQ(device().callCount("CreateVertexShader"), 2u);
    for (ShaderPermutation* p : database->content().pixelPermutations)
        EXPECT_NE(p->shader.load(), nullptr);
    database->release();

    // Without geometry permutations the geometry group starts nothing and the load ends.
    body.geometryPermutations.clear();
    for (ShaderSolution& s : body.solutions)
        s.words[10] = kNoGeometryPermutation;
    database = loadBody(bodyBytes(body));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(device().callCount("CreateGeometryShader"), 1u); // only the first database's
    database->release();
    stopJobScheduler();
}

TEST_F(ShaderTest, SerialLoadingCreatesPixelThenVertexThenGeometry)
{
    system->getSettings()->DxDelayedShaderLoadingEnable = false;
    system->getSettings()->DxParallelShaderLoadingEnable = false;
    DxShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    std::vector<std::string> order;
    for (const std::string& line : device().callLog())
        for (const char* name : {"CreatePixelShader", "CreateVertexShader", "CreateGeometryShader"})
            if (line.find(name) != std::string::npos)
                order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"CreatePixelShader", "CreateVertexShader",
                                               "CreateVertexShader", "CreateGeometryShader"}));
    // The lazy path leaves existing shaders alone.
    const ShaderSolution* solutions[1] = {database->getSolution(1)};
    system->getSettings()->DxDelayedShaderLoadingEnable = true;
    createSolutionShaders(1, solutions, *system->getSettings());
    EXPECT_EQ(creates(device()), 4u);
    database->release();
}

TEST_F(ShaderTest, SamplerStatesAreRecreatedForReadyDatabases)
{
    DxShaderDatabase* database = loadBody(bodyBytes(sampleBody(ShaderRenderPath_Dx11)));
    ASSERT_TRUE(loaded);
    createDatabaseSamplerStates(*database); // not ready yet: nothing
    const uint64_t before = device().callCount("CreateSamplerState");
    database->createResources();
    const uint64_t afterResources = device().callCount("CreateSamplerState");
    EXPECT_EQ(afterResources - before, 3u);
    createDatabaseSamplerStates(*database);
    EXPECT_EQ(device().callCount("CreateSamplerState") - afterResources, 3u);
    database->release();
}

} // namespace
} // namespace km::test

#include "Engine/Render/Shader/ShaderConstants.h"

namespace km::test
{
namespace
{

// A body whose pixel permutation lists the given (function, register) entries.
ShaderDbBodyDesc bodyWithList(const std::vector<std::pair<uint8_t, uint16_t>>& list)
{
    ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
    ShaderDbTable16Desc t;
    t.count = uint16_t(list.size());
    t.bytes.resize(8 * list.size() + 2, 0);
    for (size_t i = 0; i < list.size(); ++i)
    {
        t.bytes[8 * i] = list[i].first;
        t.bytes[8 * i + 1] = 1;
        t.bytes[8 * i + 2] = uint8_t(list[i].second);
        t.bytes[8 * i + 3] = uint8_t(list[i].second >> 8);
    }
    body.tables16[0] = t;
    return body;
}

TEST_F(ShaderTest, ConstantListsOutsideTheBuffersAreReportedAtLoad)
{
    // Pixel buffer: 92 registers. A matrix at 88 fits, at 89 does not; time at 91 fits.
    DxShaderDatabase* database =
        loadBody(bodyBytes(bodyWithList({{ShaderConstantFunction_ViewMatrix, 88},
                                         {ShaderConstantFunction_ViewMatrix, 89},
                                         {ShaderConstantFunction_Time, 91},
                                         {ShaderConstantFunction_Time, 0xFFFF}})));
    ASSERT_TRUE(loaded);
    const ShaderTable16* table = database->content().pixelPermutations[0]->table16;
    EXPECT_EQ(constantListCount(table), 4u);
    EXPECT_EQ(countConstantListOverruns(table, 92), 2u);
    bool logged = false;
    for (const std::string& line : log.lines)
        logged =
            logged || line.find("constant functions outside their buffers") != std::string::npos;
    EXPECT_TRUE(logged);
    std::vector<Vec4> buffer(92, Vec4{-1, -1, -1, -1});
    ShaderRegisterWriter writer{buffer.data(), 92, 0};
    ViewConstants view = {};
    ShaderConstantInputs in;
    in.view = &view;
    in.time = {5, 5, 5, 5};
    evaluateConstantFunctionList(writer, in, table);
    EXPECT_EQ(buffer[91].x, 5.0f);
    EXPECT_EQ(buffer[88].x, 0.0f);
    database->release();
}

// The seeds of the constant-register fuzz target (KM_WRITE_FUZZ_SEEDS=1 rewrites them).
TEST_F(ShaderTest, TheConstantRegisterFuzzSeedsAreTheWritersFiles)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"in-range.shaderdb",
         fileBytes({bodyWithList({{ShaderConstantFunction_WorldViewProjMatrix, 0},
                                  {ShaderConstantFunction_Time, 4},
                                  {ShaderConstantFunction_BoneVectors, 5}})})},
        {"past-end.shaderdb", fileBytes({bodyWithList({{ShaderConstantFunction_ViewMatrix, 90},
                                                       {ShaderConstantFunction_BoneVectors, 250},
                                                       {ShaderConstantFunction_Time, 0xFFFF},
                                                       {200, 0}})})},
        {"empty-list.shaderdb", fileBytes({bodyWithList({})})},
    };
    const bool write = std::getenv("KM_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, bytes] : seeds)
    {
        const std::string path = std::string(KM_FUZZ_CORPUS_DIR) + "/ConstantRegisterFuzz/" + name;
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

TEST_F(ShaderTest, SmallestSurfaceShaderRecordIsAccepted)
{
    // The last record without parameters and with one solution index is 58 bytes.
    ShaderDbBodyDesc body = sampleBody(ShaderRenderPath_Dx11);
    body.surfaceShaders[0].values.clear();
    body.surfaceShaders[0].textures.clear();
    body.surfaceShaders[0].solutionIndexes = qvstl::vector<uint16_t>{0};
    DxShaderDatabase* database = loadBody(bodyBytes(body));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(database->content().surfaceShaders.size(), 1u);
    body.surfaceShaders[0].solutionIndexes.clear(); // 56 bytes
    DxShaderDatabase* second = loadBody(bodyBytes(body), "Other/ShaderDb");
    EXPECT_TRUE(loaded);
    second->release();
    database->release();
}

} // namespace
} // namespace km::test
