#include "Engine/Server/Server.h"

#include <gtest/gtest.h>

TEST(NullServerFactory, CreatesNoServer)
{
    km::ServerCreationRecord record;
    EXPECT_EQ(nullptr, km::nullServerFactory().createServer(record, nullptr));
    km::nullServerFactory().destroyServer(nullptr);
}
