#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include "Engine/Core/Reflection/DataContainer.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Reflection/TypeInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace km
{

KM_REFLECTION_MODULE(SettingsRuntimeTest)

class RenderTestSettings : public DataContainer
{
    KM_REFLECTED_CLASS(RenderTestSettings)
public:
    ~RenderTestSettings() override
    {
        if (destroyed)
            ++*destroyed;
    }
    bool Enable = true;
    int32_t Quality = 2;
    int* destroyed = nullptr;
};

struct PairValue
{
    KM_REFLECTED_VALUE_TYPE(PairValue)
    int32_t B = 1;
    int32_t C = 2;
};

KM_CLASS(RenderTestSettings, DataContainer, SettingsRuntimeTest,
         KM_FIELD(Enable, "Enable") KM_FIELD(Quality, "Quality"))
KM_VALUE_TYPE(PairValue, SettingsRuntimeTest, KM_FIELD(B, "B") KM_FIELD(C, "C"))

namespace
{

RenderTestSettings* makeSettings(int* destroyed = nullptr)
{
    TypeInfo::initializeAll();
    auto* object = static_cast<RenderTestSettings*>(
        RenderTestSettings::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->destroyed = destroyed;
    return object;
}

// A provider answering from a map; counts its calls.
struct FakeProvider
{
    std::map<std::string, std::string> values;
    std::atomic<int> calls{0};

    static bool answer(void* self, const char* name, String& text)
    {
        auto* provider = static_cast<FakeProvider*>(self);
        ++provider->calls;
        auto found = provider->values.find(name);
        if (found == provider->values.end())
            return false;
        text.assignCString(found->second.c_str());
        return true;
    }
};

TEST(SettingsManager, NamesIgnoreCase)
{
    SettingsManager manager;
    RenderTestSettings* render = makeSettings();
    EXPECT_EQ(manager.addSettings("Render", render), render);
    EXPECT_EQ(manager.findByName("RENDER"), render);
    EXPECT_TRUE(manager.setValue("render.enable", "false"));
    EXPECT_FALSE(render->Enable);
    const TypeInfo* type = nullptr;
    EXPECT_EQ(manager.getValueAddress("Render.Enable", &type), &render->Enable);
    EXPECT_EQ(type, typeInfoOf<bool>());
    EXPECT_TRUE(manager.hasValue("render"));
    EXPECT_FALSE(manager.setValue("render", "x"));
    EXPECT_EQ(manager.getValueAddress("render", &type), nullptr);
}

TEST(SettingsManager, SecondRegistrationKeepsFirstAndDestroysNewcomer)
{
    SettingsManager manager;
    int destroyed = 0;
    RenderTestSettings* first = makeSettings(&destroyed);
    RenderTestSettings* second = makeSettings(&destroyed);
    EXPECT_EQ(manager.addSettings("Render", first), first);
    EXPECT_EQ(manager.addSettings("render", second), first);
    EXPECT_EQ(destroyed, 1);

    // A newcomer someone else holds survives.
    RenderTestSettings* held = makeSettings(&destroyed);
    held->addRef();
    EXPECT_EQ(manager.addSettings("Render", held), first);
    EXPECT_EQ(destroyed, 1);
    held->release();
    EXPECT_EQ(destroyed, 2);
}

TEST(SettingsManager, FindByTypeGivesLastRegistered)
{
    SettingsManager manager;
    RenderTestSettings* a = makeSettings();
    RenderTestSettings* b = makeSettings();
    manager.addSettings("A", a);
    EXPECT_EQ(manager.findByType<RenderTestSettings>(), a);
    manager.addSettings("B", b);
    EXPECT_EQ(manager.findByType<RenderTestSettings>(), b);
    EXPECT_EQ(manager.findByName("a"), a);
    EXPECT_EQ(manager.findByName("b"), b);
    EXPECT_EQ(manager.findByType(&PairValue::s_typeInfo), nullptr);
}

TEST(SettingsManager, DottedNamesOfValueTypeVariables)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    PairValue pair;
    manager.registerVariable("A", &PairValue::s_typeInfo, &pair);
    struct Case
    {
        const char* name;
        const char* text;
        bool ok;
        int32_t b;
        int32_t c;
    } cases[] = {
        {"A.B", "5", true, 5, 2},        {"a.b.c", "6", true, 6, 2}, {"A..C", "7", true, 6, 7},
        {".A.C.", "8", true, 6, 8},      {"A.D", "9", false, 6, 8},  {"A", "(3,4)", true, 3, 4},
        {"Missing.B", "1", false, 3, 4},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(manager.setValue(c.name, c.text), c.ok) << c.name;
        EXPECT_EQ(pair.B, c.b) << c.name;
        EXPECT_EQ(pair.C, c.c) << c.name;
    }
    String text;
    EXPECT_TRUE(manager.getValueText("A.C", text));
    EXPECT_STREQ(text.c_str(), "4");
}

TEST(SettingsManager, ShortestPrefixWinsAndSixteenPartsCount)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    PairValue x;
    int32_t xy = 0;
    manager.registerVariable("X", &PairValue::s_typeInfo, &x);
    manager.registerVariable("X.B", typeInfoOf<int32_t>(), &xy);
    EXPECT_TRUE(manager.setValue("X.B", "11"));
    EXPECT_EQ(x.B, 11);
    EXPECT_EQ(xy, 0);

    // A variable whose name needs 17 parts is out of reach.
    int32_t deep = 0;
    std::string name16 = "p1";
    for (int i = 2; i <= 16; ++i)
        name16 += ".p" + std::to_string(i);
    manager.registerVariable(name16.c_str(), typeInfoOf<int32_t>(), &deep);
    EXPECT_TRUE(manager.setValue((name16 + ".p17").c_str(), "3"));
    EXPECT_EQ(deep, 3);
    int32_t deeper = 0;
    std::string name17 = name16 + ".q";
    manager.registerVariable("q0", typeInfoOf<int32_t>(), &deeper);
    EXPECT_FALSE(manager.setValue(("a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q0"), "3"));
    EXPECT_EQ(deeper, 0);
}

TEST(SettingsManager, ProviderValuesOnRegistrationAndApplyAll)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    FakeProvider provider;
    int32_t count = 1;
    manager.registerVariable("Count", typeInfoOf<int32_t>(), &count);
    manager.applyAll();
    EXPECT_EQ(count, 1); // no provider: nothing changes

    provider.values["Count"] = "42";
    provider.values["Render"] = "{[Quality]=7}";
    manager.setValueProvider(&provider, &FakeProvider::answer);
    EXPECT_EQ(count, 42);

    RenderTestSettings* render = makeSettings();
    manager.addSettings("Render", render);
    EXPECT_EQ(render->Quality, 7);

    provider.values["Count"] = "not a number";
    render->Quality = 1;
    globalApplySettings(); // the process manager is another object
    EXPECT_EQ(render->Quality, 1);
    manager.applyAll();
    EXPECT_EQ(render->Quality, 7);
    EXPECT_EQ(count, 42);
}

TEST(SettingsManager, OwnedAndStringVariables)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    int32_t initial = 9;
    void* owned = manager.registerOwnedVariable("Owned", typeInfoOf<int32_t>(), 4, &initial);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(uintptr_t(owned) % 16, 0u);
    EXPECT_EQ(*static_cast<int32_t*>(owned), 9);
    EXPECT_EQ(manager.registerOwnedVariable("owned", typeInfoOf<int32_t>(), 4, nullptr), owned);

    String* text = manager.registerStringVariable("Name", "abc");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->c_str(), "abc");
    EXPECT_EQ(manager.registerStringVariable("NAME", "zzz"), text);

    PairValue source;
    source.B = 5;
    auto* typed = static_cast<PairValue*>(
        manager.registerTypedVariable("Typed", &PairValue::s_typeInfo, &source));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->B, 5);
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_TRUE(manager.getValueText("Typed.B", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "5");
}

TEST(SettingsManager, ListingSortedInBothModes)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    int32_t count = 3;
    PairValue pair;
    manager.registerVariable("Count", typeInfoOf<int32_t>(), &count, "min=0");
    manager.registerVariable("Pair", &PairValue::s_typeInfo, &pair);
    manager.addSettings("Render", makeSettings());

    String print;
    manager.listSettings(print, nullptr, nullptr, SettingsListMode::Print, true);
    EXPECT_STREQ(print.c_str(), "Count(Int32) = 3\n"
                                "Pair(PairValue)\n"
                                "Pair.B(Int32) = 1\n"
                                "Pair.C(Int32) = 2\n"
                                "Render(RenderTestSettings)\n"
                                "Render.Enable(Boolean) = true\n"
                                "Render.Quality(Int32) = 2\n");

    String flat;
    manager.listSettings(flat, nullptr, nullptr, SettingsListMode::Print, false);
    EXPECT_STREQ(flat.c_str(), "Count(Int32) = 3\nRender(RenderTestSettings)\n");

    String filtered;
    manager.listSettings(
        filtered,
        [](void*, const char* name, const char*, uint32_t)
        { return std::strcmp(name, "Count") == 0; },
        nullptr, SettingsListMode::Print, true);
    EXPECT_STREQ(filtered.c_str(), "Count(Int32) = 3\n");
}

TEST(SettingsManager, ScriptListingQuotesTexts)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    int32_t a = 1;
    int32_t b = 2;
    manager.registerVariable("Plain", typeInfoOf<int32_t>(), &a, "x]==]\"y");
    manager.registerVariable("Cat.Value", typeInfoOf<int32_t>(), &b, "help='h'");
    String script;
    manager.listSettings(script, nullptr, nullptr, SettingsListMode::Script, false);
    EXPECT_STREQ(script.c_str(),
                 "{name=\"Cat.Value\",type=\"Int32\",value=2,meta=\"help='h',category='Cat'\"},\n"
                 "{name=\"Plain\",type=\"Int32\",value=1,meta=\"x]==]\\\"y\"},\n");

    SettingsManager tagged;
    tagged.addSettings("Render", makeSettings(), 7);
    String withTag;
    tagged.listSettings(withTag, nullptr, nullptr, SettingsListMode::Script, false);
    EXPECT_STREQ(withTag.c_str(),
                 "{name=\"Render\",type=\"RenderTestSettings\",value=,meta=\"7\"},\n");
}

TEST(LuaQuoted, EscapesLikePercentQ)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\""},           {"abc", "\"abc\""},     {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""}, {"a\nb", "\"a\\\nb\""}, {"a\rb", "\"a\\rb\""},
        {"]==]", "\"]==]\""},
    };
    for (const auto& c : cases)
    {
        String out;
        appendLuaQuoted(out, c.first);
        EXPECT_STREQ(out.c_str(), c.second);
    }
}

// The provider takes its own lock and, under it, another thread calls into the manager (as the
// script context does). The manager must not ask the provider while holding its lock.
TEST(SettingsManager, ProviderIsAskedWithoutTheManagerLock)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    struct LockingProvider
    {
        SettingsManager* manager;
        std::recursive_mutex lock;
        static bool answer(void* self, const char*, String& text)
        {
            auto* provider = static_cast<LockingProvider*>(self);
            std::lock_guard<std::recursive_mutex> guard(provider->lock);
            std::thread other([&] { provider->manager->setValue("Other", "5"); });
            other.join();
            text.assignCString("1");
            return true;
        }
    } provider{&manager, {}};
    int32_t other = 0;
    int32_t value = 0;
    manager.registerVariable("Other", typeInfoOf<int32_t>(), &other);
    manager.setValueProvider(&provider, &LockingProvider::answer);
    manager.registerVariable("Value", typeInfoOf<int32_t>(), &value);
    EXPECT_EQ(value, 1);
}

// One thread registers (the provider is asked), another sets values under the provider's lock.
TEST(SettingsManager, RegistrationRacesProviderThread)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    struct LockingProvider
    {
        std::mutex lock;
        static bool answer(void* self, const char*, String& text)
        {
            std::lock_guard<std::mutex> guard(static_cast<LockingProvider*>(self)->lock);
            text.assignCString("3");
            return true;
        }
    } provider;
    manager.setValueProvider(&provider, &LockingProvider::answer);
    static int32_t values[200];
    std::atomic<bool> done{false};
    std::thread registrar(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                std::string name = "v" + std::to_string(i);
                manager.registerVariable(name.c_str(), typeInfoOf<int32_t>(), &values[i]);
            }
            done = true;
        });
    std::thread setter(
        [&]
        {
            while (!done)
            {
                std::lock_guard<std::mutex> guard(provider.lock);
                manager.setValue("v0", "3");
                manager.hasValue("v100");
            }
        });
    registrar.join();
    setter.join();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(values[i], 3);
}

} // namespace
} // namespace km
