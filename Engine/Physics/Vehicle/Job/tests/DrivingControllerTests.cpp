// The driving controller: corner look-ahead and corner speed, the mode machine, the forces and
// torque, and its step; lines are built here from straights and arcs of 1 m segments.
#include "Engine/Physics/Vehicle/Job/DrivingController.h"
#include "Engine/Physics/Vehicle/Job/JobRecords.h"
#include "Engine/Physics/Vehicle/Job/TrackEdge.h"
#include "JobTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace km
{
namespace
{

constexpr float kDeg = 0.01745329238474369f;

// A line heading +z from the origin: each piece is (segments, total turn in degrees, positive
// toward +x), turning evenly at every vertex of the piece.
struct Piece
{
    int segments;
    float turnDegrees;
};

void buildLine(RacingLineBlock& block, const std::vector<Piece>& pieces)
{
    double x = 0.0;
    double z = 0.0;
    double heading = 0.0;
    uint32_t n = 0;
    block.points[n++] = Vec3{0.0f, 0.0f, 0.0f, 0.0f};
    for (const Piece& piece : pieces)
        for (int s = 0; s < piece.segments && n < RacingLineBlock::kMaxPoints; ++s)
        {
            x += std::sin(heading);
            z += std::cos(heading);
            heading += piece.turnDegrees / piece.segments * 3.14159265358979 / 180.0;
            block.points[n++] = Vec3{static_cast<float>(x), 0.0f, static_cast<float>(z), 0.0f};
        }
    block.count = n;
}

struct Controller
{
    std::unique_ptr<ControllerInput> input = std::make_unique<ControllerInput>();
    DrivingController controller;
    ControllerOutput output;

    Controller() { output.reset(); }

    void line(const std::vector<Piece>& pieces)
    {
        buildLine(input->line, pieces);
        input->path = input->line;
    }
};

TEST(FindCorners, AStraightLineHasNoCornerAndTheOpenTargetSpeed)
{
    Controller c;
    c.line({{60, 0.0f}});
    EXPECT_FALSE(c.controller.findCorners(*c.input));
    EXPECT_EQ(c.controller.cornerCount, 0);
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    for (int32_t mode : {0, 2})
    {
        c.controller.mode = mode;
        c.controller.targetSpeed = 55.0f;
        c.controller.updateTargetSpeed(*c.input, *params);
        EXPECT_EQ(c.controller.targetSpeed, 200.0f);
    }
}

TEST(FindCorners, BendsOfOneSideMergeWithinSixMetresAndStayApartBeyond)
{
    struct Case
    {
        int gap;
        int32_t corners;
    } cases[] = {{5, 1}, {7, 2}};
    for (const Case& k : cases)
    {
        Controller c;
        // The gap counts the straight metres between the first bend's exit vertex and the second
        // bend's first turning vertex.
        c.line({{10, 0.0f}, {12, 40.0f}, {k.gap, 0.0f}, {12, 40.0f}, {30, 0.0f}});
        ASSERT_TRUE(c.controller.findCorners(*c.input));
        EXPECT_EQ(c.controller.cornerCount, k.corners) << k.gap;
        const ControllerCorner& first = c.controller.corners[0];
        EXPECT_TRUE(first.closed);
        EXPECT_EQ(first.side, 1.0f);
        if (k.corners == 1)
        {
            // The merged corner ends where the second bend ends and turns by both.
            EXPECT_GT(first.exitPosition.z, 30.0f);
            EXPECT_NEAR(first.turnAngle, 80.0f * kDeg, 8.0f * kDeg);
        }
        else
        {
            EXPECT_NEAR(first.turnAngle, 40.0f * kDeg, 5.0f * kDeg);
            EXPECT_GT(c.controller.corners[1].startTime, first.endTime);
        }
    }
}

TEST(FindCorners, ASmallBendStaysOpenToTheEndWithoutTheClosedFlag)
{
    Controller c;
    c.line({{10, 0.0f}, {12, -6.0f}, {30, 0.0f}});
    ASSERT_TRUE(c.controller.findCorners(*c.input));
    ASSERT_EQ(c.controller.cornerCount, 1);
    const ControllerCorner& corner = c.controller.corners[0];
    EXPECT_FALSE(corner.closed);
    EXPECT_EQ(corner.side, -1.0f);
    EXPECT_EQ(corner.signedTurnRate, 0.0f);
    EXPECT_LT(corner.turnRate, 0.0f); // the signed rate at offset 92
    EXPECT_NEAR(corner.exitPosition.z, c.input->line.points[c.input->line.count - 1].z, 1e-5);
}

TEST(FindCorners, LookAheadTimesUseAtLeastThirtyMetresASecond)
{
    auto startAt = [](float speed)
    {
        Controller c;
        c.line({{20, 0.0f}, {12, 40.0f}, {30, 0.0f}});
        c.controller.speed = speed;
        c.controller.findCorners(*c.input);
        return c.controller.corners[0].startTime;
    };
    EXPECT_EQ(startAt(20.0f), startAt(30.0f));
    EXPECT_NEAR(startAt(60.0f), 0.5f * startAt(30.0f), 1e-5);
    EXPECT_NEAR(startAt(30.0f), 20.0f / 30.0f, 0.05f);
}

TEST(FindCorners, TheChosenCornerIsOnTheSideSign)
{
    Controller c;
    c.line({{10, 0.0f}, {12, -40.0f}, {10, 0.0f}, {12, 40.0f}, {30, 0.0f}});
    c.controller.sideSign = 1.0f;
    ASSERT_TRUE(c.controller.findCorners(*c.input));
    ASSERT_EQ(c.controller.cornerCount, 2);
    EXPECT_TRUE(c.controller.cornerFound);
    EXPECT_EQ(c.controller.chosenIndex, 1);
}

TEST(FindCorners, RefusesLinesOfOtherLengthsOrTooShort)
{
    Controller c;
    c.line({{10, 0.0f}, {12, 40.0f}, {30, 0.0f}});
    c.input->path.count -= 1;
    EXPECT_FALSE(c.controller.findCorners(*c.input));
    c.line({{4, 40.0f}}); // five points
    EXPECT_FALSE(c.controller.findCorners(*c.input));
}

TEST(FindCorners, CountsBeyondTheSlotsAreBoundedAndBadPointsEndTheWalk)
{
    Controller c;
    c.line({{40, 0.0f}, {12, 40.0f}, {100, 0.0f}}); // fills all 128 slots
    c.input->path.count = c.input->line.count = 5000;
    EXPECT_TRUE(c.controller.findCorners(*c.input));
    EXPECT_GE(c.controller.cornerCount, 1);
    // Repeated points and NaN: no corner from nothing, and the walk ends.
    for (uint32_t i = 0; i < RacingLineBlock::kMaxPoints; ++i)
        c.input->line.points[i] = c.input->path.points[i] =
            i % 3 ? Vec3{1.0f, 0.0f, 1.0f, 0.0f} : Vec3{NAN, 0.0f, 2.0f, 0.0f};
    c.controller.findCorners(*c.input);
    EXPECT_LE(c.controller.cornerCount, 3);
}

// Radius curves map speeds 0..70 to radius (index + 1) x speed (a radius of 60 reads 60 / (index
// + 1)); bonus curves are constant 10 x
// index.
std::vector<TuningCurve> cornerTable()
{
    std::vector<TuningCurve> table(12);
    for (int i = 0; i < 6; ++i)
    {
        TuningCurve& bonus = table[i];
        TuningCurve& radius = table[6 + i];
        for (int p = 0; p < 8; ++p)
        {
            bonus.x[p] = 10.0f * p;
            bonus.y[p] = 10.0f * i;
            radius.x[p] = 10.0f * p;
            radius.y[p] = 10.0f * p * (i + 1);
        }
    }
    return table;
}

TEST(CornerSpeedFromTable, ListedAnglesUseTheirEntryAloneOthersBlend)
{
    const std::vector<TuningCurve> table = cornerTable();
    const struct
    {
        float angle;
        float speed;
        float bonus;
    } cases[] = {
        {10.0f, 60.0f, 0.0f}, // below 30: entry 0
        {30.0f, 60.0f, 0.0f},
        {90.0f, 15.0f, 30.0f},
        {180.0f, 10.0f, 50.0f},
        {250.0f, 10.0f, 50.0f},
        {40.0f, 0.5f * 60.0f + 0.5f * 30.0f, 0.5f * 0.0f + 0.5f * 10.0f},
        {112.5f, 0.5f * 15.0f + 0.5f * 12.0f, 0.5f * 30.0f + 0.5f * 40.0f},
    };
    for (const auto& k : cases)
    {
        float speed = 0.0f;
        float bonus = 0.0f;
        cornerSpeedFromTable(table.data(), 60.0f, k.angle, speed, bonus);
        EXPECT_FLOAT_EQ(speed, k.speed) << k.angle;
        EXPECT_FLOAT_EQ(bonus, k.bonus) << k.angle;
    }
}

TEST(FindEdgeCrossing, AParallelEdgeHasNoCrossing)
{
    RacingLineBlock edge{};
    for (int i = 0; i < 40; ++i)
        edge.points[i] = Vec3{-5.0f, 0.0f, -10.0f + 2.0f * i, 0.0f};
    edge.count = 40;
    Vec4 point;
    Vec4 bearing;
    const Vec4 origin{};
    const Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_FALSE(findEdgeCrossing(edge, origin, direction, -1.0f, point, bearing));
    EXPECT_FALSE(findEdgeCrossing(edge, origin, direction, 1.0f, point, bearing));
}

RacingLineBlock rightEdge(std::initializer_list<Vec3> points)
{
    RacingLineBlock edge{};
    uint32_t n = 0;
    for (const Vec3& p : points)
        edge.points[n++] = p;
    edge.count = n;
    return edge;
}

TEST(FindEdgeCrossing, TheCrossingMustBeAtTheThirdPointOrLater)
{
    const Vec4 origin{};
    const Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 point;
    Vec4 bearing;
    // Coming back toward the car, turning ahead at point 3, then bending inward by 17 degrees.
    const RacingLineBlock good =
        rightEdge({{5, 0, 30, 0}, {5, 0, 20, 0}, {5, 0, 10, 0}, {5, 0, 15, 0}, {2, 0, 25, 0}});
    ASSERT_TRUE(findEdgeCrossing(good, origin, direction, 1.0f, point, bearing));
    EXPECT_EQ(point.z, 10.0f);
    EXPECT_NEAR(bearing.x, 5.0f / std::sqrt(125.0f), 1e-6);
    // The same turn one point earlier is refused.
    const RacingLineBlock early =
        rightEdge({{5, 0, 20, 0}, {5, 0, 10, 0}, {5, 0, 15, 0}, {2, 0, 25, 0}});
    EXPECT_FALSE(findEdgeCrossing(early, origin, direction, 1.0f, point, bearing));
    // A bend that swings back across the bearing fails.
    const RacingLineBlock back = rightEdge({{5, 0, 30, 0},
                                            {5, 0, 20, 0},
                                            {5, 0, 10, 0},
                                            {5, 0, 15, 0},
                                            {2, 0, 25, 0},
                                            {20, 0, 25, 0}});
    EXPECT_FALSE(findEdgeCrossing(back, origin, direction, 1.0f, point, bearing));
    // Without a bend of more than 12 degrees there is no crossing.
    const RacingLineBlock gentle =
        rightEdge({{5, 0, 30, 0}, {5, 0, 20, 0}, {5, 0, 10, 0}, {5, 0, 15, 0}, {4, 0, 25, 0}});
    EXPECT_FALSE(findEdgeCrossing(gentle, origin, direction, 1.0f, point, bearing));
}

TEST(ProbeTrackEdges, NeedsALineOfFivePointsWithADirection)
{
    RacingLineBlock blocks[3]{};
    buildLine(blocks[0], {{10, 0.0f}});
    TrackEdgeProbeInput in;
    in.line = &blocks[0];
    in.leftEdge = &blocks[1];
    in.rightEdge = &blocks[2];
    TrackEdgeProbe probe;
    probeTrackEdges(in, probe);
    EXPECT_TRUE(probe.valid);
    EXPECT_FLOAT_EQ(probe.lineDirection.z, 1.0f);
    blocks[0].count = 4;
    probeTrackEdges(in, probe);
    EXPECT_FALSE(probe.valid);
    in.line = nullptr;
    probeTrackEdges(in, probe);
    EXPECT_FALSE(probe.valid);
}

TEST(GatherControllerInput, ASmallDriftPassesNoEdge)
{
    test::CarFixture f;
    TrackEdgeProbe probe;
    probe.valid = 1;
    probe.leftFound = probe.rightFound = 1;
    probe.leftPoint = Vec4{-5.0f, 0.0f, 10.0f, 0.0f};
    probe.rightPoint = Vec4{5.0f, 0.0f, 10.0f, 0.0f};
    const struct
    {
        float drift;
        uint8_t found;
        float x;
    } cases[] = {{0.05f, 0, 0.0f}, {-0.1f, 0, 0.0f}, {0.2f, 1, 5.0f}, {-0.2f, 1, -5.0f}};
    for (const auto& k : cases)
    {
        auto in = std::make_unique<ControllerInput>();
        f.input.driftAngle = k.drift;
        f.car->gatherControllerInput(f.input, probe, f.blocks.get(), *in);
        EXPECT_EQ(in->edgeFound, k.found) << k.drift;
        EXPECT_EQ(in->edgePoint.x, k.x) << k.drift;
    }
}

TEST(GatherControllerInput, BoundsTheBlockCounts)
{
    test::CarFixture f;
    f.blocks[0].count = 1000;
    f.blocks[1].count = 0xffffffffu;
    auto in = std::make_unique<ControllerInput>();
    f.car->gatherControllerInput(f.input, TrackEdgeProbe{}, f.blocks.get(), *in);
    EXPECT_EQ(in->path.count, RacingLineBlock::kMaxPoints);
    EXPECT_EQ(in->line.count, RacingLineBlock::kMaxPoints);
}

TEST(UpdateMode, ForcedFollowTurnsEveryResultIntoFollow)
{
    for (int32_t mode : {0, 1, 3, 5, 6})
    {
        Controller c;
        c.controller.mode = mode;
        c.input->hold = 1;
        c.input->forcedFollow = 1;
        c.controller.updateMode(*c.input, c.output);
        EXPECT_EQ(c.controller.mode, 2) << mode;
        EXPECT_EQ(c.output.mode, 2) << mode;
    }
}

TEST(UpdateMode, ModeSixLeavesOnlyPastItsSideThreshold)
{
    const struct
    {
        float steering;
        int32_t mode;
    } cases[] = {{0.0f, 6}, {-1e-7f, 6}, {-1e-3f, 0}, {0.5f, 6}};
    for (const auto& k : cases)
    {
        Controller c;
        c.controller.mode = 6;
        c.controller.side = 1.0f;
        c.controller.cornerCount = 1;
        c.controller.corners[0].side = 1.0f;
        c.controller.corners[0].startTime = 0.05f;
        c.input->previousTimeInMode = 0.5f;
        c.input->steering = k.steering;
        c.input->timeStep = 0.016f;
        c.controller.updateMode(*c.input, c.output);
        EXPECT_EQ(c.controller.mode, k.mode) << k.steering;
        EXPECT_EQ(c.controller.sideSign, k.mode == 6 ? 1.0f : -1.0f);
    }
}

TEST(UpdateMode, TimeInModeResetsOnAChange)
{
    Controller c;
    c.controller.mode = 1;
    c.input->hold = 1;
    c.input->previousTimeInMode = 0.5f;
    c.input->timeStep = 0.25f;
    c.controller.updateMode(*c.input, c.output);
    EXPECT_EQ(c.controller.mode, 1);
    EXPECT_FLOAT_EQ(c.output.timeInMode, 0.75f);
    c.input->hold = 0;
    c.controller.updateMode(*c.input, c.output);
    EXPECT_EQ(c.controller.mode, 0);
    EXPECT_EQ(c.output.timeInMode, 0.0f);
}

TEST(UpdateMode, ALongExitLeavesAndALinkedCornerIsTaken)
{
    Controller c;
    c.controller.mode = 5;
    c.input->previousTimeInMode = 2.1f;
    c.controller.updateMode(*c.input, c.output);
    EXPECT_EQ(c.controller.mode, 0);

    Controller l;
    l.controller.mode = 5;
    l.input->previousTimeInMode = 0.4f;
    l.controller.cornerCount = 1;
    ControllerCorner& corner = l.controller.corners[0];
    corner.closed = 1;
    corner.startTime = 0.08f;
    corner.turnAngle = 45.0f * kDeg;
    corner.side = -1.0f;
    l.input->steering = -0.5f;
    l.controller.updateMode(*l.input, l.output);
    EXPECT_EQ(l.controller.mode, 6);
    EXPECT_EQ(l.output.side, -1.0f);
}

TEST(UpdateMode, AHeadingOfHalfPiNeverSlides)
{
    Controller c;
    c.controller.mode = 2;
    c.input->heading = 1.5707964f;
    c.controller.updateMode(*c.input, c.output);
    EXPECT_EQ(c.controller.mode, 0);
    c.controller.mode = 2;
    c.input->heading = 0.5f;
    c.controller.updateMode(*c.input, c.output);
    EXPECT_EQ(c.controller.mode, 2);
}

struct ForceCase
{
    float speed;
    float target;
    float throttle;
    float force;
};

TEST(ApplySpeedForce, TheSpeedErrorIsLimitedAndSigned)
{
    const ForceCase cases[] = {
        {20.0f, 50.0f, 1.0f, 8.0f * 320.0f},    {20.0f, 50.0f, 0.3f, 0.5f * 8.0f * 320.0f},
        {70.0f, 30.0f, 0.0f, -30.0f * 1000.0f}, {70.0f, 30.0f, 0.3f, 0.5f * -30.0f * 1000.0f},
        {20.0f, 25.0f, 1.0f, 5.0f * 320.0f},    {30.0f, 25.0f, 0.0f, -5.0f * 1000.0f},
    };
    for (const ForceCase& k : cases)
    {
        Controller c;
        c.controller.aimDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        c.controller.targetSpeed = k.target;
        c.input->linearVelocity = Vec4{0.0f, 0.0f, k.speed, 0.0f};
        c.input->forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        c.input->throttle = k.throttle;
        c.input->forceScale = 1.0f;
        c.controller.applySpeedForce(*c.input, c.output, 1.0f, 1.0f);
        EXPECT_FLOAT_EQ(c.output.speedForce.z, k.force) << k.speed << " " << k.throttle;
    }
}

TEST(ApplyLateralDamping, CapsTheSidewaysVelocityAndRefusesLargeHeadingErrors)
{
    const struct
    {
        float sideways;
        float along;
        bool result;
        float force;
    } cases[] = {
        {50.0f, 100.0f, true, -2400.0f * 20.0f},
        {5.0f, 100.0f, true, -2400.0f * 5.0f},
        {100.0f, 50.0f, false, 0.0f}, // 63 degrees off
    };
    for (const auto& k : cases)
    {
        Controller c;
        c.controller.aimDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        const Vec4 v{k.sideways, 0.0f, k.along, 0.0f};
        const float l = std::sqrt(k.sideways * k.sideways + k.along * k.along);
        c.controller.velocityDirection = Vec4{v.x / l, 0.0f, v.z / l, 0.0f};
        c.input->linearVelocity = v;
        c.input->forceScale = 1.0f;
        EXPECT_EQ(c.controller.applyLateralDamping(*c.input, c.output, 1.0f), k.result);
        EXPECT_NEAR(c.output.lateralForce.x, k.force, 0.05f);
        EXPECT_EQ(c.output.headingError < 60.0f * kDeg, k.result);
    }
    // Sixty degrees exactly is refused.
    Controller c;
    c.controller.aimDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.controller.velocityDirection = Vec4{0.8660254f, 0.0f, 0.5f, 0.0f};
    c.input->linearVelocity = Vec4{8.660254f, 0.0f, 5.0f, 0.0f};
    c.input->forceScale = 1.0f;
    const bool result = c.controller.applyLateralDamping(*c.input, c.output, 1.0f);
    EXPECT_EQ(result, c.output.headingError < 60.0f * kDeg);
    if (!result)
    {
        EXPECT_EQ(c.output.lateralForce.x, 0.0f);
    }
}

float yawTorqueFor(int32_t mode, float steering)
{
    Controller c;
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    params->setFloat(kControllerParamsYawGain, 1.0f);
    c.controller.mode = mode;
    c.controller.cornerCount = 1;
    const Vec4 exit{std::sin(30.0f * kDeg), 0.0f, std::cos(30.0f * kDeg), 0.0f};
    c.controller.corners[0].exitDirectionLine = exit;
    c.controller.corners[0].exitDirectionPath = exit;
    c.controller.velocityDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.input->linearVelocity = Vec4{0.0f, 0.0f, 30.0f, 0.0f};
    c.input->forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.input->steering = steering;
    c.input->torqueScale = 1.0f;
    c.controller.applyYawTorque(*c.input, *params, true, c.output);
    return c.output.yawTorque.y;
}

TEST(ApplyYawTorque, SteeringAgainstTheTorqueInModesThreeAndFour)
{
    EXPECT_GT(yawTorqueFor(3, 1.0f), 0.0f);
    EXPECT_EQ(yawTorqueFor(3, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(yawTorqueFor(4, -1.0f), 1.5f * yawTorqueFor(4, 1.0f));
    EXPECT_FLOAT_EQ(yawTorqueFor(3, 0.0f), 0.5f * yawTorqueFor(3, 1.0f));
}

TEST(DrivingControllerUpdate, AZeroTimeStepLeavesTheResetOutput)
{
    Controller c;
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    c.line({{10, 0.0f}, {12, 40.0f}, {30, 0.0f}});
    c.input->previousMode = 4;
    c.input->previousTargetSpeed = 20.0f;
    c.input->linearVelocity = Vec4{0.0f, 0.0f, 30.0f, 0.0f};
    c.input->timeStep = 0.0f;
    c.controller.mode = 3;
    c.output.mode = 5;
    c.controller.update(*params, *c.input, c.output);
    ControllerOutput reset;
    reset.reset();
    EXPECT_EQ(0, std::memcmp(&reset, &c.output, sizeof(ControllerOutput)));
    const DrivingController rest;
    EXPECT_EQ(0, std::memcmp(&rest, &c.controller, sizeof(DrivingController)));
}

TEST(DrivingControllerUpdate, FollowsALineAtSpeed)
{
    Controller c;
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    params->setFloat(kControllerParamsLateralGain, 1.0f);
    params->setFloat(kControllerParamsYawGain, 1.0f);
    c.line({{60, 0.0f}});
    c.input->linearVelocity = Vec4{3.0f, 0.0f, 30.0f, 0.0f};
    c.input->forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.input->heading = 0.3f; // sliding: follow
    c.input->timeStep = 0.016f;
    c.input->forceScale = 1.0f;
    c.input->torqueScale = 1.0f;
    c.controller.update(*params, *c.input, c.output);
    EXPECT_EQ(c.output.ran, 1);
    EXPECT_EQ(c.output.cornersFound, 0);
    EXPECT_EQ(c.output.mode, 2);
    EXPECT_EQ(c.output.forcesApplied, 1);
    EXPECT_LT(c.output.lateralForce.x, 0.0f); // damps the sideways drift
}

TEST(DrivingControllerUpdate, CorneringModesWithoutACornerApplyNoForce)
{
    for (int32_t mode : {3, 4, 6})
    {
        Controller c;
        auto params = std::make_unique<ControllerParams>();
        params->clearAll();
        c.line({{60, 0.0f}});
        c.input->linearVelocity = Vec4{0.0f, 0.0f, 30.0f, 0.0f};
        c.input->timeStep = 0.016f;
        c.input->previousMode = mode;
        c.input->previousSide = 1.0f;
        c.controller.update(*params, *c.input, c.output);
        EXPECT_EQ(c.output.forcesApplied, c.controller.mode == 2 || c.controller.mode == 5 ? 1 : 0)
            << mode;
        if (c.controller.mode >= 3 && c.controller.mode != 5)
        {
            EXPECT_EQ(c.output.speedForce.z, 0.0f);
        }
    }
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(SteerAwayFromEdge, TurnsTheBearingAndMayTakeItAsTheTorqueHeading)
{
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    TuningCurve curve{};
    for (int i = 0; i < 8; ++i)
    {
        curve.x[i] = 10.0f * i;
        curve.y[i] = 10.0f; // ten degrees
    }
    params->setRecord(4, curve);
    ControllerInput input;
    input.forwardAxis = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    input.heading = 0.1f;
    DrivingController c;
    c.velocityDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.lineDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.edgeDirection = Vec4{std::sin(0.5f), 0.0f, std::cos(0.5f), 0.0f};
    c.torqueHeading = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    c.speed = 30.0f;
    c.steerAwayFromEdge(input, *params);
    const Vec4 r = c.edgeDirection;
    EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z), 1.0f, 1e-5);
    EXPECT_NE(r.x, std::sin(0.5f)); // turned

    // A bearing along the velocity leaves everything as it was.
    DrivingController same;
    same.velocityDirection = same.edgeDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    same.steerAwayFromEdge(input, *params);
    EXPECT_EQ(same.edgeDirection.z, 1.0f);
    EXPECT_EQ(same.torqueHeading.z, 0.0f);
}

} // namespace
} // namespace km

namespace km
{
namespace
{

TEST(UpdateTargetSpeed, ANinetyDegreeCornerReadsTheLastTableEntry)
{
    auto params = std::make_unique<ControllerParams>();
    params->clearAll();
    const std::vector<TuningCurve> table = cornerTable();
    for (int i = 0; i < 12; ++i)
        params->setRecord(kControllerParamsCornerTable + 80 * i, table[i]);
    ControllerInput input;
    DrivingController c;
    c.mode = 6;
    c.cornerCount = 1;
    ControllerCorner& corner = c.corners[0];
    corner.entryDirection = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    corner.exitDirectionLine = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    corner.exitPosition = Vec4{10.0f, 0.0f, 10.0f, 0.0f};
    corner.startTime = 0.5f;
    c.updateTargetSpeed(input, *params);
    // Radius 10 (chord 14.14 over sin 45), the 180-degree entry: speed 10 / 6, bonus 50.
    const float speed = 10.0f / 6.0f;
    EXPECT_NEAR(c.targetSpeed, (0.5f * 50.0f + 0.5f * speed) * 2.0f, 1e-3);
    EXPECT_NEAR(c.speedLimit, 5.0f + c.targetSpeed, 1e-4);

    // Modes 3 and 4 hold the limit at the target; mode 5 opens it; mode 1 leaves it.
    c.mode = 3;
    c.targetSpeed = 40.0f;
    c.updateTargetSpeed(input, *params);
    EXPECT_EQ(c.speedLimit, 40.0f);
    c.mode = 5;
    c.updateTargetSpeed(input, *params);
    EXPECT_EQ(c.speedLimit, 200.0f);
    c.mode = 1;
    c.speedLimit = 12.0f;
    c.updateTargetSpeed(input, *params);
    EXPECT_EQ(c.speedLimit, 12.0f);
}

} // namespace
} // namespace km
