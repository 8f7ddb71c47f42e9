#include "Engine/Core/Thread/ScopedCriticalSectionLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ScopedCriticalSectionLock, NestsAndLeavesExactlyOnce)
{
    Platform::CriticalSection section;
    auto freeElsewhere = [&]
    {
        std::atomic<bool> entered{false};
        std::thread(
            [&]
            {
                entered = section.tryEnter();
                if (entered)
                    section.leave();
            })
            .join();
        return entered.load();
    };
    {
        km::ScopedCriticalSectionLock outer(&section);
        {
            km::ScopedCriticalSectionLock inner(&section);
            EXPECT_FALSE(freeElsewhere());
        }
        EXPECT_FALSE(freeElsewhere()); // the outer guard still holds it
    }
    EXPECT_TRUE(freeElsewhere());
}
