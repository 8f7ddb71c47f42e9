// A soldier's weapon switching: the state record that travels from the server to the clients (a
// full form written against the receiver's last record, and a ten-bit short form), and the
// switching object with its slot stepping rules (one cycle of slots, or even and odd rows).
#pragma once

#include <cstdint>

namespace km
{

class Allocator;
class BitStreamReader;
class BitStreamWriter;

// The input action value meaning "no input" (EIANoInput); the wire carries 10 to 73 otherwise.
constexpr uint32_t kNoInputAction = 128;
constexpr uint32_t kFirstWireInputAction = 10;
constexpr uint32_t kLastWireInputAction = 73;

struct WeaponSwitchingState
{
    int32_t slotCount = 0;
    int32_t currentSlot = 0;
    int32_t previousSlot = 0;
    int32_t lastPrimarySlot = 0;
    float unitValue = 0.0f;
    uint32_t inputAction = kNoInputAction;
    bool trailingFlag = false;
    bool leadingFlag = false;

    // Full form against base (the default record when null). Slots travel as their low 8 bits;
    // an action outside the wire's range is sent as "no input".
    void write(BitStreamWriter& writer, const WeaponSwitchingState* base) const;
    void read(BitStreamReader& reader, const WeaponSwitchingState* base);
    // currentSlot in 8 bits, then leadingFlag and trailingFlag; nothing else changes on reading.
    void writeShort(BitStreamWriter& writer) const;
    void readShort(BitStreamReader& reader);
    bool shortDiffers(const WeaponSwitchingState& other) const;

    bool operator==(const WeaponSwitchingState& other) const;
};

class SoldierWeaponSwitchingData;

// The switching object's common state and its three stepping rules. Slots, counts and results
// are signed; a count of 0 (no slot) answers the given slot unchanged.
class SoldierWeaponSwitching
{
public:
    SoldierWeaponSwitching(int32_t slotCount, const SoldierWeaponSwitchingData* data);
    virtual ~SoldierWeaponSwitching() = default;

    // The slot a request for the next weapon selects.
    virtual int32_t nextSlot(int32_t slot) const = 0;
    // One step through the slot's row, wrapping round at the ends when wrap is set.
    virtual int32_t stepSlot(int32_t slot, bool backwards, bool wrap) const = 0;
    // The slot a request to switch rows selects.
    virtual int32_t otherRowSlot(int32_t slot) const = 0;

    void fillState(WeaponSwitchingState& state) const;
    // Stores a received record. The slots come from the wire: a count below 0 becomes 0, and a
    // slot outside the count becomes -1 (lastPrimarySlot: 0) so no caller indexes with it.
    void applyState(const WeaponSwitchingState& state);
    void applyShortState(const WeaponSwitchingState& state);

    const SoldierWeaponSwitchingData* data() const { return m_data; }

    int32_t currentSlot = -1;
    int32_t previousSlot = -1;
    int32_t lastPrimarySlot = 0;
    int32_t slotCount = 0;
    float unitValue = 0.0f;
    bool leadingFlag = false;
    uint32_t inputAction = kNoInputAction;
    bool trailingFlag = false;

private:
    int32_t checkedSlot(int32_t slot, int32_t none) const;

    const SoldierWeaponSwitchingData* m_data;
};

// The slots form one cycle.
class SingleRowWeaponSwitching final : public SoldierWeaponSwitching
{
public:
    using SoldierWeaponSwitching::SoldierWeaponSwitching;
    int32_t nextSlot(int32_t slot) const override;
    int32_t stepSlot(int32_t slot, bool backwards, bool wrap) const override;
    int32_t otherRowSlot(int32_t slot) const override;
};

// Even slots form one row and odd slots the other.
class TwoRowWeaponSwitching final : public SoldierWeaponSwitching
{
public:
    using SoldierWeaponSwitching::SoldierWeaponSwitching;
    int32_t nextSlot(int32_t slot) const override;
    int32_t stepSlot(int32_t slot, bool backwards, bool wrap) const override;
    int32_t otherRowSlot(int32_t slot) const override;
};

// A new object from the allocator (16-aligned), with the single-row rules when the registered
// GameSettings ask for one weapon selector, else the two-row rules; null without memory.
// Destroy it with destroySoldierWeaponSwitching on the same allocator.
SoldierWeaponSwitching* createSoldierWeaponSwitching(Allocator& allocator, int32_t slotCount,
                                                     const SoldierWeaponSwitchingData* data);
void destroySoldierWeaponSwitching(Allocator& allocator, SoldierWeaponSwitching* object);

} // namespace km
