#include "Engine/Core/Script/ScriptLoaders.h"

#include "LuaTestSupport.h"

using namespace km;
using km::test::run;
using km::test::Values;

namespace
{

class ScriptLoaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        installScriptLoaders(state);
        mem.put("ui/menu.lua", "return 'menu from ' .. ...");
        mem.put("second/only.lua", "return 'second'");
        mem.put("bad.lua", "local x = = 1");
        mem.put("three.lua", "return 1, 'two', true");
        mem.put("raises.lua", "error('inside', 0)");
    }
    void TearDown() override { lua_close(state); }

    lua_State* state = nullptr;
    test::MountedMemory mem{"/mods"};
};

TEST_F(ScriptLoaders, OnlyTheFileSystemLoaderRemains)
{
    EXPECT_EQ(lua_gettop(state), 0);
    EXPECT_EQ(run(state, "return #package.loaders, type(package.loaders[1])"),
              (Values{"1", "function"}));
    EXPECT_EQ(run(state, "package.preload.pre = function() return 1 end "
                         "package.path = '/mods/?.lua' return pcall(require, 'pre')"),
              (Values{"false", "module 'pre' not found:\n\tno file '/mods/pre.lua'"}));
}

TEST_F(ScriptLoaders, DottedNamesBecomePaths)
{
    EXPECT_EQ(run(state, "package.path = '/mods/?.lua' return require('ui.menu')"),
              (Values{"menu from ui.menu"}));
}

TEST_F(ScriptLoaders, TemplatesTriedInOrderAcrossDoubledSeparators)
{
    EXPECT_EQ(run(state, "package.path = ';;/mods/first/?.lua;;/mods/second/?.lua' "
                         "return require('only')"),
              (Values{"second"}));
    EXPECT_EQ(run(state, "package.path = ';;/mods/first/?.lua;;/mods/second/?.lua;' "
                         "return pcall(require, 'a.b')"),
              (Values{"false", "module 'a.b' not found:\n\tno file '/mods/first/a/b.lua'"
                               "\n\tno file '/mods/second/a/b.lua'"}));
}

TEST_F(ScriptLoaders, ErrorTexts)
{
    EXPECT_EQ(run(state, "package.path = 5 return pcall(require, 'x')"),
              (Values{"false", "'package.path' must be a string"}));
    const Values bad = run(state, "package.path = '/mods/?.lua' return pcall(require, 'bad')");
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[1], "error loading module 'bad' from file '/mods/bad.lua':\n\t"
                      "[string \"/mods/bad.lua\"]:1: unexpected symbol near '='");
    const Values dofileBad = run(state, "return pcall(dofile, '/mods/bad.lua')");
    ASSERT_EQ(dofileBad.size(), 2u);
    EXPECT_EQ(dofileBad[1], "error loading module '/mods/bad.lua' from file '/mods/bad.lua':\n\t"
                            "[string \"/mods/bad.lua\"]:1: unexpected symbol near '='");
    EXPECT_EQ(run(state, "return pcall(dofile, '/mods/none.lua')"),
              (Values{"false", "error loading module '/mods/none.lua' from file "
                               "'/mods/none.lua':\n\t/mods/none.lua"}));
    EXPECT_EQ(run(state, "return pcall(dofile, '/mods/raises.lua')"), (Values{"false", "inside"}));
}

TEST_F(ScriptLoaders, DofileReturnsEveryValue)
{
    EXPECT_EQ(run(state, "return pcall(dofile)"),
              (Values{"false", "bad argument #1 to '?' (string expected, got no value)"}));
    EXPECT_EQ(run(state, "return dofile('/mods/three.lua')"), (Values{"1", "two", "true"}));
    EXPECT_EQ(run(state, "return select('#', dofile('/mods/three.lua'))"), (Values{"3"}));
}

TEST_F(ScriptLoaders, ChunksLongerThanOneBufferLoadWhole)
{
    std::string code = "local t = {}\n";
    for (int i = 0; i < 1000; ++i)
        code += "t[#t + 1] = " + std::to_string(i) + "\n";
    code += "return #t";
    ASSERT_GT(code.size(), 3 * ScriptChunkReader::kBufferSize);
    mem.put("long.lua", code);
    EXPECT_EQ(run(state, "return dofile('/mods/long.lua')"), (Values{"1000"}));
}

} // namespace
