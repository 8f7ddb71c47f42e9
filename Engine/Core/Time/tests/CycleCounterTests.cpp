// The cycle clock never answers less than its argument.
#include "Engine/Core/Time/CycleCounter.h"

#include "External/Qv/StdC/TimeStamp.h"

#include <gtest/gtest.h>

using namespace km;

TEST(CycleCounter, NeverLessThanEarliest)
{
    const uint64_t before = Qv::Support::ReadTimeStampCounter();
    const uint64_t first = readCycleCounter(0);
    EXPECT_GE(first, before); // with earliest 0 it is the counter itself
    for (uint64_t earliest : {first, first + 1000, ~uint64_t(0) - 1, ~uint64_t(0)})
        EXPECT_GE(readCycleCounter(earliest), earliest);
    EXPECT_EQ(readCycleCounter(~uint64_t(0)), ~uint64_t(0));
}

TEST(CycleCounter, DifferencesAccumulate)
{
    uint64_t spent = 0;
    for (int step = 0; step < 100; ++step)
    {
        const uint64_t start = readCycleCounter(0);
        volatile int work = 0;
        for (int i = 0; i < 100; ++i)
            work = work + i;
        spent += readCycleCounter(start) - start;
    }
    EXPECT_GT(spent, 0u);
}
