// The "Core" text fields (plain `const char*` fields with literal defaults) through the settings
// manager: set by name, read back, replaced, listed, filled from a provider's record text.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace km
{
namespace
{

// Counts the blocks it hands out that are not yet given back.
class CountingAllocator : public Allocator
{
public:
    CountingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        void* block = nullptr;
        if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment,
                           size ? size : 1) != 0)
            return nullptr;
        ++live;
        return block;
    }
    void freeRaw(void* block, uint32_t) override
    {
        if (!block)
            return;
        --live;
        std::free(block);
    }
    int live = 0;
};

struct TextField
{
    const char* name;
    const char* CoreSettings::*member;
};

const TextField kTextFields[] = {
    {"Host", &CoreSettings::Host},
    {"HostUser", &CoreSettings::HostUser},
    {"HostUserDomain", &CoreSettings::HostUserDomain},
    {"InitSeed", &CoreSettings::InitSeed},
    {"TelemetryServer", &CoreSettings::TelemetryServer},
    {"BugTrackerServer", &CoreSettings::BugTrackerServer},
    {"GameConfigurationName", &CoreSettings::GameConfigurationName},
    {"ProfileDirectoryName", &CoreSettings::ProfileDirectoryName},
    {"AvailableLanguages", &CoreSettings::AvailableLanguages},
    {"AvailableAudioLanguages", &CoreSettings::AvailableAudioLanguages},
};

std::string valueText(SettingsManager& manager, const std::string& name)
{
    String text;
    if (!manager.getValueText(name.c_str(), text))
        return "<none>";
    return text.c_str();
}

TEST(CoreTextFields, DefaultsReadByName)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    CoreSettings core;
    manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
    const CoreSettings defaults;
    for (const TextField& field : kTextFields)
    {
        EXPECT_EQ(valueText(manager, std::string("Core.") + field.name), defaults.*field.member)
            << field.name;
        EXPECT_TRUE(manager.hasValue((std::string("core.") + field.name).c_str()));
    }
    EXPECT_EQ(valueText(manager, "core.host"), "127.0.0.1");
    EXPECT_EQ(valueText(manager, "Core.BugTrackerServer"), "http://bugs.studio.internal:8080/");
    EXPECT_FALSE(manager.setValue("Core.NoSuchText", "x"));
}

TEST(CoreTextFields, SetFromCommandLineThenReplacedTwice)
{
    TypeInfo::initializeAll();
    CountingAllocator counting;
    const CoreSettings defaults;
    CoreSettings core;
    {
        SettingsManager manager(&counting);
        manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
        for (const TextField& field : kTextFields)
        {
            const std::string option = std::string("-") + field.name;
            const std::string value = std::string(field.name) + "-from-command-line";
            const char* arguments[] = {"game", "-other", option.c_str(), value.c_str()};
            CommandLine line(4, arguments);
            const char* given = CommandLine::getOption(field.name);
            ASSERT_NE(given, nullptr) << field.name;
            const std::string name = std::string("Core.") + field.name;
            EXPECT_TRUE(manager.setValue(name.c_str(), given)) << field.name;
            EXPECT_EQ(valueText(manager, name), value);
            EXPECT_STREQ(core.*field.member, value.c_str());
            EXPECT_NE(core.*field.member, given) << "the manager keeps its own copy";
        }
        CommandLine::reset();
        const int afterFirst = counting.live;
        for (const TextField& field : kTextFields)
        {
            const std::string name = std::string("core.") + field.name;
            EXPECT_TRUE(manager.setValue(name.c_str(), "second"));
            EXPECT_TRUE(manager.setValue(name.c_str(), "third value"));
            EXPECT_EQ(valueText(manager, name), "third value");
            EXPECT_STREQ(core.*field.member, "third value");
        }
        EXPECT_EQ(counting.live, afterFirst) << "replaced copies are freed";
    }
    EXPECT_EQ(counting.live, 0);
    // The manager gave back the literal defaults it found and never wrote into them.
    for (const TextField& field : kTextFields)
        EXPECT_EQ(core.*field.member, defaults.*field.member) << field.name;
    EXPECT_STREQ(defaults.Host, "127.0.0.1");
    EXPECT_STREQ(defaults.AvailableLanguages, "*");
}

TEST(CoreTextFields, OwnerAssignmentIsKeptAndNeverFreed)
{
    TypeInfo::initializeAll();
    CountingAllocator counting;
    CoreSettings core;
    static const char s_ownerText[] = "owner";
    {
        SettingsManager manager(&counting);
        manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
        EXPECT_TRUE(manager.setValue("Core.HostUser", "first"));
        core.HostUser = s_ownerText; // the socket start-up fills the field with its own text
        EXPECT_EQ(valueText(manager, "Core.HostUser"), "owner");
        EXPECT_TRUE(manager.setValue("Core.HostUser", "second"));
        EXPECT_STREQ(core.HostUser, "second");
    }
    EXPECT_EQ(counting.live, 0);
    EXPECT_EQ(core.HostUser, s_ownerText);
    EXPECT_STREQ(s_ownerText, "owner");
}

TEST(CoreTextFields, Listed)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    CoreSettings core;
    manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
    EXPECT_TRUE(manager.setValue("Core.GameConfigurationName", "Retail"));

    String print;
    manager.listSettings(print, nullptr, nullptr, SettingsListMode::Print, true);
    const std::string listing = print.c_str();
    const char* expected[] = {
        "Core(CoreSettings)\n",
        "Core.AvailableAudioLanguages(CString) = *\n",
        "Core.AvailableLanguages(CString) = *\n",
        "Core.BugTrackerServer(CString) = http://bugs.studio.internal:8080/\n",
        "Core.GameConfigurationName(CString) = Retail\n",
        "Core.Host(CString) = 127.0.0.1\n",
        "Core.HostUser(CString) = \n",
        "Core.HostUserDomain(CString) = \n",
        "Core.InitSeed(CString) = \n",
        "Core.JobProcessorCount(Int32) = -1\n",
        "Core.ProfileDirectoryName(CString) = \n",
        "Core.TelemetryServer(CString) = \n",
    };
    size_t previous = 0;
    for (const char* line : expected)
    {
        const size_t at = listing.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_GE(at, previous) << line << " is sorted";
        previous = at;
    }

    String script;
    manager.listSettings(
        script,
        [](void*, const char* name, const char*, uint32_t)
        { return std::strcmp(name, "Core") == 0; },
        nullptr, SettingsListMode::Script, true);
    EXPECT_NE(std::string(script.c_str())
                  .find("{name=\"Core.Host\",type=\"CString\",value=127.0.0.1,"
                        "meta=\"category='Core'\"},\n"),
              std::string::npos);

    String flat;
    manager.listSettings(flat, nullptr, nullptr, SettingsListMode::Print, false);
    EXPECT_EQ(std::string(flat.c_str()).find("Core.Host"), std::string::npos);
}

TEST(CoreTextFields, FilledFromProviderRecordText)
{
    TypeInfo::initializeAll();
    CountingAllocator counting;
    CoreSettings core;
    {
        SettingsManager manager(&counting);
        manager.setValueProvider(nullptr,
                                 [](void*, const char* name, String& text)
                                 {
                                     if (std::strcmp(name, "Core") != 0)
                                         return false;
                                     text.assignCString("{[host]=\"10.0.0.9\",[InitSeed]=seed7,"
                                                        "[MaxJobThreadCount]=3,"
                                                        "[AvailableLanguages]=\"en;\\\"fr\\\"\"}");
                                     return true;
                                 });
        manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
        EXPECT_STREQ(core.Host, "10.0.0.9");
        EXPECT_STREQ(core.InitSeed, "seed7");
        EXPECT_STREQ(core.AvailableLanguages, "en;\"fr\"");
        EXPECT_EQ(core.MaxJobThreadCount, 3);
        EXPECT_STREQ(core.HostUser, "");
        manager.applyAll(); // applied again: the copies are replaced, not piled up
        EXPECT_STREQ(core.Host, "10.0.0.9");
    }
    EXPECT_EQ(counting.live, 0);
    EXPECT_STREQ(core.Host, "127.0.0.1");
}

TEST(CoreTextFields, WholeRecordThroughSetValue)
{
    TypeInfo::initializeAll();
    SettingsManager manager;
    CoreSettings core;
    manager.registerVariable("Core", &CoreSettings::s_typeInfo, &core);
    EXPECT_TRUE(manager.setValue("Core", "{[ProfileDirectoryName]=\"Profiles\",[LevelLayer]=2}"));
    EXPECT_STREQ(core.ProfileDirectoryName, "Profiles");
    EXPECT_EQ(core.LevelLayer, 2);
    EXPECT_EQ(valueText(manager, "Core.ProfileDirectoryName"), "Profiles");
}

} // namespace
} // namespace km
