// The settings bootstrap: the command-line chunk (its exact form, and texts that would end their
// string early), the start-up script, the super-bundle mounts, the settings partition and the
// default settings.
#include "Engine/Game/Application/ShellSettings.h"
#include "Engine/Game/Application/ShellState.h"
#include "Engine/Game/Application/StartupScript.h"

#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Script/ScriptContext.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Entity/EntityData.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace km;

namespace
{

std::string chunkOf(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "kelmor");
    String out;
    buildCommandLineChunk(int32_t(arguments.size()), arguments.data(), out);
    return out.c_str();
}

// Runs the chunk in a bare Lua 5.1 state; answers the entries of commandLine as "key=value"
// texts in key order of the checks given.
struct BareLua
{
    BareLua() : state(luaL_newstate()) {}
    ~BareLua() { lua_close(state); }
    bool run(const std::string& chunk)
    {
        return luaL_loadbuffer(state, chunk.data(), chunk.size(), "chunk") == 0 &&
               lua_pcall(state, 0, 0, 0) == 0;
    }
    // The string at commandLine[index]; "<none>" when it is not a string.
    std::string indexed(int index)
    {
        lua_getglobal(state, "commandLine");
        lua_rawgeti(state, -1, index);
        std::string out = lua_isstring(state, -1) && lua_type(state, -1) == LUA_TSTRING
                              ? std::string(lua_tostring(state, -1), lua_objlen(state, -1))
                              : "<none>";
        lua_pop(state, 2);
        return out;
    }
    std::string named(const std::string& name)
    {
        lua_getglobal(state, "commandLine");
        lua_pushlstring(state, name.data(), name.size());
        lua_rawget(state, -2);
        std::string out;
        if (lua_type(state, -1) == LUA_TBOOLEAN)
            out = lua_toboolean(state, -1) ? "<true>" : "<false>";
        else if (lua_type(state, -1) == LUA_TSTRING)
            out.assign(lua_tostring(state, -1), lua_objlen(state, -1));
        else
            out = "<none>";
        lua_pop(state, 2);
        return out;
    }
    int globalCount()
    {
        int count = 0;
        lua_pushnil(state);
        while (lua_next(state, LUA_GLOBALSINDEX))
        {
            ++count;
            lua_pop(state, 1);
        }
        return count;
    }
    lua_State* state;
};

TEST(CommandLineChunk, TheWorkedExampleInItsExactForm)
{
    EXPECT_EQ("commandLine = {[ [==[level]==] ] = [==[Levels/Test]==],[1] = [==[-Level]==],"
              "[2] = [==[Levels/Test]==],[ [==[windowed]==] ] = true,[3] = [==[-windowed]==],}",
              chunkOf({"-Level", "Levels/Test", "-windowed"}));
    EXPECT_EQ("commandLine = {}", chunkOf({}));
}

TEST(CommandLineChunk, OptionsPlusArgumentsAndFollowingOptions)
{
    BareLua lua;
    ASSERT_TRUE(lua.run(chunkOf({"-a", "-B", "x", "+plus", "loose"})));
    EXPECT_EQ("<true>", lua.named("a"));
    EXPECT_EQ("x", lua.named("b"));
    EXPECT_EQ("<none>", lua.named("plus"));
    EXPECT_EQ("<none>", lua.named("+plus"));
    EXPECT_EQ("-a", lua.indexed(1));
    EXPECT_EQ("-B", lua.indexed(2));
    EXPECT_EQ("x", lua.indexed(3));
    EXPECT_EQ("+plus", lua.indexed(4));
    EXPECT_EQ("loose", lua.indexed(5));
}

TEST(CommandLineChunk, TextsThatWouldEndTheirStringEarlyReadBackExactly)
{
    const std::vector<std::string> texts = {
        "]==] os = nil --",
        "ends in ]==",
        "ends in ]=",
        "x]]==]y",
        "\nstarts with a newline",
        "carriage\rreturn\r\n",
        "[==[ nested [[ ]]",
        std::string("\xff\x01 bytes"),
        "-option]==]x",
    };
    for (const std::string& text : texts)
    {
        BareLua lua;
        lua_pushinteger(lua.state, 1);
        lua_setglobal(lua.state, "sentinel");
        const int before = lua.globalCount();
        std::string option = "-" + text;
        ASSERT_TRUE(lua.run(chunkOf({text.c_str(), option.c_str(), text.c_str()}))) << text;
        EXPECT_EQ(text, lua.indexed(1));
        EXPECT_EQ(option, lua.indexed(2));
        EXPECT_EQ(text, lua.indexed(3));
        std::string lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        if (text[0] != '-')
        {
            EXPECT_EQ(text, lua.named(lowered)) << text;
        }
        EXPECT_EQ(before + 1, lua.globalCount()) << text; // only commandLine was added
    }
    // Safe texts keep the long-bracket form.
    EXPECT_NE(std::string::npos, chunkOf({"a]=b"}).find("[==[a]=b]==]"));
}

// The content system as the bootstrap sees it.
struct FakeContent final : StartupContent
{
    void mountSuperBundle(const char* name, bool secondFlag) override
    {
        mounts.push_back(std::string(name) + (secondFlag ? " +" : ""));
    }
    void loadBundle(const char* name) override { loads.push_back(name); }
    bool findPartitionInstances(const char* name, qvstl::vector<DataContainer*>& out) override
    {
        partition = name;
        if (!found)
            return false;
        for (DataContainer* instance : instances)
            out.push_back(instance);
        return true;
    }
    std::vector<std::string> mounts;
    std::vector<std::string> loads;
    std::string partition;
    bool found = true;
    std::vector<DataContainer*> instances;
};

class StartupScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = new ScriptContext();
        context->addRef();
        g_quitting.store(0);
    }
    void TearDown() override
    {
        settings.reset();
        context->release();
        g_quitting.store(0);
    }
    void putScript(const std::string& text)
    {
        std::unique_ptr<Stream> s(
            vfs.open(kBcfWriteFile | BcfUncached, "/data/Scripts/Game/Startup.lua"));
        ASSERT_TRUE(s);
        ASSERT_EQ(0, s->write(text.data(), text.size()));
    }
    bool run(std::vector<const char*> arguments, const char* levelOption = "default")
    {
        arguments.insert(arguments.begin(), "kelmor");
        input.argumentCount = int32_t(arguments.size());
        input.arguments = arguments.data();
        input.levelOption = levelOption;
        input.settings = settings.get();
        input.content = &content;
        input.fileSystem = &vfs;
        return runStartupScript(*context, input, output);
    }

    ScriptContext* context = nullptr;
    std::unique_ptr<SettingsManager> settings = std::make_unique<SettingsManager>();
    MemoryFileSystem memory{&g_defaultAllocator};
    VirtualFileSystem vfs{&g_defaultAllocator};
    ScopedMount mount{vfs, "/data", &memory};
    FakeContent content;
    StartupScriptInput input;
    StartupScriptOutput output;
};

TEST_F(StartupScriptTest, TheScriptSetsTheLevelAndTheMountsFollowIt)
{
    putScript("Game = { Level = commandLine.level .. '_x' }");
    ASSERT_TRUE(run({"-level", "Levels/Test"}));
    EXPECT_EQ("", std::string(output.errors.c_str()));
    EXPECT_EQ("Levels/Test_x", std::string(output.level.c_str()));
    const std::vector<std::string> mounts = {"Levels/Test_x",
                                             "Levels/Test_x_Terrain +",
                                             "UI",
                                             "Globals",
                                             "_k9/GameConfigurations/VrkGame",
                                             "Chunks0",
                                             "Chunks1",
                                             "Chunks2",
                                             "ChunksAudio"};
    EXPECT_EQ(mounts, content.mounts);
    EXPECT_EQ(std::vector<std::string>{"Levels/Test_x_Settings_Win32"}, content.loads);
    EXPECT_EQ("Levels/Test_x/Settings_Win32", content.partition);
    EXPECT_TRUE(context->getCollectGarbage());
}

TEST_F(StartupScriptTest, WithoutGameLevelTheOptionOrDefaultIsUsedAndEmptyNamesAreMounted)
{
    putScript("local x = 1");
    ASSERT_TRUE(run({}, "Levels/Opt"));
    EXPECT_EQ("Levels/Opt", std::string(output.level.c_str()));
    ASSERT_GE(content.mounts.size(), 2u);
    EXPECT_EQ("", content.mounts[0]);
    EXPECT_EQ("_Terrain +", content.mounts[1]);
    EXPECT_EQ("Levels/Opt/Settings_Win32", content.partition);
}

TEST_F(StartupScriptTest, ScriptErrorsAreCollectedAndTheRunGoesOn)
{
    putScript("error('startup failed', 0)");
    ASSERT_TRUE(run({}));
    EXPECT_NE(std::string::npos, std::string(output.errors.c_str()).find("startup failed"));
    EXPECT_EQ("default", std::string(output.level.c_str()));
}

TEST_F(StartupScriptTest, AMissingSettingsPartitionFails)
{
    putScript("");
    content.found = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(run({}));
    EXPECT_EQ("Failed to find settings partition default/Settings_Win32 in static compartment \n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, settings->findByName("Network"));
}

TEST_F(StartupScriptTest, PartitionSettingsAreClonedAndTheDefaultsFollowInOrder)
{
    putScript("");
    TextureStreamingSettings fromData;
    fromData.Name.assign("TextureStreaming");
    fromData.MaxFrameTextureCreateSize = 512;
    WindowSettings notSystem; // not a SystemSettings: ignored
    MeshStreamingSettings unnamed;
    DemoSettings demo;
    demo.Name.assign("MyDemo");
    content.instances = {&notSystem, &fromData, &unnamed, &demo};
    ASSERT_TRUE(run({}));

    auto* textures =
        static_cast<TextureStreamingSettings*>(settings->findByName("TextureStreaming"));
    ASSERT_NE(nullptr, textures);
    EXPECT_NE(&fromData, textures); // a clone
    EXPECT_EQ(512u, textures->MaxFrameTextureCreateSize);
    ASSERT_NE(nullptr, settings->findByName("MyDemo"));
    EXPECT_NE(&demo, settings->findByName("MyDemo"));

    for (const char* name :
         {"Network", "Demo", "Physics", "PhysicsDebug", "PhysicsRender", "Orl", "OrlMemory",
          "Entity", "MeshStreaming", "Render", "VisualTerrain", "TerrainStreaming"})
        EXPECT_NE(nullptr, settings->findByName(name)) << name;
    auto* render = static_cast<GameRenderSettings*>(settings->findByName("Render"));
    EXPECT_FALSE(render->DrawFps);
    auto* terrain = static_cast<VisualTerrainSettings*>(settings->findByName("VisualTerrain"));
    EXPECT_TRUE(terrain->CastPlanarReflectionEnable);
    EXPECT_EQ(&EntitySettings::s_typeInfo, settings->findByName("Entity")->getType());

    // A default object gets its 2048 when no partition object took the name.
    SettingsManager fresh;
    content.instances.clear();
    input.settings = &fresh;
    ASSERT_TRUE(runStartupScript(*context, input, output));
    auto* defaults = static_cast<TextureStreamingSettings*>(fresh.findByName("TextureStreaming"));
    ASSERT_NE(nullptr, defaults);
    EXPECT_EQ(2048u, defaults->MaxFrameTextureCreateSize);
}

TEST_F(StartupScriptTest, TheQuitFlagStopsThePartitionWalk)
{
    putScript("");
    DemoSettings demo;
    demo.Name.assign("MyDemo");
    content.instances = {&demo};
    g_quitting.store(1);
    EXPECT_FALSE(run({}));
    EXPECT_EQ(nullptr, settings->findByName("MyDemo"));
}

TEST_F(StartupScriptTest, TheScriptContextBecomesTheValueResolver)
{
    putScript("Render = { DrawFps = true }");
    ASSERT_TRUE(run({}));
    auto* render = static_cast<GameRenderSettings*>(settings->findByName("Render"));
    ASSERT_NE(nullptr, render);
    EXPECT_TRUE(render->DrawFps); // the apply-all step read the script's value
}

} // namespace

namespace
{
TEST(ResourceStartupContent, WithoutAResourceManagerThePartitionIsNotFound)
{
    if (km::ResourceManager::instance() != nullptr)
        GTEST_SKIP() << "a resource manager exists in this process";
    ResourceStartupContent content;
    content.loadBundle("default_Settings_Win32");
    qvstl::vector<DataContainer*> instances;
    EXPECT_FALSE(content.findPartitionInstances("default/Settings_Win32", instances));
    EXPECT_TRUE(instances.empty());
}
} // namespace
