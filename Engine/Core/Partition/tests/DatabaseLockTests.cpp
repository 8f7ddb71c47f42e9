#include "Engine/Core/Partition/DatabaseLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace km
{
namespace
{

TEST(DatabaseLockScope, ExcludesOtherThreadsUntilReleased)
{
    std::atomic<int> stage{0};
    DatabaseLockScope scope;
    {
        DatabaseLockScope nested; // re-entrant on the owning thread
    }
    std::thread other(
        [&]
        {
            DatabaseLockScope inner;
            stage = 2;
        });
    stage = 1;
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(stage.load(), 1);
    scope.release();
    scope.release(); // once only
    other.join();
    EXPECT_EQ(stage.load(), 2);
}

} // namespace
} // namespace km
