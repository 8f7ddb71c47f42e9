// The standard gearbox: shift refusals, the button rule, neutral gears, automatic selection,
// clutch phases and the state codec's bit costs and round trips.
#include "Engine/Physics/Vehicle/StandardGearbox.h"

#include "StateStreamHelpers.h"

#include <gtest/gtest.h>

namespace km
{
namespace
{

struct GearTables
{
    float forwardRatios[3] = {3.0f, 2.0f, 1.0f};
    float forwardSpeeds[3] = {36.0f, 72.0f, 108.0f}; // 10, 20, 30 m/s
    float reverseRatios[2] = {-3.0f, -2.0f};
    float reverseSpeeds[2] = {18.0f, 36.0f};
    GearboxConfigData data;

    GearTables()
    {
        data.GearChangeTime = 0.5f;
        data.ForwardGearRatios = {forwardRatios, 3};
        data.ForwardGearSpeeds = {forwardSpeeds, 3};
        data.ReverseGearRatios = {reverseRatios, 2};
        data.ReverseGearSpeeds = {reverseSpeeds, 2};
        data.GearDownSpeedFactor = 0.5f;
        data.OppositeDirGearChangeMaxSpeed = 3.6f;
        data.OppositeDirGearChangeTime = 0.25f;
        data.ClutchSpeedFactor = 4.0f;
    }
};

void runShift(StandardGearbox& g, float dt = 0.1f, int steps = 20)
{
    for (int i = 0; i < steps && (g.m_shiftState != 0 || g.m_clutchPhase != 0); ++i)
        g.update(0.0f, 0.0f, 0.0f, 0.0f, dt);
}

TEST(StandardGearbox, RefusesWhenAutomaticOrShifting)
{
    GearTables t;
    t.data.GearboxType = GearboxType_Automatic;
    StandardGearbox g(&t.data);
    EXPECT_FALSE(g.requestShiftUp(false));
    EXPECT_FALSE(g.requestShiftDown(false));
    EXPECT_TRUE(g.requestShiftUp(true));
    EXPECT_EQ(g.m_shiftState, GearboxShift_Up);
    EXPECT_FLOAT_EQ(g.m_shiftTimer, 0.5f);
    EXPECT_FALSE(g.requestShiftUp(true)); // already shifting
}

TEST(StandardGearbox, ModeZeroShiftsAfterTheChangeTimeWithClutch)
{
    GearTables t;
    StandardGearbox g(&t.data);
    EXPECT_TRUE(g.requestShiftUp(false));
    g.update(0, 0, 0, 0, 0.3f);
    EXPECT_TRUE(g.isClutchRequested());
    EXPECT_EQ(g.getGear(), 0);
    g.update(0, 0, 0, 0, 0.3f);
    EXPECT_EQ(g.getGear(), 1);
    EXPECT_EQ(g.m_shiftState, 0);
    EXPECT_FLOAT_EQ(g.getGearRatio(), 3.0f);
    // At the top gear a request is taken but starts nothing.
    g.m_gear = 3;
    EXPECT_TRUE(g.requestShiftUp(false));
    EXPECT_EQ(g.m_shiftState, 0);
}

TEST(StandardGearbox, ModeTwoShiftsOncePerPressAndRelease)
{
    GearTables t;
    t.data.GearboxMode = 2;
    StandardGearbox g(&t.data);
    g.m_upButton = 0.9f;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(g.requestShiftUp(false));
        EXPECT_EQ(g.m_shiftState, 0);
    }
    g.m_upButton = 0.5f;
    EXPECT_TRUE(g.requestShiftUp(false));
    EXPECT_EQ(g.m_shiftState, GearboxShift_Up);
    runShift(g);
    EXPECT_EQ(g.getGear(), 1);
    // Still released: no second shift.
    EXPECT_TRUE(g.requestShiftUp(false));
    EXPECT_EQ(g.m_shiftState, 0);
}

TEST(StandardGearbox, NeutralGearRule)
{
    GearTables t;
    StandardGearbox g(&t.data);
    g.m_gear = -1;
    g.requestShiftUp(false);
    runShift(g);
    EXPECT_EQ(g.getGear(), 1); // no neutral: from reverse 1 to forward 1
    g.requestShiftDown(false);
    runShift(g);
    EXPECT_EQ(g.getGear(), -1);

    t.data.UseNeutralGear = true;
    StandardGearbox n(&t.data);
    n.m_gear = -1;
    n.requestShiftUp(false);
    runShift(n);
    EXPECT_EQ(n.getGear(), 0);
}

TEST(StandardGearbox, ModeOneClutchPhases)
{
    GearTables t;
    t.data.GearboxMode = 1;
    t.data.UseClassicGearBoxAutoClutch = true;
    StandardGearbox g(&t.data);
    g.requestShiftUp(false);
    EXPECT_EQ(g.m_shiftState, GearboxShift_UpClutch);
    g.update(0, 0, 0, 0, 0.125f); // clutch opens by 0.5
    EXPECT_EQ(g.m_clutchPhase, 1);
    EXPECT_FLOAT_EQ(g.m_clutch, 0.5f);
    EXPECT_TRUE(g.isClutchRequested());
    g.update(0, 0, 0, 0, 0.125f);
    EXPECT_FLOAT_EQ(g.m_clutch, 1.0f);
    EXPECT_EQ(g.m_shiftState, GearboxShift_Up);
    EXPECT_EQ(g.m_clutchPhase, 0);
    g.update(0, 0, 0, 0, 0.375f);
    EXPECT_EQ(g.getGear(), 0);
    g.update(0, 0, 0, 0, 0.125f); // the shift ends and the clutch starts closing
    EXPECT_EQ(g.getGear(), 1);
    EXPECT_EQ(g.m_clutchPhase, 3);
    EXPECT_FLOAT_EQ(g.m_clutch, 0.5f);
    g.update(0, 0, 0, 0, 0.25f);
    EXPECT_FLOAT_EQ(g.m_clutch, 0.0f);
    EXPECT_EQ(g.m_clutchPhase, 0);
}

TEST(StandardGearbox, AutomaticSelectionBySpeedTables)
{
    GearTables t;
    t.data.GearboxType = GearboxType_Automatic;
    StandardGearbox g(&t.data);
    g.m_gear = 1;
    g.update(9.9f, 0, 1.0f, 0, 0.01f); // below 36 km/h
    EXPECT_EQ(g.m_shiftState, 0);
    g.update(10.1f, 0, 1.0f, 0, 0.01f);
    EXPECT_EQ(g.m_shiftState, GearboxShift_Up);
    runShift(g);
    EXPECT_EQ(g.getGear(), 2);
    // Down below the lower gear's speed x the down factor: 36 / 3.6 x 0.5 = 5 m/s.
    g.update(5.1f, 0, 0.0f, 0, 0.01f);
    EXPECT_EQ(g.m_shiftState, 0);
    g.update(4.9f, 0, 0.0f, 0, 0.01f);
    EXPECT_EQ(g.m_shiftState, GearboxShift_Down);
}

TEST(StandardGearbox, DirectionChangePauseFromNeutral)
{
    GearTables t;
    t.data.GearboxType = GearboxType_Automatic;
    t.data.UseNeutralGear = true;
    StandardGearbox g(&t.data);
    g.m_direction = 2;
    g.update(0.0f, 0, 1.0f, 0, 0.1f);
    EXPECT_EQ(g.m_shiftState, GearboxShift_DirectionPause);
    EXPECT_FLOAT_EQ(g.m_directionTimer, 0.15f);
    g.update(0.0f, 0, 1.0f, 0, 0.2f);
    EXPECT_EQ(g.m_shiftState, 0);
    EXPECT_EQ(g.m_bits & StandardGearbox::BitNeutralToggle, StandardGearbox::BitNeutralToggle);
    // Now toggled: throttle with direction 2 goes down into reverse.
    g.update(0.0f, 0, 1.0f, 0, 0.1f);
    EXPECT_EQ(g.m_shiftState, GearboxShift_Down);
}

TEST(StandardGearbox, ShortSpeedTableBoundsTheGears)
{
    GearTables t;
    t.data.ForwardGearSpeeds.count = 1;
    t.data.ReverseGearSpeeds.count = 0;
    t.data.GearboxType = GearboxType_Automatic;
    StandardGearbox g(&t.data);
    EXPECT_EQ(g.forwardGearCount(), 1u);
    EXPECT_EQ(g.reverseGearCount(), 0u);
    g.m_gear = 1;
    g.update(100.0f, 0, 1.0f, 0, 0.01f);
    runShift(g);
    EXPECT_EQ(g.getGear(), 1);
}

TEST(StandardGearbox, OutOfRangeModeShiftsNothing)
{
    GearTables t;
    for (int32_t mode : {-1, 3, 1000})
    {
        t.data.GearboxMode = mode;
        StandardGearbox g(&t.data);
        EXPECT_TRUE(g.requestShiftUp(false));
        EXPECT_EQ(g.m_shiftState, 0);
        g.m_gear = 77; // a wild restored gear is clamped
        GearboxState s;
        g.saveState(s);
        g.restoreState(s);
        EXPECT_EQ(g.getGear(), 3);
    }
}

GearboxState sampleState()
{
    GearboxState s;
    s.direction = 2;
    s.clutchRequest = 1;
    s.shiftState = 4;
    s.clutchPhase = 2;
    s.gear = -2;
    s.shiftTimer = 0.375f;
    s.bits = 3;
    s.directionTimer = 0.125f;
    return s;
}

TEST(StandardGearbox, StateCodecModes)
{
    GearTables t;
    StandardGearbox g(&t.data);
    const GearboxState s = sampleState();
    // Gear range [-2, 3]: 3 bits.
    const struct
    {
        uint32_t mode;
        uint32_t bits;
    } costs[] = {{0, 2 + 1 + 3 + 2 + 3 + 31 + 1 + 1 + 31},
                 {2, 3},
                 {3, 1 + 11 + 1 + 31 + 1 + 2 + 1 + 31},
                 {4, 0}};
    for (const auto& c : costs)
    {
        const EncodedBits e =
            encodeBits([&](BitStreamWriter& w) { g.writeState(w, s, nullptr, c.mode); });
        EXPECT_EQ(e.bits, c.bits) << c.mode;
        GearboxState r;
        EXPECT_TRUE(decodeBits(e, [&](BitStreamReader& rd)
                               { return g.readState(rd, r, nullptr, c.mode); }));
        if (c.mode == 0 || c.mode == 3)
        {
            GearboxState expected = s;
            expected.clutch = r.clutch; // not sent
            EXPECT_TRUE(r == expected) << c.mode;
        }
        if (c.mode == 2)
        {
            EXPECT_EQ(r.gear, -2);
        }
    }
    // Unchanged against the baseline: one bit.
    const EncodedBits same = encodeBits([&](BitStreamWriter& w) { g.writeState(w, s, &s, 1); });
    EXPECT_EQ(same.bits, 1u);
    GearboxState r;
    EXPECT_TRUE(decodeBits(same, [&](BitStreamReader& rd) { return g.readState(rd, r, &s, 1); }));
    EXPECT_TRUE(r == s);
}

TEST(StandardGearbox, NoGearsNeverWritesTheGear)
{
    GearboxConfigData none;
    StandardGearbox g(&none);
    GearboxState s;
    s.gear = 0;
    const EncodedBits e = encodeBits([&](BitStreamWriter& w) { g.writeState(w, s, nullptr, 2); });
    EXPECT_EQ(e.bits, 0u);
    const EncodedBits full =
        encodeBits([&](BitStreamWriter& w) { g.writeState(w, s, nullptr, 0); });
    EXPECT_EQ(full.bits, 8u + 31 + 2 + 31);
}

TEST(StandardGearbox, ReadClampsWildValues)
{
    GearTables t;
    t.data.ForwardGearRatios.count = 2; // range [-2, 2]: 3 bits hold up to 5
    StandardGearbox g(&t.data);
    EncodedBits e = encodeBits(
        [&](BitStreamWriter& w)
        {
            w.writeBits(3, 2);
            w.writeBits(1, 1);
            w.writeBits(7, 3); // no such shift state
            w.writeBits(3, 2);
            w.writeBits(7, 3);            // gear 5
            w.writeBits(0x7FC00000u, 31); // NaN timer
            w.writeBits(0, 2);
            w.writeBits(0x7F800000u, 31); // infinity
        });
    GearboxState r;
    EXPECT_TRUE(decodeBits(e, [&](BitStreamReader& rd) { return g.readState(rd, r, nullptr, 0); }));
    EXPECT_EQ(r.gear, 2);
    EXPECT_EQ(r.shiftState, 0);
    EXPECT_EQ(r.shiftTimer, 0.0f);
    EXPECT_EQ(r.directionTimer, 0.0f);
}

TEST(StandardGearbox, ConstructStateReportsSize)
{
    uint32_t size = 0;
    EXPECT_EQ(StandardGearbox::constructState(nullptr, &size), nullptr);
    EXPECT_EQ(size, sizeof(GearboxState));
    alignas(GearboxState) unsigned char memory[sizeof(GearboxState)];
    GearboxState* s = StandardGearbox::constructState(memory, &size);
    EXPECT_TRUE(*s == GearboxState{});
}

} // namespace
} // namespace km
