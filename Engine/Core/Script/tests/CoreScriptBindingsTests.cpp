#include "Engine/Core/Script/CoreScriptBindings.h"

#include "Engine/Core/Services/PlatformServices.h"
#include "Engine/Core/Settings/Runtime/Environment.h"
#include "Platform/System/Process.h"

#include "LuaTestSupport.h"

using namespace km;
using km::test::run;
using km::test::Values;

namespace
{

class CoreScriptBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        EXPECT_EQ(registerCoreScriptBindings(state), 1);
        lua_settop(state, 0);
    }
    void TearDown() override { lua_close(state); }

    lua_State* state = nullptr;
};

TEST_F(CoreScriptBindings, ConstantsClassesAndFunctions)
{
    EXPECT_EQ(run(state, "return brindle.PriorityLower, brindle.PriorityNormal, "
                         "brindle.PriorityHigher"),
              (Values{"0", "1", "2"}));
    EXPECT_EQ(run(state, "local e = brindle.Environment "
                         "return type(e:getBranchIdentifier()), type(e:getConfigIdentifier()), "
                         "type(e:getFullHostIdentifier()), type(e:getHostIdentifier()), "
                         "type(e:getUserIdentifier()), type(e:getApplicationIdentifier()), "
                         "e:getProcessorCount()"),
              (Values{"string", "string", "string", "string", "string", "string",
                      std::to_string(getProcessorCount())}));
    EXPECT_EQ(run(state, "return brindle.Environment:getConfigIdentifier()"),
              (Values{getConfigIdentifier()}));
    const char* platform = getPlatformName();
    EXPECT_EQ(run(state, "return brindle.getCurrentPlatformName()"),
              (Values{platform != nullptr ? platform : "Win32"}));
    EXPECT_EQ(run(state, "return brindle.Console:execute('quit'), select('#', execute('quit')), "
                         "select('#', dumpStatistics()), "
                         "select('#', brindle.Database:setProperty('a', 'b', 'c')), "
                         "select('#', brindle.Database:setProperty('a', 'b', 'c', true))"),
              (Values{"", "0", "0", "0", "0"}));
}

TEST_F(CoreScriptBindings, ArgumentsAreChecked)
{
    struct Case
    {
        const char* code;
        const char* function;
    };
    const Case cases[] = {
        {"brindle.Console.execute(5, 'x')", "execute"},
        {"brindle.Console:execute('a', 'extra')", "execute"},
        {"brindle.System:setProcessPriority('high')", "setProcessPriority"},
        {"brindle.Database:setProperty('a', 'b')", "setProperty"},
        {"brindle.Database:setProperty('a', 'b', 'c', 1)", "setProperty"},
        {"brindle.Database:dumpStatistics(1)", "dumpStatistics"},
        {"brindle.Environment:getProcessorCount(1)", "getProcessorCount"},
        {"brindle.Environment.getUserIdentifier(brindle.Console)", "getUserIdentifier"},
        {"brindle.SettingsManager:globalApplySettings(1)", "globalApplySettings"},
        {"brindle.getCurrentPlatformName(1)", "getCurrentPlatformName"},
    };
    for (const Case& c : cases)
    {
        const Values result = run(state, std::string("return ") + c.code);
        ASSERT_EQ(result.size(), 1u) << c.code;
        EXPECT_EQ(result[0].rfind(
                      std::string("error: test:1: error in function '") + c.function + "'.", 0),
                  0u)
            << c.code << " -> " << result[0];
    }
}

TEST_F(CoreScriptBindings, ArgumentErrorTextIsToluas)
{
    EXPECT_EQ(run(state, "return brindle.Console.execute(5, 'x')"),
              (Values{"error: test:1: error in function 'execute'.\n     argument #1 is 'number'; "
                      "'km::Console' expected.\n"}));
}

TEST_F(CoreScriptBindings, ProcessPriority)
{
    const Platform::ProcessPriorityClass before = Platform::getProcessPriorityClass();
    EXPECT_EQ(run(state, "brindle.System:setProcessPriority(7) return 1"), (Values{"1"}));
    EXPECT_EQ(Platform::getProcessPriorityClass(), before);
    if (before == Platform::ProcessPriority_Normal)
    {
        EXPECT_EQ(run(state, "brindle.System:setProcessPriority(brindle.PriorityNormal + 0.5) "
                             "return 1"),
                  (Values{"1"}));
        EXPECT_EQ(Platform::getProcessPriorityClass(), Platform::ProcessPriority_Normal);
    }
}

TEST_F(CoreScriptBindings, OpeningTwiceKeepsOnePackage)
{
    registerCoreScriptBindings(state);
    lua_settop(state, 0);
    EXPECT_EQ(run(state, "return brindle.Console:execute('x'), tableToString({1})"),
              (Values{"", "{ 1, }"}));
}

} // namespace
