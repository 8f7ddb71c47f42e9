#include "Engine/Game/Streaming/StreamerRenderSettings.h"

#include <gtest/gtest.h>

#include <string>

using namespace km;

TEST(StreamerRenderSettings, DefaultsAndReflectedFields)
{
    StreamerRenderSettings s;
    EXPECT_EQ(s.LoadGridMultiplier, 16);
    EXPECT_EQ(s.LodToDisplay, -1);
    EXPECT_EQ(s.MemMetrics.size(), 0u);
    EXPECT_EQ(s.LoadGridAlpha, 127);
    EXPECT_FALSE(s.ShowGameStreamerPosition);
    EXPECT_FALSE(s.ShowGameStreamerSectionStates);
    EXPECT_FALSE(s.ShowStreamerData);
    EXPECT_FALSE(s.ShowStreamerGrid);
    const ClassInfo* type = s.getType();
    EXPECT_EQ(std::string(type->getName()), "StreamerRenderSettings");
    EXPECT_EQ(type->fieldCount(), 8u);
    for (const char* name : {"LoadGridMultiplier", "LodToDisplay", "MemMetrics", "LoadGridAlpha",
                             "ShowGameStreamerPosition", "ShowGameStreamerSectionStates",
                             "ShowStreamerData", "ShowStreamerGrid"})
        EXPECT_NE(type->findFieldInfo(name), nullptr) << name;
}
