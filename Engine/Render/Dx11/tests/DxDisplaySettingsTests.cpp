#include "Engine/Render/Dx11/DxDisplaySettings.h"

#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"

#include <gtest/gtest.h>

#include <string>

namespace km
{
namespace
{

struct FieldDefault
{
    const char* name;
    const char* typeName;
    const char* text; // the value's text through the settings manager
};

// Every field of the "RenderDevice" settings, in order, with its type and default.
const FieldDefault kFields[] = {
    {"NvidiaMinDriverVersion", "Uint32", "18585"},
    {"FullscreenOutputIndex", "Int32", "-1"},
    {"FullscreenWidth", "Uint32", "0"},
    {"AmdMinDriverVersion", "CString", "11.6"},
    {"FullscreenHeight", "Uint32", "0"},
    {"DebugBreakIgnoredIDs", nullptr, nullptr},
    {"RenderAheadLimit", "Uint32", "2"},
    {"FullscreenRefreshRate", "Uint32", "0"},
    {"PresentInterval", "Int32", "1"},
    {"CreateMinimalWindow", "Boolean", "false"},
    {"Dx10PlusEnable", "Boolean", "true"},
    {"Dx11Enable", "Boolean", "true"},
    {"DebugBreakOnInfoEnable", "Boolean", "false"},
    {"Dx10Dot0Enable", "Boolean", "false"},
    {"Dx10Dot1Enable", "Boolean", "true"},
    {"DriverInternalThreadingEnable", "Boolean", "true"},
    {"RefDriverEnable", "Boolean", "false"},
    {"WarpDriverEnable", "Boolean", "false"},
    {"DebugBreakOnErrorEnable", "Boolean", "false"},
    {"DebugInfoEnable", "Boolean", "false"},
    {"DebugBreakOnWarningEnable", "Boolean", "false"},
    {"VSyncEnable", "Boolean", "true"},
    {"TripleBufferingEnable", "Boolean", "true"},
    {"FullscreenModeEnable", "Boolean", "true"},
    {"NvApiEnable", "Boolean", "true"},
    {"NvPerfHudEnable", "Boolean", "false"},
    {"NvStereoEnable", "Boolean", "false"},
    {"MinDriverRequired", "Boolean", "true"},
    {"NullDriverEnable", "Boolean", "false"},
    {"Fullscreen", "Boolean", "false"},
    {"MultiGpuValidationEnable", "Boolean", "false"},
};

} // namespace

TEST(DxDisplaySettings, RegisteredAsRenderDeviceWithEveryFieldAndDefault)
{
    SettingsManager manager;
    DxDisplaySettings* settings = addDxDisplaySettings(manager);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(manager.findByName("RenderDevice"), settings);
    EXPECT_EQ(manager.findByName("renderdevice"), settings);

    const TypeInfo& type = DxDisplaySettings::s_typeInfo;
    EXPECT_STREQ(type.getName(), "DxDisplaySettings");
    ASSERT_EQ(type.fieldCount(), sizeof kFields / sizeof kFields[0]);
    for (const FieldDefault& field : kFields)
    {
        SCOPED_TRACE(field.name);
        const std::string path = std::string("RenderDevice.") + field.name;
        const TypeInfo* fieldType = nullptr;
        ASSERT_NE(manager.getValueAddress(path.c_str(), &fieldType), nullptr);
        ASSERT_NE(fieldType, nullptr);
        if (!field.text)
        {
            continue;
        }
        EXPECT_STREQ(fieldType->getName(), field.typeName);
        String text;
        ASSERT_TRUE(manager.getValueText(path.c_str(), text));
        EXPECT_EQ(std::string(text.c_str()), field.text);
    }
    EXPECT_TRUE(settings->DebugBreakIgnoredIDs.empty());
}

TEST(DxDisplaySettings, ChangesThroughTheManagerReachTheObject)
{
    SettingsManager manager;
    DxDisplaySettings* settings = addDxDisplaySettings(manager);
    EXPECT_TRUE(manager.setValue("RenderDevice.Dx11Enable", "false"));
    EXPECT_TRUE(manager.setValue("RenderDevice.AmdMinDriverVersion", "\"12.4\""));
    EXPECT_TRUE(manager.setValue("RenderDevice.FullscreenOutputIndex", "2"));
    EXPECT_FALSE(settings->Dx11Enable);
    EXPECT_STREQ(settings->AmdMinDriverVersion.c_str(), "12.4");
    EXPECT_EQ(settings->FullscreenOutputIndex, 2);

    // A second registration answers the first object.
    EXPECT_EQ(addDxDisplaySettings(manager), settings);
}

} // namespace km
