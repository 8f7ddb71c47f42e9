// The standard gearbox. Shift requests only start a shift; update runs the shift's clutch phase
// and timer, the automatic selection and the direction change pause. Speeds in the tuning are
// km/h and are compared after division by 3.6 against the vehicle's m/s.
#include "Engine/Physics/Vehicle/StandardGearbox.h"

#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace km
{
namespace
{

const GearboxConfigData s_noGears{};

constexpr float kPedalOn = 0.0625f;
constexpr float kButtonPressed = 0.75f;

float validOrZero(float f)
{
    return isValidFloat(f) ? f : 0.0f;
}

} // namespace

bool GearboxState::operator==(const GearboxState& o) const
{
    return direction == o.direction && clutchRequest == o.clutchRequest &&
           shiftState == o.shiftState && clutchPhase == o.clutchPhase && gear == o.gear &&
           floatBits(shiftTimer) == floatBits(o.shiftTimer) &&
           floatBits(clutch) == floatBits(o.clutch) && bits == o.bits &&
           floatBits(directionTimer) == floatBits(o.directionTimer);
}

StandardGearbox::StandardGearbox(const GearboxConfigData* data)
    : m_data(data != nullptr ? data : &s_noGears)
{
    // A ratio is usable only with its speed beside it: the shorter table bounds the gears.
    m_forwardCount = std::min(m_data->ForwardGearRatios.count, m_data->ForwardGearSpeeds.count);
    m_reverseCount = std::min(m_data->ReverseGearRatios.count, m_data->ReverseGearSpeeds.count);
    if (m_forwardCount > 0x3FFFFFFFu)
        m_forwardCount = 0x3FFFFFFFu;
    if (m_reverseCount > 0x3FFFFFFFu)
        m_reverseCount = 0x3FFFFFFFu;
    if (m_data->GearboxMode < 0 || m_data->GearboxMode > 2)
        std::fprintf(stderr, "StandardGearbox: gearbox mode %d is not 0, 1 or 2; no shifts\n",
                     int(m_data->GearboxMode));
}

void StandardGearbox::reset()
{
    m_bits = uint8_t(m_bits & ~(BitButtonHeld | BitNeutralToggle));
    m_clutchRequest = 0;
    m_shiftState = 0;
    m_clutchPhase = 0;
    m_gear = 0;
    m_shiftTimer = 0.0f;
    m_clutch = 0.0f;
    m_upButton = 0.0f;
    m_downButton = 0.0f;
    m_directionTimer = 0.0f;
}

bool StandardGearbox::classicAutoClutch() const
{
    return m_data->UseClassicGearBoxAutoClutch && m_data->GearboxMode == 1;
}

float StandardGearbox::getGearRatio() const
{
    if (m_gear > 0 && uint32_t(m_gear) <= m_forwardCount)
        return m_data->ForwardGearRatios[uint32_t(m_gear) - 1];
    if (m_gear < 0 && uint32_t(-m_gear) <= m_reverseCount)
        return m_data->ReverseGearRatios[uint32_t(-m_gear) - 1];
    return 0.0f;
}

bool StandardGearbox::requestShift(bool automatic, bool up)
{
    if ((m_data->GearboxType == GearboxType_Automatic && !automatic) || m_shiftState != 0)
        return false;
    const bool possible =
        up ? m_gear + 1 <= int32_t(m_forwardCount) : m_gear - 1 >= -int32_t(m_reverseCount);
    int32_t mode = m_data->GearboxMode;
    if (mode == 2)
    {
        // One shift per press: the button must pass 0.75 and then be released below it.
        const float button = up ? m_upButton : m_downButton;
        if (button > kButtonPressed)
            m_bits |= BitButtonHeld;
        if (!(button < kButtonPressed))
            return true;
        if (!(m_bits & BitButtonHeld))
            return true;
        m_bits = uint8_t(m_bits & ~BitButtonHeld);
        mode = 0;
    }
    if (mode == 0)
    {
        if (possible)
        {
            m_shiftState = up ? GearboxShift_Up : GearboxShift_Down;
            m_shiftTimer = m_data->GearChangeTime;
        }
    }
    else if (mode == 1)
    {
        if (possible)
            m_shiftState = up ? GearboxShift_UpClutch : GearboxShift_DownClutch;
    }
    return true;
}

bool StandardGearbox::requestShiftUp(bool automatic)
{
    return requestShift(automatic, true);
}

bool StandardGearbox::requestShiftDown(bool automatic)
{
    return requestShift(automatic, false);
}

void StandardGearbox::update(float speed, float ignored, float throttle, float brake, float dt)
{
    (void)ignored;
    const GearboxConfigData& d = *m_data;
    m_clutchRequest = 0;

    if (d.GearboxType == GearboxType_Automatic && m_shiftState == 0)
    {
        const bool throttleOn = throttle > kPedalOn;
        const bool brakeOn = brake > kPedalOn;
        const float oppositeMax = d.OppositeDirGearChangeMaxSpeed / 3.6f;
        if (m_direction == 1 && m_gear < 0)
            requestShiftUp(true);
        else if (m_direction == 2 && m_gear > 0)
            requestShiftDown(true);
        else if (m_gear > 0)
        {
            const uint32_t n = uint32_t(m_gear);
            if (throttleOn && n <= m_forwardCount && speed > d.ForwardGearSpeeds[n - 1] / 3.6f)
                requestShiftUp(true);
            else if ((n > 1 && n - 1 <= m_forwardCount &&
                      speed < d.ForwardGearSpeeds[n - 2] / 3.6f * d.GearDownSpeedFactor) ||
                     (n == 1 && throttle < kPedalOn && speed < 1.0f))
                requestShiftDown(true);
            if (brakeOn && speed < oppositeMax)
                requestShiftDown(true);
        }
        else if (m_gear < 0)
        {
            const uint32_t n = uint32_t(-m_gear);
            if (throttleOn && n <= m_reverseCount && speed > d.ReverseGearSpeeds[n - 1] / 3.6f)
                requestShiftDown(true);
            else if ((n > 1 && n - 1 <= m_reverseCount &&
                      speed < d.ReverseGearSpeeds[n - 2] / 3.6f * d.GearDownSpeedFactor) ||
                     (n == 1 && throttle < kPedalOn && speed < 1.0f))
                requestShiftUp(true);
            if (brakeOn && speed < oppositeMax)
                requestShiftUp(true);
        }
        else
        {
            const bool toggled = (m_bits & BitNeutralToggle) != 0;
            const int32_t away = toggled ? 2 : 1;
            const int32_t towards = toggled ? 1 : 2;
            if ((!throttleOn && brakeOn && m_direction != away) ||
                (throttleOn && m_direction == towards))
            {
                m_shiftState = GearboxShift_DirectionPause;
                m_directionTimer = d.OppositeDirGearChangeTime;
            }
            else if (throttleOn)
            {
                if (toggled)
                    requestShiftDown(true);
                else
                    requestShiftUp(true);
            }
        }
    }

    const bool classic = classicAutoClutch();
    switch (m_shiftState)
    {
    case GearboxShift_UpClutch:
    case GearboxShift_DownClutch:
        if (classic)
            m_clutchRequest = 1;
        m_clutchPhase = m_shiftState == GearboxShift_UpClutch ? 1 : 2;
        break;
    case GearboxShift_Up:
    case GearboxShift_Down:
    {
        if (d.GearboxMode == 0 || classic)
            m_clutchRequest = 1;
        if (m_shiftTimer > 0.0f)
            m_shiftTimer -= dt;
        if (m_shiftTimer <= 0.0f || !isValidFloat(m_shiftTimer))
        {
            if (m_shiftState == GearboxShift_Up)
            {
                m_gear = (!d.UseNeutralGear && m_gear == -1) ? 1 : m_gear + 1;
                m_gear = std::min(m_gear, int32_t(m_forwardCount));
            }
            else
            {
                m_gear = (!d.UseNeutralGear && m_gear == 1) ? -1 : m_gear - 1;
                m_gear = std::max(m_gear, -int32_t(m_reverseCount));
            }
            m_shiftState = 0;
            m_shiftTimer = 0.0f;
            if (d.GearboxMode == 1)
                m_clutchPhase = 3;
        }
        break;
    }
    case GearboxShift_DirectionPause:
        if (m_directionTimer > 0.0f)
            m_directionTimer -= dt;
        if (m_directionTimer <= 0.0f || !isValidFloat(m_directionTimer))
        {
            m_shiftState = 0;
            m_bits ^= BitNeutralToggle;
            m_directionTimer = 0.0f;
        }
        break;
    default:
        break;
    }

    switch (m_clutchPhase)
    {
    case 1:
    case 2:
        if (classic)
            m_clutchRequest = 1;
        m_clutch += d.ClutchSpeedFactor * dt;
        if (m_clutch >= 1.0f)
        {
            m_clutch = 1.0f;
            m_shiftState = m_clutchPhase == 1 ? GearboxShift_Up : GearboxShift_Down;
            m_shiftTimer = d.GearChangeTime;
            m_clutchPhase = 0;
        }
        break;
    case 3:
        if (classic)
            m_clutchRequest = 1;
        m_clutch -= d.ClutchSpeedFactor * dt;
        if (m_clutch <= 0.0f)
        {
            m_clutch = 0.0f;
            m_clutchPhase = 0;
        }
        break;
    default:
        break;
    }
}

GearboxState* StandardGearbox::constructState(void* memory, uint32_t* sizeOut)
{
    if (sizeOut != nullptr)
        *sizeOut = sizeof(GearboxState);
    return memory != nullptr ? new (memory) GearboxState() : nullptr;
}

GearboxState* StandardGearbox::allocateState(Allocator& allocator)
{
    void* memory = allocator.alloc(sizeof(GearboxState), alignof(GearboxState));
    return constructState(memory, nullptr);
}

void StandardGearbox::saveState(GearboxState& out) const
{
    out.direction = m_direction;
    out.clutchRequest = m_clutchRequest;
    out.shiftState = m_shiftState;
    out.clutchPhase = m_clutchPhase;
    out.gear = m_gear;
    out.shiftTimer = m_shiftTimer;
    out.clutch = m_clutch;
    out.bits = uint8_t(m_bits & (BitButtonHeld | BitNeutralToggle));
    out.directionTimer = m_directionTimer;
}

void StandardGearbox::restoreState(const GearboxState& state)
{
    m_direction = state.direction;
    m_clutchRequest = state.clutchRequest;
    m_shiftState = state.shiftState;
    m_clutchPhase = state.clutchPhase;
    m_gear = std::min(std::max(state.gear, -int32_t(m_reverseCount)), int32_t(m_forwardCount));
    m_shiftTimer = validOrZero(state.shiftTimer);
    m_clutch = validOrZero(state.clutch);
    m_bits = uint8_t((m_bits & ~(BitButtonHeld | BitNeutralToggle)) |
                     (state.bits & (BitButtonHeld | BitNeutralToggle)));
    m_directionTimer = validOrZero(state.directionTimer);
}

void StandardGearbox::writeGear(BitStreamWriter& writer, int32_t gear) const
{
    if (m_forwardCount + m_reverseCount == 0)
        return;
    const int32_t lo = -int32_t(m_reverseCount);
    const int32_t hi = int32_t(m_forwardCount);
    writer.writeRangedInt(std::min(std::max(gear, lo), hi), lo, hi);
}

int32_t StandardGearbox::readGear(BitStreamReader& reader) const
{
    if (m_forwardCount + m_reverseCount == 0)
        return 0;
    const int32_t lo = -int32_t(m_reverseCount);
    const int32_t hi = int32_t(m_forwardCount);
    // The field's width can hold more than the range: clamp what a sender could not mean.
    return std::min(std::max(reader.readRangedInt(lo, hi), lo), hi);
}

void StandardGearbox::writeSmallFields(BitStreamWriter& writer, const GearboxState& s) const
{
    writer.writeBits(uint32_t(s.direction) & 3u, 2);
    writer.writeBits(uint32_t(s.clutchRequest) & 1u, 1);
    writer.writeBits(uint32_t(s.shiftState) & 7u, 3);
    writer.writeBits(uint32_t(s.clutchPhase) & 3u, 2);
    writeGear(writer, s.gear);
}

void StandardGearbox::readSmallFields(BitStreamReader& reader, GearboxState& s) const
{
    s.direction = int32_t(reader.readBits(2));
    s.clutchRequest = int32_t(reader.readBits(1));
    s.shiftState = int32_t(reader.readBits(3));
    if (s.shiftState > GearboxShift_DirectionPause)
        s.shiftState = GearboxShift_Idle;
    s.clutchPhase = int32_t(reader.readBits(2));
    s.gear = readGear(reader);
}

void StandardGearbox::writeState(BitStreamWriter& writer, const GearboxState& state,
                                 const GearboxState* baseline, uint32_t mode) const
{
    if (mode == 0)
    {
        writeSmallFields(writer, state);
        writer.writeFloat31(state.shiftTimer);
        writer.writeBool(state.bits & 1u);
        writer.writeBool((state.bits >> 1) & 1u);
        writer.writeFloat31(state.directionTimer);
        return;
    }
    if (mode == 2)
    {
        writeGear(writer, state.gear);
        return;
    }
    if (mode != 1 && mode != 3)
        return;
    const GearboxState zero{};
    const GearboxState& base = (mode == 1 && baseline != nullptr) ? *baseline : zero;
    const bool changed = !(state == base);
    writer.writeBool(changed);
    if (!changed)
        return;
    writeSmallFields(writer, state);
    const bool timerChanged = floatBits(state.shiftTimer) != floatBits(base.shiftTimer);
    writer.writeBool(timerChanged);
    if (timerChanged)
        writer.writeFloat31(state.shiftTimer);
    const bool directionTimerChanged =
        floatBits(state.directionTimer) != floatBits(base.directionTimer);
    const bool tailChanged = directionTimerChanged || ((state.bits ^ base.bits) & 3u) != 0;
    writer.writeBool(tailChanged);
    if (!tailChanged)
        return;
    writer.writeBool(state.bits & 1u);
    writer.writeBool((state.bits >> 1) & 1u);
    writer.writeBool(directionTimerChanged);
    if (directionTimerChanged)
        writer.writeFloat31(state.directionTimer);
}

bool StandardGearbox::readState(BitStreamReader& reader, GearboxState& state,
                                const GearboxState* baseline, uint32_t mode) const
{
    if (mode == 0)
    {
        readSmallFields(reader, state);
        state.shiftTimer = validOrZero(reader.readFloat31());
        uint8_t bits = uint8_t(reader.readBool() ? 1 : 0);
        bits = uint8_t(bits | (reader.readBool() ? 2 : 0));
        state.bits = bits;
        state.directionTimer = validOrZero(reader.readFloat31());
    }
    else if (mode == 2)
    {
        state.gear = readGear(reader);
    }
    else if (mode == 1 || mode == 3)
    {
        const GearboxState zero{};
        state = (mode == 1 && baseline != nullptr) ? *baseline : zero;
        if (reader.readBool())
        {
            readSmallFields(reader, state);
            if (reader.readBool())
                state.shiftTimer = validOrZero(reader.readFloat31());
            if (reader.readBool())
            {
                uint8_t bits = uint8_t(reader.readBool() ? 1 : 0);
                bits = uint8_t(bits | (reader.readBool() ? 2 : 0));
                state.bits = bits;
                if (reader.readBool())
                    state.directionTimer = validOrZero(reader.readFloat31());
            }
        }
    }
    return !reader.overflowed();
}

} // namespace km
