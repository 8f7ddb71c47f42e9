// The standard engine, its state codec and the differential split. Members are single precision;
// the arithmetic runs in double as the vehicle code expects.
#include "Engine/Physics/Vehicle/StandardEngine.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitRequantize.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/Vehicle/StandardGearbox.h"
#include "Engine/Physics/Vehicle/VehicleInputFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

namespace km
{
namespace
{

float validOrZero(float f)
{
    return isValidFloat(f) ? f : 0.0f;
}

// A scaled float whose range is not positive carries 0 (the reader multiplies 0 back).
void writeScaled(BitStreamWriter& writer, float value, uint32_t n, float scale)
{
    if (scale > 0.0f && isValidFloat(scale))
        writer.writeClampedUnitFloat(value, n, scale);
    else
        writer.writeUnitFloat(0.0f, n);
}

float readScaled(BitStreamReader& reader, uint32_t n, float scale)
{
    const float v = reader.readUnitFloat(n);
    return (scale > 0.0f && isValidFloat(scale)) ? v * scale : 0.0f;
}

float quantisedReserve(float value, float scale)
{
    return (scale > 0.0f && isValidFloat(scale)) ? requantizeScaledFloat(value, 8, scale) : 0.0f;
}

} // namespace

bool EngineState::operator==(const EngineState& o) const
{
    return mode == o.mode && floatBits(rpm) == floatBits(o.rpm) &&
           floatBits(targetRpm) == floatBits(o.targetRpm) &&
           floatBits(rpmBlend) == floatBits(o.rpmBlend) &&
           floatBits(boostReserve) == floatBits(o.boostReserve) && flag == o.flag;
}

StandardEngine::StandardEngine(const EngineConfigData& data, int32_t kind)
    : m_data(&data), m_kind(kind)
{
    m_boostReserve = data.Boost.DissipationTime;
}

void StandardEngine::reset()
{
    m_mode = 0;
    m_rpm = m_targetRpm = m_rpmBlend = 0.0f;
    m_boostReserve = m_data->Boost.DissipationTime;
    m_flag = 0;
    m_boostActive = 0;
}

void StandardEngine::clearModeAndBoost()
{
    m_mode = 0;
    m_boostActive = 0;
}

void StandardEngine::setTargetRpm(float rpm)
{
    m_targetRpm = std::min(std::max(rpm, 0.0f), m_data->RpmMax);
    if (!(m_targetRpm >= 0.0f))
        m_targetRpm = 0.0f;
}

void StandardEngine::updateRpm(float floor, float dt)
{
    const double a = floor;
    const double goal = (1.0 - double(m_rpmBlend)) * (double(m_targetRpm) - a) + a;
    const double e = goal - double(m_rpm);
    const double s = e >= 0.0 ? 1.0 : -1.0;
    const double rate =
        e >= 0.0 ? m_data->InternalAccelerationFactor : m_data->InternalDeaccelerationFactor;
    const double step = std::fabs(e) * double(dt) * rate;
    const double change = step >= 1.0 ? step : std::min(std::fabs(e), 1.0);
    double rpm = double(m_rpm) + (e == 0.0 ? 0.0 : s * change);
    rpm = std::max(rpm, a);
    rpm = std::min(rpm, double(m_data->RpmMax));
    m_rpm = float(rpm);
}

void StandardEngine::addIdleOffset(float x)
{
    const double v = std::max(double(m_data->RpmMin), double(m_idleOffset) + x);
    m_idleOffset = float(std::min(v, 0.5 * double(m_data->RpmMax)));
}

float StandardEngine::updateBoost(const VehicleInputFilter& input, float dt)
{
    const Boost& b = m_data->Boost;
    const double maxReserve = std::max(double(b.DissipationTime), 0.01);
    const double recovery = std::max(double(b.RecoveryTime), 0.01);
    const bool inUse =
        (input.m_flags & VehicleInputFilter::FlagBoost) != 0 && input.m_throttleInput != 0.0f;
    double reserve = m_boostReserve;
    if (inUse)
        reserve -= dt;
    else
        reserve += maxReserve / recovery * dt;
    reserve = std::min(std::max(reserve, 0.0), maxReserve);
    m_boostReserve = float(reserve);
    m_boostActive = uint8_t(inUse && m_boostReserve > 0.0f);
    if (!m_boostActive)
        return 1.0f;
    return (input.m_throttleInput > 0.0f && input.m_brakeInput >= 0.0f) ? b.ForwardStrength
                                                                        : b.ReverseStrength;
}

bool StandardEngine::hasGroundDrive() const
{
    if (m_kind == EngineKind_Combustion)
        return true;
    return m_kind == EngineKind_Propeller && m_data->PropellerType == PropellerType_Regular;
}

float lookupEngineTorque(const TuningFloatArray& rpmPoints, const TuningFloatArray& torquePoints,
                         float rpm)
{
    const uint32_t count = rpmPoints.count;
    if (count == 0 || torquePoints.count != count || rpmPoints.values == nullptr ||
        torquePoints.values == nullptr)
        return 0.0f;
    uint32_t d = 0;
    while (d < count && !(rpmPoints[d] > rpm))
        ++d;
    if (d == count)
        --d;
    const uint32_t i = d > 0 ? d - 1 : 0;
    if (i < d)
    {
        const double x0 = rpmPoints[i];
        const double x1 = rpmPoints[d];
        if (x1 == x0)
            return torquePoints[d];
        const double t = (double(rpm) - x0) / (x1 - x0);
        return float(double(torquePoints[i]) + (double(torquePoints[d]) - torquePoints[i]) * t);
    }
    return torquePoints[0];
}

float StandardEngine::getEngineTorque(float factor, float reduction) const
{
    const double torque =
        lookupEngineTorque(m_data->RpmCurvePoints, m_data->TorqueCurvePoints, m_rpm);
    return float(torque * (1.0 - double(reduction)) * factor * m_data->EnginePowerMultiplier);
}

EngineState* StandardEngine::constructState(void* memory, uint32_t* sizeOut)
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(EngineState);
    return memory != nullptr ? new (memory) EngineState() : nullptr;
}

EngineState* StandardEngine::allocateState(Allocator& allocator)
{
    return constructState(allocator.alloc(sizeof(EngineState), alignof(EngineState)), nullptr);
}

void StandardEngine::saveState(EngineState& out) const
{
    out.mode = m_mode;
    out.rpm = m_rpm;
    out.targetRpm = m_targetRpm;
    out.rpmBlend = m_rpmBlend;
    out.boostReserve = m_boostReserve;
    out.flag = m_flag != 0;
}

void StandardEngine::restoreState(const EngineState& state)
{
    m_mode = state.mode & 1u;
    m_rpm = validOrZero(state.rpm);
    m_targetRpm = validOrZero(state.targetRpm);
    m_rpmBlend = validOrZero(state.rpmBlend);
    m_boostReserve = validOrZero(state.boostReserve);
    m_flag = state.flag ? 1 : 0;
}

EngineState StandardEngine::defaultState() const
{
    EngineState s;
    s.boostReserve = m_data->Boost.DissipationTime;
    return s;
}

void StandardEngine::writeState(BitStreamWriter& writer, const EngineState& state,
                                const EngineState* baseline, uint32_t mode) const
{
    const float rpmMax = m_data->RpmMax;
    const float dissipation = m_data->Boost.DissipationTime;
    if (mode == 0)
    {
        writer.writeBits(state.mode & 1u, 1);
        writer.writeBool(state.flag);
        writer.writeFloat31(state.rpm);
        writer.writeFloat31(state.targetRpm);
        writer.writeFloat(state.rpmBlend);
        writer.writeFloat(state.boostReserve);
        return;
    }
    if (mode == 2)
    {
        writer.writeBits(state.mode & 1u, 1);
        if ((state.mode & 1u) == 1u)
            writeScaled(writer, state.rpm, 16, rpmMax);
        return;
    }
    if (mode != 1 && mode != 3)
        return;
    const EngineState fallback = defaultState();
    const EngineState& base = (mode == 1 && baseline != nullptr) ? *baseline : fallback;
    const bool changed = !(state == base);
    writer.writeBool(changed);
    if (!changed)
        return;
    writer.writeBits(state.mode & 1u, 1);
    writer.writeBool(state.flag);
    const bool rpmChanged = floatBits(state.rpm) != floatBits(base.rpm);
    writer.writeBool(rpmChanged);
    if (rpmChanged)
        writeScaled(writer, state.rpm, 32, rpmMax);
    const bool targetChanged = floatBits(state.targetRpm) != floatBits(base.targetRpm);
    writer.writeBool(targetChanged);
    if (targetChanged)
        writeScaled(writer, state.targetRpm, 32, rpmMax);
    const bool blendChanged = floatBits(state.rpmBlend) != floatBits(base.rpmBlend);
    writer.writeBool(blendChanged);
    if (blendChanged)
        writer.writeUnitFloat(state.rpmBlend, 32);
    // The reserve is sent only when a receiver would see it move by a whole 8-bit step.
    const bool reserveChanged = quantisedReserve(state.boostReserve, dissipation) !=
                                quantisedReserve(base.boostReserve, dissipation);
    writer.writeBool(reserveChanged);
    if (reserveChanged)
        writeScaled(writer, state.boostReserve, 8, dissipation);
}

bool StandardEngine::readState(BitStreamReader& reader, EngineState& state,
                               const EngineState* baseline, uint32_t mode) const
{
    const float rpmMax = m_data->RpmMax;
    const float dissipation = m_data->Boost.DissipationTime;
    if (mode == 0)
    {
        state.mode = reader.readBits(1);
        state.flag = reader.readBool();
        state.rpm = validOrZero(reader.readFloat31());
        state.targetRpm = validOrZero(reader.readFloat31());
        state.rpmBlend = validOrZero(reader.readFloat());
        state.boostReserve = validOrZero(reader.readFloat());
    }
    else if (mode == 2)
    {
        state.mode = reader.readBits(1);
        state.rpm = state.mode == 1 ? readScaled(reader, 16, rpmMax) : 0.0f;
    }
    else if (mode == 1 || mode == 3)
    {
        state = (mode == 1 && baseline != nullptr) ? *baseline : defaultState();
        if (reader.readBool())
        {
            state.mode = reader.readBits(1);
            state.flag = reader.readBool();
            if (reader.readBool())
                state.rpm = readScaled(reader, 32, rpmMax);
            if (reader.readBool())
                state.targetRpm = readScaled(reader, 32, rpmMax);
            if (reader.readBool())
                state.rpmBlend = reader.readUnitFloat(32);
            if (reader.readBool())
                state.boostReserve = readScaled(reader, 8, dissipation);
        }
    }
    return !reader.overflowed();
}

void splitDifferentialTorque(DifferentialWheel* w0, DifferentialWheel* w1,
                             const StandardGearbox& gearbox)
{
    if (w0 == nullptr || w1 == nullptr)
        return;
    const double ratio = std::fabs(double(gearbox.getGearRatio()));
    const double efficiency = gearbox.m_data->TransmissionEfficiency;
    const double s0 =
        ratio * std::fabs(double(w0->angularVelocity)) * 9.549296 * w0->driveFactor * efficiency;
    const double s1 =
        ratio * std::fabs(double(w1->angularVelocity)) * 9.549296 * w1->driveFactor * efficiency;
    const double mean = (s0 + s1) * 0.5;
    double g = std::fabs(mean) <= 1.1920929e-7 ? 1.0 : s0 / mean;
    g = std::min(std::max(g, -1.5), 1.5);
    w0->torqueShare = float(2.0 - g);
    w1->torqueShare = float(g);
}

StandardEngine* createEngine(Allocator& allocator, const EngineConfigData& data)
{
    int32_t kind;
    switch (data.kind)
    {
    case EngineConfigKind_Combustion:
        kind = EngineKind_Combustion;
        break;
    case EngineConfigKind_Propeller:
        kind = EngineKind_Propeller;
        break;
    case EngineConfigKind_Jet:
        kind = EngineKind_Jet;
        break;
    default:
        return nullptr;
    }
    void* memory = allocator.alloc(sizeof(StandardEngine), 16);
    return memory != nullptr ? new (memory) StandardEngine(data, kind) : nullptr;
}

namespace
{

std::atomic<const VrkObjectConstructors*> s_vrkConstructors{nullptr};

} // namespace

void setVrkObjectConstructors(const VrkObjectConstructors* constructors)
{
    s_vrkConstructors.store(constructors, std::memory_order_release);
}

VrkEngine* createVrkEngine(Allocator& allocator, const EngineConfigData& data)
{
    const VrkObjectConstructors* vrk = s_vrkConstructors.load(std::memory_order_acquire);
    if (data.kind != EngineConfigKind_VrkCombustion || vrk == nullptr ||
        vrk->constructEngine == nullptr || vrk->engineSize == 0)
        return nullptr;
    void* memory = allocator.alloc(vrk->engineSize, 16);
    return memory != nullptr ? vrk->constructEngine(memory, data) : nullptr;
}

GearboxObject createGearbox(Allocator& allocator, const GearboxConfigData& data)
{
    GearboxObject object;
    if (data.UseVrkGearboxSimulation)
    {
        const VrkObjectConstructors* vrk = s_vrkConstructors.load(std::memory_order_acquire);
        if (vrk == nullptr || vrk->constructGearbox == nullptr || vrk->gearboxSize == 0)
            return object;
        void* memory = allocator.alloc(vrk->gearboxSize, 16);
        if (memory != nullptr)
            object.vrk = vrk->constructGearbox(memory, data);
        return object;
    }
    void* memory = allocator.alloc(sizeof(StandardGearbox), 16);
    if (memory != nullptr)
        object.standard = new (memory) StandardGearbox(&data);
    return object;
}

} // namespace km
