// The default message manager.
#include "Engine/Core/Messaging/MessageManager.h"

#include <gtest/gtest.h>

using namespace km;

TEST(MessageManager, CreateDefaultOnce)
{
    MessageManager::createDefault();
    MessageManager* first = currentMessageManager();
    ASSERT_NE(first, nullptr);
    MessageManager::createDefault();
    EXPECT_EQ(currentMessageManager(), first);
}
