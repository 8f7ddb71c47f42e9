// The standard engine: torque lookup with extrapolation, rpm following, idle offset, boost, the
// differential split, factories, and the engine state codec.
#include "Engine/Physics/Vehicle/StandardEngine.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"
#include "StateStreamHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace km
{
namespace
{

struct EngineTables
{
    float rpm[3] = {1000.0f, 3000.0f, 5000.0f};
    float torque[3] = {100.0f, 300.0f, 200.0f};
    EngineConfigData data;

    EngineTables()
    {
        data.RpmCurvePoints = {rpm, 3};
        data.TorqueCurvePoints = {torque, 3};
        data.EnginePowerMultiplier = 2.0f;
        data.RpmMin = 500.0f;
        data.RpmMax = 6000.0f;
        data.InternalAccelerationFactor = 2.0f;
        data.InternalDeaccelerationFactor = 1.0f;
        data.Boost.ForwardStrength = 1.5f;
        data.Boost.ReverseStrength = 1.25f;
        data.Boost.DissipationTime = 4.0f;
        data.Boost.RecoveryTime = 8.0f;
    }
};

TEST(StandardEngine, TorqueCurveLookup)
{
    EngineTables t;
    const struct
    {
        float rpm, torque;
    } cases[] = {
        {500.0f, 100.0f},  // below the first point: the first torque
        {1000.0f, 200.0f}, // exactly on a point: segment 1000-3000 at its start... 100 + 0
        {2000.0f, 200.0f}, {4000.0f, 250.0f},
        {6000.0f, 150.0f}, // beyond the last point: the last segment extended
    };
    EXPECT_FLOAT_EQ(lookupEngineTorque(t.data.RpmCurvePoints, t.data.TorqueCurvePoints, 1000.0f),
                    100.0f);
    for (const auto& c : cases)
        if (c.rpm != 1000.0f)
        {
            EXPECT_FLOAT_EQ(
                lookupEngineTorque(t.data.RpmCurvePoints, t.data.TorqueCurvePoints, c.rpm),
                c.torque)
                << c.rpm;
        }
    StandardEngine e(t.data, EngineKind_Combustion);
    e.m_rpm = 2000.0f;
    EXPECT_FLOAT_EQ(e.getEngineTorque(0.5f, 0.25f), 200.0f * 0.75f * 0.5f * 2.0f);
}

TEST(StandardEngine, EmptyOrUnequalCurvesGiveNoTorque)
{
    EngineTables t;
    TuningFloatArray empty;
    EXPECT_EQ(lookupEngineTorque(empty, empty, 2000.0f), 0.0f);
    TuningFloatArray shortTorque{t.torque, 2};
    EXPECT_EQ(lookupEngineTorque(t.data.RpmCurvePoints, shortTorque, 2000.0f), 0.0f);
    TuningFloatArray one{t.rpm, 1};
    TuningFloatArray oneTorque{t.torque, 1};
    EXPECT_EQ(lookupEngineTorque(one, oneTorque, 9000.0f), 100.0f);
}

TEST(StandardEngine, UpdateRpmFollowsGoalWithinFloorAndMax)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    e.setTargetRpm(3000.0f);
    e.updateRpm(1000.0f, 0.1f);        // e = 2000, step = 2000 x 0.1 x 2 = 400
    EXPECT_FLOAT_EQ(e.m_rpm, 1000.0f); // raised to the floor after the step of 400
    e.m_rpm = 1000.0f;
    e.updateRpm(0.0f, 0.1f); // goal 3000: e = 2000 -> +400
    EXPECT_FLOAT_EQ(e.m_rpm, 1400.0f);
    e.m_rpm = 2999.5f;
    e.updateRpm(0.0f, 0.1f); // step 0.1 < 1: change min(|e|, 1) = 0.5
    EXPECT_FLOAT_EQ(e.m_rpm, 3000.0f);
    e.setTargetRpm(-5.0f);
    EXPECT_EQ(e.m_targetRpm, 0.0f);
    e.setTargetRpm(1e9f);
    EXPECT_EQ(e.m_targetRpm, 6000.0f);
    e.m_rpm = 5000.0f;
    e.updateRpm(7000.0f, 0.1f);
    EXPECT_EQ(e.m_rpm, 6000.0f);
}

TEST(StandardEngine, IdleOffsetAndReset)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    e.addIdleOffset(100.0f);
    EXPECT_EQ(e.m_idleOffset, 500.0f); // at least RpmMin
    e.addIdleOffset(5000.0f);
    EXPECT_EQ(e.m_idleOffset, 3000.0f); // at most half RpmMax
    e.m_rpm = 10.0f;
    e.m_boostReserve = 0.0f;
    e.reset();
    EXPECT_EQ(e.m_rpm, 0.0f);
    EXPECT_EQ(e.m_boostReserve, 4.0f);
    EXPECT_EQ(e.m_idleOffset, 3000.0f);
}

TEST(StandardEngine, BoostReserveAndStrengths)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    VehicleInputFilter input(nullptr);
    input.m_flags = VehicleInputFilter::FlagBoost;
    input.m_throttleInput = 1.0f;
    EXPECT_FLOAT_EQ(e.updateBoost(input, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(e.m_boostReserve, 3.0f);
    input.m_throttleInput = -1.0f;
    EXPECT_FLOAT_EQ(e.updateBoost(input, 1.0f), 1.25f);
    EXPECT_FLOAT_EQ(e.updateBoost(input, 5.0f), 1.0f); // drained
    EXPECT_EQ(e.m_boostReserve, 0.0f);
    EXPECT_EQ(e.m_boostActive, 0);
    input.m_flags = 0;
    EXPECT_FLOAT_EQ(e.updateBoost(input, 2.0f), 1.0f); // refills 4 / 8 per second
    EXPECT_FLOAT_EQ(e.m_boostReserve, 1.0f);
    EXPECT_FLOAT_EQ(e.updateBoost(input, 100.0f), 1.0f);
    EXPECT_FLOAT_EQ(e.m_boostReserve, 4.0f);
}

TEST(StandardEngine, GroundDrive)
{
    EngineTables t;
    EXPECT_TRUE(StandardEngine(t.data, EngineKind_Combustion).hasGroundDrive());
    EXPECT_TRUE(StandardEngine(t.data, EngineKind_Propeller).hasGroundDrive());
    EXPECT_FALSE(StandardEngine(t.data, EngineKind_Jet).hasGroundDrive());
    t.data.PropellerType = PropellerType_Rotor;
    EXPECT_FALSE(StandardEngine(t.data, EngineKind_Propeller).hasGroundDrive());
}

TEST(StandardEngine, DifferentialSharesWithClamp)
{
    float ratios[1] = {2.0f};
    float speeds[1] = {50.0f};
    GearboxConfigData gd;
    gd.ForwardGearRatios = {ratios, 1};
    gd.ForwardGearSpeeds = {speeds, 1};
    gd.TransmissionEfficiency = 0.9f;
    StandardGearbox g(&gd);
    g.m_gear = 1;
    DifferentialWheel a{10.0f, 1.0f}, b{30.0f, 1.0f};
    splitDifferentialTorque(&a, &b, g);
    EXPECT_FLOAT_EQ(a.torqueShare, 1.5f); // g = 10 / 20
    EXPECT_FLOAT_EQ(b.torqueShare, 0.5f);
    DifferentialWheel c{100.0f, 1.0f}, d{0.0f, 1.0f};
    splitDifferentialTorque(&c, &d, g);
    EXPECT_FLOAT_EQ(d.torqueShare, 1.5f); // g = 2 clamped
    EXPECT_FLOAT_EQ(c.torqueShare, 0.5f);
    g.m_gear = 0; // no ratio: equal shares
    splitDifferentialTorque(&c, &d, g);
    EXPECT_FLOAT_EQ(c.torqueShare, 1.0f);
    DifferentialWheel untouched{1.0f, 1.0f, 7.0f};
    splitDifferentialTorque(&untouched, nullptr, g);
    EXPECT_EQ(untouched.torqueShare, 7.0f);
}

class TestAllocator : public Allocator
{
public:
    TestAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        return std::aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~15u);
    }
    void freeRaw(void* block, uint32_t) override { std::free(block); }
};

TEST(StandardEngine, FactoriesPickByDataKind)
{
    TestAllocator allocator;
    EngineTables t;
    const struct
    {
        EngineConfigKind kind;
        int32_t engineKind; // -1: none
    } cases[] = {{EngineConfigKind_Combustion, 0},
                 {EngineConfigKind_Propeller, 1},
                 {EngineConfigKind_Jet, 2},
                 {EngineConfigKind_Base, -1},
                 {EngineConfigKind_VrkCombustion, -1},
                 {EngineConfigKind(99), -1}};
    for (const auto& c : cases)
    {
        t.data.kind = c.kind;
        StandardEngine* e = createEngine(allocator, t.data);
        if (c.engineKind < 0)
        {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
        EXPECT_EQ(e->m_kind, c.engineKind);
        e->~StandardEngine();
        allocator.freeBlock(e);
    }
    GearboxConfigData gd;
    GearboxObject g = createGearbox(allocator, gd);
    ASSERT_NE(g.standard, nullptr);
    EXPECT_EQ(g.vrk, nullptr);
    g.standard->~StandardGearbox();
    allocator.freeBlock(g.standard);
    gd.UseVrkGearboxSimulation = true;
    g = createGearbox(allocator, gd); // no vehicle dynamics installed
    EXPECT_EQ(g.standard, nullptr);
    EXPECT_EQ(g.vrk, nullptr);
    t.data.kind = EngineConfigKind_VrkCombustion;
    EXPECT_EQ(createVrkEngine(allocator, t.data), nullptr);
}

} // namespace
} // namespace km

// Small stand-ins for the vehicle dynamics' own engine and gearbox adapter.
namespace km
{
class VrkEngine
{
public:
    explicit VrkEngine(const EngineConfigData& data) : powerMultiplier(data.EnginePowerMultiplier)
    {
    }
    float powerMultiplier;
    float spare[7] = {};
};
class VrkGearboxAdapter
{
public:
    explicit VrkGearboxAdapter(const GearboxConfigData& data) : changeTime(data.GearChangeTime) {}
    float changeTime;
};
} // namespace km

namespace km
{
namespace
{

TEST(StandardEngine, VrkObjectsThroughTheInstalledConstructors)
{
    VrkObjectConstructors constructors;
    constructors.engineSize = sizeof(VrkEngine);
    constructors.constructEngine = [](void* memory, const EngineConfigData& data)
    { return new (memory) VrkEngine(data); };
    constructors.gearboxSize = sizeof(VrkGearboxAdapter);
    constructors.constructGearbox = [](void* memory, const GearboxConfigData& data)
    { return new (memory) VrkGearboxAdapter(data); };
    setVrkObjectConstructors(&constructors);
    TestAllocator allocator;
    EngineTables t;
    EXPECT_EQ(createVrkEngine(allocator, t.data), nullptr); // combustion data: not a vrk engine
    t.data.kind = EngineConfigKind_VrkCombustion;
    VrkEngine* engine = createVrkEngine(allocator, t.data);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(engine) % 16, 0u);
    EXPECT_EQ(engine->powerMultiplier, 2.0f);
    allocator.freeBlock(engine);
    GearboxConfigData gd;
    gd.GearChangeTime = 0.75f;
    gd.UseVrkGearboxSimulation = true;
    const GearboxObject g = createGearbox(allocator, gd);
    EXPECT_EQ(g.standard, nullptr);
    ASSERT_NE(g.vrk, nullptr);
    EXPECT_EQ(g.vrk->changeTime, 0.75f);
    allocator.freeBlock(g.vrk);
    setVrkObjectConstructors(nullptr);
}

// ---- Replicated state ------------------------------------------------------------------------

EngineState sampleEngineState()
{
    EngineState s;
    s.mode = 1;
    s.rpm = 3000.0f;
    s.targetRpm = 4500.0f;
    s.rpmBlend = 0.25f;
    s.boostReserve = 2.0f;
    s.flag = true;
    return s;
}

TEST(EngineState, ComparesFieldByFieldNotPadding)
{
    alignas(EngineState) unsigned char a[sizeof(EngineState)];
    alignas(EngineState) unsigned char b[sizeof(EngineState)];
    std::memset(a, 0xAA, sizeof(a));
    std::memset(b, 0x55, sizeof(b));
    EngineState* sa = new (a) EngineState(sampleEngineState());
    EngineState* sb = new (b) EngineState(sampleEngineState());
    EXPECT_TRUE(*sa == *sb);
    sb->rpm = -0.0f;
    sa->rpm = 0.0f;
    EXPECT_FALSE(*sa == *sb); // bit-exact floats
    // An unchanged record costs its one flag bit even with different padding.
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    *sb = *sa;
    std::memset(reinterpret_cast<unsigned char*>(sb) + offsetof(EngineState, flag) + 1, 0x33,
                sizeof(EngineState) - offsetof(EngineState, flag) - 1);
    const EncodedBits bits = encodeBits([&](BitStreamWriter& w) { e.writeState(w, *sa, sb, 1); });
    EXPECT_EQ(bits.bits, 1u);
}

TEST(EngineState, ModeCostsAndRoundTrips)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    const EngineState s = sampleEngineState();

    const EncodedBits full =
        encodeBits([&](BitStreamWriter& w) { e.writeState(w, s, nullptr, 0); });
    EXPECT_EQ(full.bits, 1u + 1 + 31 + 31 + 32 + 32);
    EngineState r;
    EXPECT_TRUE(
        decodeBits(full, [&](BitStreamReader& rd) { return e.readState(rd, r, nullptr, 0); }));
    EXPECT_TRUE(r == s);

    const EncodedBits compact =
        encodeBits([&](BitStreamWriter& w) { e.writeState(w, s, nullptr, 2); });
    EXPECT_EQ(compact.bits, 17u);
    EngineState c = s;
    EXPECT_TRUE(
        decodeBits(compact, [&](BitStreamReader& rd) { return e.readState(rd, c, nullptr, 2); }));
    EXPECT_NEAR(c.rpm, 3000.0f, 6000.0f / 65535.0f);
    EngineState idle = s;
    idle.mode = 0;
    const EncodedBits one =
        encodeBits([&](BitStreamWriter& w) { e.writeState(w, idle, nullptr, 2); });
    EXPECT_EQ(one.bits, 1u);
    EXPECT_TRUE(
        decodeBits(one, [&](BitStreamReader& rd) { return e.readState(rd, c, nullptr, 2); }));
    EXPECT_EQ(c.rpm, 0.0f);

    // Delta modes: unchanged costs one bit; changed values round trip within their steps.
    for (uint32_t mode : {1u, 3u})
    {
        const EngineState base = mode == 1 ? s : e.defaultState();
        const EncodedBits same =
            encodeBits([&](BitStreamWriter& w) { e.writeState(w, base, &s, mode); });
        EXPECT_EQ(same.bits, 1u) << mode;
        EngineState changed = base;
        changed.rpm = 1234.5f;
        changed.rpmBlend = 0.75f;
        const EncodedBits d =
            encodeBits([&](BitStreamWriter& w) { e.writeState(w, changed, &s, mode); });
        EngineState back;
        EXPECT_TRUE(
            decodeBits(d, [&](BitStreamReader& rd) { return e.readState(rd, back, &s, mode); }));
        EXPECT_NEAR(back.rpm, 1234.5f, 1e-3f) << mode;
        EXPECT_NEAR(back.rpmBlend, 0.75f, 1e-6f);
        EXPECT_EQ(back.targetRpm, base.targetRpm);
        EXPECT_EQ(back.boostReserve, base.boostReserve);
    }
}

TEST(EngineState, ReserveChangeBelowStepNotSent)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    EngineState base = sampleEngineState();
    base.boostReserve = 2.0f;
    EngineState s = base;
    s.boostReserve = 2.001f; // a step is 4 / 255
    const EncodedBits d = encodeBits([&](BitStreamWriter& w) { e.writeState(w, s, &base, 1); });
    EXPECT_EQ(d.bits, 1u + 1 + 1 + 4);
    EngineState back;
    EXPECT_TRUE(
        decodeBits(d, [&](BitStreamReader& rd) { return e.readState(rd, back, &base, 1); }));
    EXPECT_EQ(back.boostReserve, 2.0f);
    s.boostReserve = 3.0f;
    const EncodedBits sent = encodeBits([&](BitStreamWriter& w) { e.writeState(w, s, &base, 1); });
    EXPECT_EQ(sent.bits, 1u + 1 + 1 + 4 + 8);
}

TEST(EngineState, InvalidFloatsReadAsZeroAndSizeReported)
{
    EngineTables t;
    StandardEngine e(t.data, EngineKind_Combustion);
    const EncodedBits bad = encodeBits(
        [&](BitStreamWriter& w)
        {
            w.writeBits(1, 2);
            w.writeBits(0x7FC00000u, 31);
            w.writeBits(0x7F800000u, 31);
            w.writeBits(0xFF800000u, 32);
            w.writeBits(0x7FC00001u, 32);
        });
    EngineState r;
    EXPECT_TRUE(
        decodeBits(bad, [&](BitStreamReader& rd) { return e.readState(rd, r, nullptr, 0); }));
    EXPECT_EQ(r.rpm, 0.0f);
    EXPECT_EQ(r.targetRpm, 0.0f);
    EXPECT_EQ(r.rpmBlend, 0.0f);
    EXPECT_EQ(r.boostReserve, 0.0f);
    uint32_t size = 0;
    StandardEngine::constructState(nullptr, &size);
    EXPECT_EQ(size, 24u);
}

} // namespace
} // namespace km
