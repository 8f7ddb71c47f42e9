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
