// The character's per-step rules: pose table, throttle curve, sprint power, jump-penalty
// recovery, the water check and the signed plane angle.
#include "Engine/Physics/Character/CharacterRules.h"

#include "Engine/Core/Memory/EngineHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace km;

namespace
{

template <class T> T* create()
{
    return static_cast<T*>(T::s_typeInfo.getCreateFunction()(nullptr, &g_defaultAllocator, false));
}

template <class T> void destroy(T* object)
{
    object->addRef();
    object->release();
}

struct Pose
{
    explicit Pose(int32_t type, std::vector<Vec2> points = {}) : data(create<CharacterPoseData>())
    {
        data->m_poseType = static_cast<CharacterPoseType>(type);
        data->m_throttleModifierCurve.resize(static_cast<uint32_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            data->m_throttleModifierCurve[static_cast<uint32_t>(i)] = points[i];
    }
    ~Pose() { destroy(data); }
    CharacterPoseData* data;
};

TEST(CharacterPoseTableTest, LaterPoseOfATypeWinsAndUnknownTypesAreIgnored)
{
    Pose stand(0), crouch(1), crouch2(1), odd(3), negative(-1);
    const CharacterPoseData* list[] = {stand.data,   crouch.data,   odd.data,
                                       crouch2.data, negative.data, nullptr};
    CharacterPoseTable table;
    testing::internal::CaptureStderr();
    table.fill(list, 6);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(table.pose(0), stand.data);
    EXPECT_EQ(table.pose(1), crouch2.data);
    EXPECT_EQ(table.pose(2), nullptr);
    EXPECT_EQ(table.pose(3), nullptr);
    EXPECT_NE(messages.find("pose type 3, ignored"), std::string::npos);
    EXPECT_NE(messages.find("pose type -1, ignored"), std::string::npos);
}

TEST(ThrottleCurveTest, InterpolatesMirrorsAndExtendsTheLastSegment)
{
    Pose pose(0, {{0.0f, 0.0f}, {0.5f, 0.2f}, {1.0f, 1.0f}});
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        {0.25f, 0.1f},  {0.75f, 0.6f}, {1.0f, 1.0f},   {-0.25f, -0.1f},
        {0.5f, 0.2f},   {1.5f, 1.8f},  {-1.5f, -1.8f}, // past the last point: last segment
        {1e-7f, 1e-7f},                                // near zero answers the input
    };
    for (const Case& c : cases)
        EXPECT_NEAR(evaluateThrottleCurve(pose.data, c.x), c.expected, 1e-6f) << c.x;
    // Below the first point's x: the first segment.
    Pose shifted(0, {{0.2f, 0.4f}, {0.6f, 0.8f}});
    EXPECT_NEAR(evaluateThrottleCurve(shifted.data, 0.1f), 0.3f, 1e-6f);
    // Fewer than two points, or no pose: the input.
    Pose single(0, {{0.0f, 5.0f}});
    EXPECT_FLOAT_EQ(evaluateThrottleCurve(single.data, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(evaluateThrottleCurve(nullptr, -0.3f), -0.3f);
}

TEST(SprintTest, StartNeedsTheMinimumAndLocksUntilPowerIsBack)
{
    CharacterSprintData* data = create<CharacterSprintData>();
    data->m_sprintMinimumPower = 0.5f;
    data->m_sprintPowerDecreasePerSecond = 0.5f;
    data->m_sprintPowerIncreasePerSecond = 0.25f;
    CharacterSprintState s;
    s.power = 0.4f;
    updateSprint(data, s, true, 1.0f, true, 0.1f);
    EXPECT_FALSE(s.sprinting);
    EXPECT_FLOAT_EQ(s.power, 0.425f);

    s = CharacterSprintState{};
    s.power = 0.6f;
    updateSprint(data, s, true, 1.0f, true, 0.1f);
    EXPECT_TRUE(s.sprinting);
    EXPECT_TRUE(s.locked);
    updateSprint(data, s, true, 1.0f, true, 0.4f);
    EXPECT_FLOAT_EQ(s.power, 0.4f);
    // Released: stays locked below the minimum, power refills.
    updateSprint(data, s, false, 1.0f, true, 0.2f);
    EXPECT_FALSE(s.sprinting);
    EXPECT_TRUE(s.locked);
    EXPECT_FLOAT_EQ(s.power, 0.45f);
    updateSprint(data, s, false, 1.0f, true, 0.2f);
    EXPECT_TRUE(s.locked); // power was 0.45 when checked
    updateSprint(data, s, false, 1.0f, true, 0.2f);
    EXPECT_FALSE(s.locked);
    // Power never exceeds 1.
    for (int32_t i = 0; i < 100; ++i)
        updateSprint(data, s, false, 0.0f, true, 0.5f);
    EXPECT_FLOAT_EQ(s.power, 1.0f);
    // Not allowed, or moving backwards: no sprint.
    updateSprint(data, s, true, 1.0f, false, 0.1f);
    EXPECT_FALSE(s.sprinting);
    updateSprint(data, s, true, -1.0f, true, 0.1f);
    EXPECT_FALSE(s.sprinting);
    // Drained to zero: stops.
    updateSprint(data, s, true, 1.0f, true, 0.1f);
    ASSERT_TRUE(s.sprinting);
    updateSprint(data, s, true, 1.0f, true, 5.0f);
    EXPECT_FALSE(s.sprinting);
    // Emptied to 0 and then refilled over the same 5 s, up to 1.
    EXPECT_FLOAT_EQ(s.power, 1.0f);
    destroy(data);
    CharacterSprintState none;
    none.sprinting = true;
    updateSprint(nullptr, none, true, 1.0f, true, 0.1f);
    EXPECT_FALSE(none.sprinting);
}

TEST(JumpPenaltyTest, RecoversExceptInAirAndStopsAtOne)
{
    float penalty = 0.5f;
    recoverJumpPenalty(penalty, false, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(penalty, 0.75f);
    recoverJumpPenalty(penalty, true, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(penalty, 0.75f);
    recoverJumpPenalty(penalty, false, 5.0f, 2.0f);
    EXPECT_FLOAT_EQ(penalty, 1.0f);
}

struct Column
{
    bool geometry = false;
    int32_t casts = 0;
    Vec4 from{}, to{};
    static bool test(void* user, const Vec4& from, const Vec4& to)
    {
        Column& c = *static_cast<Column*>(user);
        ++c.casts;
        c.from = from;
        c.to = to;
        return c.geometry;
    }
};

TEST(WaterTest, DepthLimitSwimMarginAndFreeColumn)
{
    const Vec4 feet{3.0f, 10.0f, 4.0f, 0.0f};
    Column column;
    EXPECT_FALSE(checkIfInWater(kNoWaterSurface, feet, 1.2f, false, Column::test, &column));
    EXPECT_FALSE(checkIfInWater(11.0f, feet, 1.2f, false, Column::test, &column));
    EXPECT_EQ(column.casts, 0);
    EXPECT_TRUE(checkIfInWater(11.3f, feet, 1.2f, false, Column::test, &column));
    EXPECT_FLOAT_EQ(column.from.y, 11.3f);
    EXPECT_FLOAT_EQ(column.to.y, 11.3f - 1.2f);
    EXPECT_FLOAT_EQ(column.from.x, 3.0f);
    EXPECT_FLOAT_EQ(column.to.z, 4.0f);
    column.geometry = true;
    EXPECT_FALSE(checkIfInWater(11.3f, feet, 1.2f, false, Column::test, &column));
    column.geometry = false;
    // Swimming lowers the limit by 0.05.
    EXPECT_FALSE(checkIfInWater(11.17f, feet, 1.2f, false, Column::test, &column));
    EXPECT_TRUE(checkIfInWater(11.17f, feet, 1.2f, true, Column::test, &column));
}

TEST(SignedPlaneAngleTest, SignsByTheSideOfB)
{
    const Vec4 a{1.0f, 0.0f, 0.0f, 0.0f};
    const float halfPi = 1.5707964f;
    EXPECT_FLOAT_EQ(signedPlaneAngle(Vec4{0, -1, 0, 0}, a, Vec4{0, 1, 0, 0}), halfPi);
    const Vec4 tilted{0.0f, 1.0f, 1.0f, 0.0f};
    const float angle = 0.7853982f;
    EXPECT_NEAR(signedPlaneAngle(tilted, a, Vec4{0, 0, 1, 0}), -angle, 1e-6f);
    EXPECT_NEAR(signedPlaneAngle(tilted, a, Vec4{0, 0, -1, 0}), angle, 1e-6f);
    EXPECT_FLOAT_EQ(signedPlaneAngle(tilted, a, Vec4{1, 0, 0, 0}), 0.0f);
}

} // namespace
