// The message text list: order, stable texts while the list grows, the length cut, clearing.
#include "Engine/Core/Settings/MessageText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace km;

TEST(MessageText, KeepsTextsInOrderAndStableWhileGrowing)
{
    clearMessageTexts();
    appendMessageText("first %d", 1);
    const char* first = messageText(0);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 500; ++i)
        appendMessageText("text %d", i);
    EXPECT_EQ(messageTextCount(), 501u);
    EXPECT_EQ(messageText(0), first);
    EXPECT_STREQ(first, "first 1");
    EXPECT_STREQ(messageText(1), "text 0");
    EXPECT_STREQ(messageText(500), "text 499");
    EXPECT_EQ(messageText(501), nullptr);
    clearMessageTexts();
    EXPECT_EQ(messageTextCount(), 0u);
    EXPECT_EQ(messageText(0), nullptr);
}

TEST(MessageText, CutsLongTextsAtTheCapacity)
{
    clearMessageTexts();
    const std::string longText(5000, 'x');
    appendMessageText("%s", longText.c_str());
    ASSERT_EQ(messageTextCount(), 1u);
    EXPECT_EQ(std::string(messageText(0)), std::string(kMessageTextCapacity - 1, 'x'));
    appendMessageText("%s", "");
    EXPECT_STREQ(messageText(1), "");
    clearMessageTexts();
}
