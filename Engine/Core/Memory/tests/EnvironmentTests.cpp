// Tool-process detection.
#include "Engine/Core/Memory/Environment.h"

#include <gtest/gtest.h>

using namespace km;

TEST(Environment, ToolExecutableNames)
{
    struct Case
    {
        const char* path;
        bool tool;
    };
    const Case cases[] = {
        {"/opt/kelmor/ToolRunner", true},
        {"toolbox", true},
        {"C:\\Games\\TOOL.exe", true},
        {"/usr/bin/kmforge", true},
        {"KMFORGE2.exe", true},
        {"/x/KmTraceViewer64", true},
        {"KmTraceView", false},
        {"kmcasunpack.exe", true},
        {"KmCasUnpac", false},
        {"/bin/Tool/kelmor", false}, // only the base name counts
        {"kelmor", false},
        {"Too", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isToolExecutableName(c.path), c.tool) << (c.path ? c.path : "(null)");
}

TEST(Environment, TheTestProgramIsNoTool)
{
    EXPECT_FALSE(isToolProcess());
    EXPECT_FALSE(isToolProcess()); // cached
}
