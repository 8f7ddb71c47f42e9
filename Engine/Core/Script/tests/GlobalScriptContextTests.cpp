#include "Engine/Core/Script/ScriptContext.h"
#include "Engine/Core/Script/ScriptOutput.h"

#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include "LuaTestSupport.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace km;

namespace
{

struct CapturedOutput
{
    std::mutex lock;
    std::vector<std::string> lines;
    static void write(void* self, const char* text, size_t length)
    {
        auto* out = static_cast<CapturedOutput*>(self);
        std::lock_guard<std::mutex> guard(out->lock);
        out->lines.emplace_back(text, length);
    }
};

class CaptureScope
{
public:
    explicit CaptureScope(CapturedOutput& out)
    {
        setScriptOutputSink(&CapturedOutput::write, &out, &m_sink, &m_user);
    }
    ~CaptureScope() { setScriptOutputSink(m_sink, m_user); }

private:
    ScriptOutputSink m_sink = nullptr;
    void* m_user = nullptr;
};

TEST(GlobalScriptContext, OneContextWithPrintFunctions)
{
    ScriptContext& context = getScriptContext();
    EXPECT_EQ(&context, &getScriptContext());
    CapturedOutput out;
    CaptureScope capture(out);
    String error;
    EXPECT_TRUE(context.executeString(
        String("print('a', 1, nil, true) print() ingamePrint('chan', 'x', 2) ingamePrint()"),
        &error))
        << error.c_str();
    EXPECT_EQ(out.lines, (std::vector<std::string>{"a\t1\tnil\ttrue", "", "LUA: x2", "LUA: "}));
    EXPECT_FALSE(context.executeString(
        String("local t = setmetatable({}, {__tostring = function() return 1 end}) print(t)"),
        &error));
    EXPECT_NE(std::string(error.c_str()).find("'tostring' must return a string to 'print'"),
              std::string::npos)
        << error.c_str();
    EXPECT_FALSE(context.executeString(
        String("local t = setmetatable({}, {__tostring = function() return {} end}) "
               "ingamePrint('c', t)"),
        &error));
    EXPECT_NE(std::string(error.c_str()).find("'tostring' must return a string to 'print'"),
              std::string::npos);
    EXPECT_EQ(lua_gettop(context.getLuaState()), 0);
}

TEST(GlobalScriptContext, IsTheSettingsValueProvider)
{
    TypeInfo::initializeAll();
    ScriptContext& context = getScriptContext();
    ASSERT_TRUE(context.executeString(String("ScriptProvidedCount = 42")));
    // Registrations last as long as the process's manager: the storage does too.
    static int32_t count = 0;
    getSettingsManager().registerVariable("ScriptProvidedCount", typeInfoOf<int32_t>(), &count);
    EXPECT_EQ(count, 42);
    // A script re-applies the settings: the manager reads the value back through this context
    // while the script still runs.
    String error;
    EXPECT_TRUE(context.executeString(String("ScriptProvidedCount = 7 applySettings()"), &error))
        << error.c_str();
    EXPECT_EQ(count, 7);
    EXPECT_EQ(lua_gettop(context.getLuaState()), 0);
}

// A settings record takes its fields from the text of the script table of its name.
TEST(GlobalScriptContext, RecordTakesItsFieldsFromTheScriptTable)
{
    TypeInfo::initializeAll();
    ScriptContext& context = getScriptContext();
    ASSERT_TRUE(context.executeString(
        String("ScriptCore = { MaxJobThreadCount = 3, UseDiskCaching = true, LevelLayer = -2 }")));
    static CoreSettings record;
    getSettingsManager().registerVariable("ScriptCore", &CoreSettings::s_typeInfo, &record);
    EXPECT_EQ(record.MaxJobThreadCount, 3);
    EXPECT_TRUE(record.UseDiskCaching);
    EXPECT_EQ(record.LevelLayer, -2);
    EXPECT_EQ(record.JobProcessorCount, -1);
}

// Two threads use the context (one re-applying settings from a script, taking the script lock
// then the settings lock; one reading tables) while a third registers variables (the settings
// manager asks the context, taking the settings lock, releasing it, then the script lock).
TEST(GlobalScriptContext, ThreadsShareTheContextWhileSettingsRegister)
{
    TypeInfo::initializeAll();
    ScriptContext& context = getScriptContext();
    ASSERT_TRUE(context.executeString(String("RaceValue = 3 RaceTable = { 1, 2 }")));
    constexpr int kRounds = 200;
    static int32_t values[kRounds];
    std::thread applier(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
                EXPECT_TRUE(context.executeString(String("applySettings()")));
        });
    std::thread reader(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                String text;
                EXPECT_TRUE(context.getTableAsString("RaceTable", text));
                EXPECT_STREQ(text.c_str(), "{ 1, 2, }");
            }
        });
    std::thread registrar(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                const std::string name = "RaceValue" + std::to_string(i);
                ASSERT_TRUE(
                    context.executeString(String((name + " = " + std::to_string(i)).c_str())));
                getSettingsManager().registerVariable(name.c_str(), typeInfoOf<int32_t>(),
                                                      &values[i]);
            }
        });
    applier.join();
    reader.join();
    registrar.join();
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(values[i], i);
    EXPECT_EQ(lua_gettop(context.getLuaState()), 0);
}

} // namespace
