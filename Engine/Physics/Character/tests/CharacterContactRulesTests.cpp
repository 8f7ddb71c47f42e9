// The character's contact rules: step-up normals, pushable weights, pushable planes and sprint
// marks.
#include "Engine/Physics/Character/CharacterContactRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace km;

namespace
{

constexpr float kPi = 3.1415927f;

TEST(StepUpTest, LowContactOnASteepWallPresentsExactlyTheAscendAngle)
{
    const float maxAscend = 60.0f * kPi / 180.0f;
    const float cosW = std::cos(maxAscend), sinW = std::sin(maxAscend);
    const float wall = 80.0f * kPi / 180.0f;
    float n[3] = {std::sin(wall) * 0.6f, std::cos(wall), std::sin(wall) * 0.8f};
    ASSERT_TRUE(stepUpContactNormal(n, 0.2f, 0.3f, 5.0f, 0.0f, cosW, sinW));
    EXPECT_FLOAT_EQ(n[1], cosW);
    EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-6f);
    EXPECT_NEAR(std::acos(n[1]), maxAscend, 1e-6f);
    EXPECT_NEAR(n[0] / n[2], 0.75f, 1e-6f); // same direction

    struct Case
    {
        const char* name;
        float n[3];
        float height, y, limit;
    };
    const Case unchanged[] = {
        {"floor", {0.0f, 1.0f, 0.0f}, 0.1f, 0.0f, 0.0f},
        {"walkable slope", {std::sin(0.5f), std::cos(0.5f), 0.0f}, 0.1f, 0.0f, 0.0f},
        {"high contact", {std::sin(wall), std::cos(wall), 0.0f}, 0.5f, 5.0f, 0.0f},
        {"overhang", {0.9f, -0.1f, 0.0f}, 0.1f, 0.0f, 0.0f},
        {"vertical", {1.0f, 0.0f, 0.0f}, 0.1f, 0.0f, 0.0f},
    };
    for (const Case& c : unchanged)
    {
        float m[3] = {c.n[0], c.n[1], c.n[2]};
        EXPECT_FALSE(stepUpContactNormal(m, c.height, 0.3f, c.y, c.limit, cosW, sinW)) << c.name;
        EXPECT_EQ(m[1], c.n[1]) << c.name;
    }
    // Below the absolute limit counts even above the step height.
    float m[3] = {std::sin(wall), std::cos(wall), 0.0f};
    EXPECT_TRUE(stepUpContactNormal(m, 0.5f, 0.3f, 1.0f, 2.0f, cosW, sinW));
}

TEST(PushableTest, WeightZeroPushesEverything)
{
    EXPECT_TRUE(isPushable(1e6f, 0));
    EXPECT_TRUE(isPushable(100.0f, 100));
    EXPECT_FALSE(isPushable(100.5f, 100));
}

TEST(PushablePlaneTest, PlanesAwayFromUpAreRelaxed)
{
    const float up[3] = {0.0f, 1.0f, 0.0f};
    float side[3] = {1.0f, 0.0f, 0.0f}, v[3] = {1.0f, 2.0f, 3.0f};
    float distance = 0.5f;
    EXPECT_TRUE(relaxPushablePlane(up, side, v, distance));
    EXPECT_FLOAT_EQ(distance, 0.1f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    float top[3] = {0.0f, 1.0f, 0.0f}, w[3] = {1.0f, 2.0f, 3.0f};
    distance = 0.5f;
    EXPECT_FALSE(relaxPushablePlane(up, top, w, distance));
    EXPECT_FLOAT_EQ(distance, 0.5f);
    EXPECT_FLOAT_EQ(w[1], 2.0f);
}

TEST(SprintMarkTest, CarriesTheLowBitsOfTheMaterial)
{
    EXPECT_EQ(markSprintMaterial(0x12345678), 0xC0345678u);
    EXPECT_EQ(markSprintMaterial(-1), 0xC0FFFFFFu);
    EXPECT_EQ(markSprintMaterial(7), 0xC0000007u);
}

} // namespace
