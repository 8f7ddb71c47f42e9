#include "Engine/Core/Script/ScriptContext.h"

#include "LuaTestSupport.h"

#include <string>

using namespace km;
using km::test::run;
using km::test::Values;

namespace
{

class ScriptContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context = new ScriptContext();
        context->addRef();
        state = context->getLuaState();
        ASSERT_NE(state, nullptr);
        mem.put("ok.lua", "fromFile = 'yes'");
        mem.put("bad.lua", "x = = 1");
        mem.put("raises.lua", "error('file failed', 0)");
    }
    void TearDown() override { context->release(); }

    // Runs text, expecting failure, and answers the error text.
    std::string failure(const std::string& text)
    {
        String error;
        EXPECT_FALSE(context->executeString(text.data(), text.size(), &error)) << text;
        EXPECT_EQ(lua_gettop(state), 0);
        return error.c_str();
    }

    ScriptContext* context = nullptr;
    lua_State* state = nullptr;
    test::MountedMemory mem{"/ctx"};
};

TEST_F(ScriptContextTest, OpensItsLibrariesWithoutProgramsOrNativeCode)
{
    EXPECT_EQ(run(state, "return type(vfs), type(brindle), #package.loaders, type(string.format), "
                         "os.execute, io.popen, package.loadlib, type(tableToString)"),
              (Values{"table", "table", "1", "function", "nil", "nil", "nil", "function"}));
    EXPECT_EQ(context->getCollectGarbage(), true);
}

TEST_F(ScriptContextTest, ExecuteStringSucceedsAndKeepsGlobals)
{
    String error("untouched");
    const char text[] = "value = 41 + 1garbage after the length";
    EXPECT_TRUE(context->executeString(text, 14, &error));
    EXPECT_STREQ(error.c_str(), "untouched");
    EXPECT_TRUE(context->executeString(String("value = value + 1"), &error));
    EXPECT_EQ(run(state, "return value"), (Values{"43"}));
    EXPECT_EQ(lua_gettop(state), 0);
}

TEST_F(ScriptContextTest, ExecuteStringFailureTexts)
{
    EXPECT_EQ(failure("x = = 1"),
              "executeString loadbuffer error: [string \"LuaContext_executeString\"]:1: "
              "unexpected symbol near '=' (executing 'x = = 1')");
    EXPECT_EQ(failure("error('boom')"),
              "[string \"LuaContext_executeString\"]:1: boom (executing 'error('boom')')");
    EXPECT_EQ(failure("error({})"), "<unknown> (executing 'error({})')");
    EXPECT_EQ(failure("error(7, 0)"), "7 (executing 'error(7, 0)')");
    EXPECT_FALSE(context->executeString("error('no text wanted')", 22, nullptr));
    // The whole statement runs, however long.
    std::string longText = "longValue = '" + std::string(300, 'v') + "'";
    EXPECT_TRUE(context->executeString(longText.data(), longText.size()));
    EXPECT_EQ(run(state, "return #longValue"), (Values{"300"}));
}

TEST_F(ScriptContextTest, ExecuteFile)
{
    String error("untouched");
    EXPECT_TRUE(context->executeFile("/ctx/ok.lua", true, nullptr, &error));
    EXPECT_EQ(run(state, "return fromFile"), (Values{"yes"}));
    EXPECT_TRUE(context->executeFile("/ctx/none.lua", false, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "untouched");
    EXPECT_FALSE(context->executeFile("/ctx/none.lua", true, &getVirtualFileSystem(), &error));
    EXPECT_STREQ(error.c_str(), "Unable to open file '/ctx/none.lua' for reading");
    EXPECT_FALSE(context->executeFile("/ctx/bad.lua", true, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "executeString loadbuffer error: [string \"/ctx/bad.lua\"]:1: "
                                "unexpected symbol near '='");
    EXPECT_FALSE(context->executeFile("/ctx/raises.lua", false, nullptr, &error));
    EXPECT_STREQ(error.c_str(), "file failed");
    EXPECT_EQ(lua_gettop(state), 0);
}

TEST_F(ScriptContextTest, CallFunctionAndCallGlobal)
{
    ASSERT_TRUE(context->executeString(String(
        "calls = 0 function bump() calls = calls + 1 end function fails() error('bad', 0) end "
        "function failsOddly() error({}) end _G['a.b'] = bump a = { b = fails }")));
    String error("untouched");
    EXPECT_TRUE(context->callFunction("bump", &error));
    EXPECT_TRUE(context->callFunction("a.b", &error));
    EXPECT_STREQ(error.c_str(), "untouched");
    EXPECT_FALSE(context->callFunction("nope", &error));
    EXPECT_STREQ(error.c_str(), "Function 'nope'not found");
    EXPECT_FALSE(context->callFunction("fails", &error));
    EXPECT_STREQ(error.c_str(), "bad (while calling function 'fails')");
    EXPECT_FALSE(context->callFunction("failsOddly", &error));
    EXPECT_STREQ(error.c_str(), "<null> (while calling function 'failsOddly')");
    EXPECT_FALSE(context->callFunction("calls", &error));
    context->callGlobal("bump");
    context->callGlobal("nope");
    context->callGlobal("fails");
    EXPECT_EQ(run(state, "return calls"), (Values{"3"}));
    EXPECT_EQ(lua_gettop(state), 0);
}

TEST_F(ScriptContextTest, TableToStringLayout)
{
    struct Case
    {
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {"{}", "{ }"},
        {"{1, 2}", "{ 1, 2, }"},
        {"{1, 2, 3, 4, 5, 6, 7}", "{1, 2, 3, 4, 5, 6, 7, }"},
        {"{x = 1}", "{ [\"x\"] = 1, }"},
        {"{1, 2, [10] = 3, [false] = 0, [true] = 1, b = 's\\n', a = {}}",
         "{1, 2, [10] = 3, [true] = 1, [false] = 0, [\"a\"] = { }, [\"b\"] = \"s\\\n\", }"},
        {"{1, 2, 3, 4, 5, 6}", "{1, 2, 3, 4, 5, 6, }"},
        {"{{true}, 'q\"'}", "{ { true, }, \"q\\\"\", }"},
        {"5", "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(state, std::string("return tableToString(") + c.value + ")"),
                  (Values{c.text}))
            << c.value;
    const std::string nilError = run(state, "return tableToString(nil)").at(0);
    EXPECT_EQ(nilError.substr(nilError.size() - 19), ": assertion failed!") << nilError;
    EXPECT_EQ(run(state, "return pcall(tableToString, {[{}] = 1})").at(0), "false");
}

TEST_F(ScriptContextTest, GetTableAsString)
{
    ASSERT_TRUE(context->executeString(
        String("Core = { Enabled = true } Game = { Level = { 'l' }, ['x.y'] = { 2 } } "
               "_G[\"it's\"] = { 1 }")));
    String text("prefix:");
    EXPECT_TRUE(context->getTableAsString("Core", text));
    EXPECT_STREQ(text.c_str(), "prefix:{ [\"Enabled\"] = true, }");
    text.clear();
    EXPECT_TRUE(context->getTableAsString("Game.Level", text));
    EXPECT_STREQ(text.c_str(), "{ \"l\", }");
    text.clear();
    EXPECT_TRUE(context->getTableAsString("Game.x.y", text));
    EXPECT_STREQ(text.c_str(), "{ 2, }");
    text.clear();
    // Names reach the lookup as they are: quotes and length do not matter.
    EXPECT_TRUE(context->getTableAsString("it's", text));
    EXPECT_STREQ(text.c_str(), "{ 1, }");
    const std::string longName(200, 'n');
    ASSERT_TRUE(context->executeString(String((longName + " = { 3 }").c_str())));
    text.clear();
    EXPECT_TRUE(context->getTableAsString(longName.c_str(), text));
    EXPECT_STREQ(text.c_str(), "{ 3, }");
    text.clear();
    for (const char* unknown : {"Nothing", "Nothing.field", "Core.none", "Game.]"})
    {
        EXPECT_FALSE(context->getTableAsString(unknown, text)) << unknown;
        EXPECT_EQ(lua_gettop(state), 0);
    }
    EXPECT_STREQ(text.c_str(), "");
}

TEST_F(ScriptContextTest, TurningCollectionOnRunsOneFullCollection)
{
    const char garbage[] = "local t = {} for i = 1, 20000 do t[i] = { i } end";
    context->setCollectGarbage(false);
    lua_gc(state, LUA_GCSTOP, 0);
    ASSERT_TRUE(context->executeString(garbage, sizeof(garbage) - 1));
    const int before = lua_gc(state, LUA_GCCOUNT, 0);
    context->setCollectGarbage(true);
    const int after = lua_gc(state, LUA_GCCOUNT, 0);
    EXPECT_LT(after, before / 2);
    ASSERT_TRUE(context->executeString(garbage, sizeof(garbage) - 1));
    const int again = lua_gc(state, LUA_GCCOUNT, 0);
    context->setCollectGarbage(true);
    EXPECT_GE(lua_gc(state, LUA_GCCOUNT, 0), again);
    lua_gc(state, LUA_GCRESTART, 0);
}

TEST(ScriptAllocate, ResizesKeepBytesAndZeroFrees)
{
    auto* block = static_cast<char*>(scriptAllocate(nullptr, nullptr, 0, 16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        block[i] = char('a' + i);
    block = static_cast<char*>(scriptAllocate(nullptr, block, 16, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 16), "abcdefghijklmnop");
    block = static_cast<char*>(scriptAllocate(nullptr, block, 4096, 4));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 4), "abcd");
    EXPECT_EQ(scriptAllocate(nullptr, block, 4, 0), nullptr);
}

TEST_F(ScriptContextTest, LockIsRecursive)
{
    context->getLock().lock();
    EXPECT_TRUE(context->executeString(String("nested = 1")));
    context->getLock().unlock();
}

TEST_F(ScriptContextTest, CommandLineTableKeepsArgumentBytes)
{
    const char* arguments[] = {"game.exe", "-Level", "]==] os.exit() --[==[",
                               "-Single",  "-x",     "plain"};
    setScriptCommandLine(*context, 6, arguments);
    EXPECT_EQ(run(state, "return commandLine[1], commandLine.level, commandLine.single, "
                         "commandLine.x, commandLine[5], #commandLine"),
              (Values{"-Level", "]==] os.exit() --[==[", "true", "plain", "plain", "5"}));
}

} // namespace

namespace
{
TEST_F(ScriptContextTest, GetGlobalCopiesTextsAndNumbersOfPlainAndDottedNames)
{
    ASSERT_TRUE(context->executeString(String("Game = { Level = 'Levels/Test', Laps = 3 } "
                                              "plain = 'p' tab = {} notTable = 5")));
    struct Case
    {
        const char* name;
        bool found;
        const char* text;
    };
    const Case cases[] = {
        {"Game.Level", true, "Levels/Test"},
        {"Game.Laps", true, "3"},
        {"plain", true, "p"},
        {"Game.Missing", false, "keep"},
        {"tab", false, "keep"},
        {"notTable.x", false, "keep"},
        {"absent.x", false, "keep"},
    };
    for (const Case& c : cases)
    {
        String out("keep");
        EXPECT_EQ(c.found, context->getGlobal(c.name, out)) << c.name;
        EXPECT_STREQ(c.text, out.c_str()) << c.name;
        EXPECT_EQ(0, lua_gettop(state));
    }
}
} // namespace
