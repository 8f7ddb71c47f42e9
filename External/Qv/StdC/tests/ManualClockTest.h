// The fixture of the stopwatch tests: time is driven by a manual clock, so every elapsed time is
// exact and nothing waits. The performance counter is calibrated on the real clock before the
// manual clock takes over (calibration runs once, lazily); the manual clock starts above 0,
// because a start reading of 0 means "not running".
#pragma once

#include "External/Qv/StdC/Stopwatch.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstdint>

class ManualClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        (void)Qv::Support::GetStopwatchFrequency();
        Platform::setClock(&m_clock);
        m_overhead = Qv::Support::GetStopwatchReadOverhead();
    }
    void TearDown() override { Platform::setClock(nullptr); }

    Platform::ManualClock m_clock{1000000};
    uint64_t m_overhead = 0; // counts one read of the stopwatch costs
};
