// The standard gearbox: manual and automatic shifting over the tuning's gear tables, the clutch
// phases of a shift, the pause before a change of driving direction, and its replicated state.
// Gear n > 0 is forward gear n, -n reverse gear n, 0 neutral; the gear always lies in [-R, F],
// F and R being the usable forward and reverse gear counts (a ratio needs a speed beside it).
#pragma once

#include "Engine/Physics/Vehicle/DrivetrainData.h"

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;

// The gearbox's saved and replicated form. A new state is all zero.
struct GearboxState
{
    int32_t direction = 0;
    int32_t clutchRequest = 0;
    int32_t shiftState = 0;
    int32_t clutchPhase = 0;
    int32_t gear = 0;
    float shiftTimer = 0.0f;
    float clutch = 0.0f;
    uint8_t bits = 0; // bit 0 and bit 1 of the gearbox's bits
    float directionTimer = 0.0f;

    bool operator==(const GearboxState& o) const;
};

enum GearboxShiftState : int32_t
{
    GearboxShift_Idle = 0,
    GearboxShift_UpClutch = 1,
    GearboxShift_Up = 2,
    GearboxShift_DownClutch = 3,
    GearboxShift_Down = 4,
    GearboxShift_DirectionPause = 5,
};

class StandardGearbox
{
public:
    static constexpr uint8_t BitButtonHeld = 0x01;
    static constexpr uint8_t BitNeutralToggle = 0x02;

    // A null tuning reads as a gearbox without gears. A mode outside 0-2 is kept (it shifts
    // nothing) and reported.
    explicit StandardGearbox(const GearboxConfigData* data);
    virtual ~StandardGearbox() = default;

    void reset();
    void update(float speed, float ignored, float throttle, float brake, float dt);
    bool requestShiftUp(bool automatic);
    bool requestShiftDown(bool automatic);
    float getGearRatio() const;
    int32_t getGear() const { return m_gear; }
    bool isClutchRequested() const { return m_clutchRequest == 1; }
    uint32_t forwardGearCount() const { return m_forwardCount; }
    uint32_t reverseGearCount() const { return m_reverseCount; }

    // State: construction in place (null memory only reports the size), allocation, capture,
    // restore, stream forms (modes 0-3) and copy.
    static GearboxState* constructState(void* memory, uint32_t* sizeOut);
    static GearboxState* allocateState(Allocator& allocator);
    void saveState(GearboxState& out) const;
    void restoreState(const GearboxState& state);
    void writeState(BitStreamWriter& writer, const GearboxState& state,
                    const GearboxState* baseline, uint32_t mode) const;
    // Reads into state; values outside their ranges are clamped and floats that are not valid
    // read as 0. False when the stream ran out.
    bool readState(BitStreamReader& reader, GearboxState& state, const GearboxState* baseline,
                   uint32_t mode) const;
    static void copyState(GearboxState& to, const GearboxState& from) { to = from; }

    const GearboxConfigData* m_data;
    int32_t m_direction = 0;
    int32_t m_clutchRequest = 0;
    int32_t m_shiftState = 0;
    int32_t m_clutchPhase = 0;
    int32_t m_gear = 0;
    float m_shiftTimer = 0.0f;
    float m_clutch = 0.0f;
    float m_upButton = 0.0f;
    float m_downButton = 0.0f;
    uint8_t m_bits = 0;
    float m_directionTimer = 0.0f;

private:
    bool requestShift(bool automatic, bool up);
    bool classicAutoClutch() const;
    void writeSmallFields(BitStreamWriter& writer, const GearboxState& state) const;
    void readSmallFields(BitStreamReader& reader, GearboxState& state) const;
    void writeGear(BitStreamWriter& writer, int32_t gear) const;
    int32_t readGear(BitStreamReader& reader) const;

    uint32_t m_forwardCount = 0;
    uint32_t m_reverseCount = 0;
};

} // namespace km
