// The debug help binding: absent library, and a stand-in library that lacks two exports.
#include "Engine/Core/Diagnostics/DebugHelpBinding.h"

#include <gtest/gtest.h>

#include <cstring>

using km::DebugHelpBinding;

namespace
{
bool allNull(DebugHelpBinding& b)
{
    if (b.module)
        return false;
    for (unsigned i = 0; i < DebugHelpBinding::kEntryCount; ++i)
        if (b.entries()[i])
            return false;
    return true;
}
} // namespace

TEST(DebugHelpBinding, ClearNullsEveryWord)
{
    DebugHelpBinding b;
    memset(&b, 0xAB, sizeof(b));
    km::g_debugHelpSymLoadModule = &b;
    b.clear();
    EXPECT_TRUE(allNull(b));
    EXPECT_EQ(km::g_debugHelpSymLoadModule, nullptr);
}

TEST(DebugHelpBinding, MissingLibraryAnswersFalseAndStaysNull)
{
    DebugHelpBinding b;
    b.clear();
    EXPECT_FALSE(b.load()); // "dbghelp.dll" does not exist here
    EXPECT_TRUE(allNull(b));
    EXPECT_FALSE(b.load("/nonexistent/libnothing.so"));
    EXPECT_TRUE(allNull(b));
    b.unload(); // null handle: nothing to free
    EXPECT_TRUE(allNull(b));
}

TEST(DebugHelpBinding, FillsOnlyTheExportsItFinds)
{
    DebugHelpBinding b;
    b.clear();
    ASSERT_TRUE(b.load(KM_FAKE_DEBUGHELP_PATH));
    EXPECT_NE(b.module, nullptr);
    for (unsigned i = 0; i < DebugHelpBinding::kEntryCount; ++i)
    {
        const char* name = DebugHelpBinding::kEntryNames[i];
        const bool missing = !strcmp(name, "SymGetLineFromAddr") || !strcmp(name, "StackWalk");
        EXPECT_EQ(b.entries()[i] == nullptr, missing) << name;
    }
    EXPECT_EQ(km::g_debugHelpSymLoadModule, b.symLoadModule);
    EXPECT_EQ(reinterpret_cast<int (*)()>(b.symLoadModule)(), 10);
    EXPECT_EQ(reinterpret_cast<int (*)()>(b.symCleanup)(), 2);
    b.unload();
    EXPECT_TRUE(allNull(b));
    EXPECT_EQ(km::g_debugHelpSymLoadModule, nullptr);
}
