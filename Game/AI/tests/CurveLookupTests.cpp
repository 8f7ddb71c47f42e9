#include "Game/AI/CurveLookup.h"

#include "Engine/Physics/Vehicle/TuningCurve.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

// Braking: times 0..3 s, speeds falling 60, 40, 40, 10.
const float kTimes[4] = {0.0f, 1.0f, 2.0f, 3.0f};
const float kSpeeds[4] = {60.0f, 40.0f, 40.0f, 10.0f};

TEST(CurveLookup, DescendingReadInterpolatesAndClamps)
{
    struct Case
    {
        float key;
        float expected;
    } cases[] = {
        {70.0f, 0.0f}, {60.0f, 0.0f}, {50.0f, 0.5f}, {40.0f, 2.0f},
        {25.0f, 2.5f}, {10.0f, 3.0f}, {-5.0f, 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(inverseCurveLookupDescending(4, kTimes, kSpeeds, c.key, false), c.expected)
            << c.key;
}

TEST(CurveLookup, ForwardReadIsThePiecewiseLinearReadWithTablesSwapped)
{
    const float keys[4] = {0.0f, 10.0f, 20.0f, 30.0f};
    const float results[4] = {5.0f, 7.0f, 1.0f, 2.0f};
    for (float key : {-1.0f, 0.0f, 5.0f, 10.0f, 25.0f, 40.0f})
        EXPECT_EQ(inverseCurveLookupDescending(4, results, keys, key, true),
                  evaluatePiecewiseLinear(4, keys, results, key));
}

} // namespace
} // namespace km
