#include "Engine/Game/Gameplay/WeaponSwitching.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Game/Settings/GameSettings.h"

#include <new>

namespace km
{

namespace
{
bool isWireAction(uint32_t action)
{
    return action >= kFirstWireInputAction && action <= kLastWireInputAction;
}

// Remainder with the sign of the dividend, in 64 bits so s + 2 cannot overflow.
int32_t signedMod(int64_t value, int64_t divisor)
{
    return int32_t(value % divisor);
}

bool isOdd(int32_t slot)
{
    return slot % 2 != 0;
}
} // namespace

// ---- WeaponSwitchingState
// ------------------------------------------------------------------------

bool WeaponSwitchingState::operator==(const WeaponSwitchingState& o) const
{
    return slotCount == o.slotCount && currentSlot == o.currentSlot &&
           previousSlot == o.previousSlot && lastPrimarySlot == o.lastPrimarySlot &&
           unitValue == o.unitValue && inputAction == o.inputAction &&
           trailingFlag == o.trailingFlag && leadingFlag == o.leadingFlag;
}

void WeaponSwitchingState::write(BitStreamWriter& writer, const WeaponSwitchingState* base) const
{
    const WeaponSwitchingState defaults;
    const WeaponSwitchingState& from = base ? *base : defaults;
    // An action the wire cannot carry travels as "no input".
    const uint32_t action = isWireAction(inputAction) ? inputAction : kNoInputAction;
    WeaponSwitchingState sent = *this;
    sent.inputAction = action;
    const bool changed = !(sent == from);
    writer.writeBool(changed);
    if (!changed)
        return;
    const int32_t slots[4] = {slotCount, currentSlot, previousSlot, lastPrimarySlot};
    const int32_t baseSlots[4] = {from.slotCount, from.currentSlot, from.previousSlot,
                                  from.lastPrimarySlot};
    for (int i = 0; i < 4; ++i)
    {
        const bool present = slots[i] != baseSlots[i];
        writer.writeBool(present);
        if (present)
            writer.writeBits(uint32_t(slots[i]) & 0xffu, 8);
    }
    writer.writeUnitFloat(unitValue, 32);
    writer.writeBool(leadingFlag);
    const bool actionChanged = action != from.inputAction;
    writer.writeBool(actionChanged);
    if (actionChanged)
    {
        const bool set = action != kNoInputAction;
        writer.writeBool(set);
        if (set)
            writer.writeRangedInt(int32_t(action), int32_t(kFirstWireInputAction),
                                  int32_t(kLastWireInputAction));
    }
    writer.writeBool(trailingFlag);
}

void WeaponSwitchingState::read(BitStreamReader& reader, const WeaponSwitchingState* base)
{
    *this = base ? *base : WeaponSwitchingState();
    if (!reader.readBool())
        return;
    int32_t* slots[4] = {&slotCount, &currentSlot, &previousSlot, &lastPrimarySlot};
    for (int32_t* slot : slots)
    {
        if (reader.readBool())
            *slot = reader.readSignedBits(8);
    }
    unitValue = reader.readUnitFloat(32);
    leadingFlag = reader.readBool();
    if (reader.readBool())
    {
        inputAction = reader.readBool()
                          ? reader.readRangedUInt(kFirstWireInputAction, kLastWireInputAction)
                          : kNoInputAction;
    }
    trailingFlag = reader.readBool();
}

void WeaponSwitchingState::writeShort(BitStreamWriter& writer) const
{
    writer.writeBits(uint32_t(currentSlot) & 0xffu, 8);
    writer.writeBool(leadingFlag);
    writer.writeBool(trailingFlag);
}

void WeaponSwitchingState::readShort(BitStreamReader& reader)
{
    currentSlot = reader.readSignedBits(8);
    leadingFlag = reader.readBool();
    trailingFlag = reader.readBool();
}

bool WeaponSwitchingState::shortDiffers(const WeaponSwitchingState& other) const
{
    return currentSlot != other.currentSlot || leadingFlag != other.leadingFlag ||
           trailingFlag != other.trailingFlag;
}

// ---- SoldierWeaponSwitching
// ----------------------------------------------------------------------

SoldierWeaponSwitching::SoldierWeaponSwitching(int32_t count,
                                               const SoldierWeaponSwitchingData* data)
    : slotCount(count), m_data(data)
{
}

void SoldierWeaponSwitching::fillState(WeaponSwitchingState& state) const
{
    state.slotCount = slotCount;
    state.currentSlot = currentSlot;
    state.previousSlot = previousSlot;
    state.lastPrimarySlot = lastPrimarySlot;
    state.unitValue = unitValue;
    state.leadingFlag = leadingFlag;
    state.inputAction = inputAction;
    state.trailingFlag = trailingFlag;
}

int32_t SoldierWeaponSwitching::checkedSlot(int32_t slot, int32_t none) const
{
    return slot >= none && slot < slotCount ? slot : none;
}

void SoldierWeaponSwitching::applyState(const WeaponSwitchingState& state)
{
    slotCount = state.slotCount < 0 ? 0 : state.slotCount;
    currentSlot = checkedSlot(state.currentSlot, -1);
    previousSlot = checkedSlot(state.previousSlot, -1);
    lastPrimarySlot = checkedSlot(state.lastPrimarySlot, 0);
    unitValue = state.unitValue;
    leadingFlag = state.leadingFlag;
    inputAction = state.inputAction;
    trailingFlag = state.trailingFlag;
}

void SoldierWeaponSwitching::applyShortState(const WeaponSwitchingState& state)
{
    currentSlot = checkedSlot(state.currentSlot, -1);
    leadingFlag = state.leadingFlag;
    trailingFlag = state.trailingFlag;
}

// ---- Single-row rules
// ----------------------------------------------------------------------------

int32_t SingleRowWeaponSwitching::nextSlot(int32_t slot) const
{
    if (slotCount <= 0)
        return slot;
    return signedMod(int64_t(slot) + 1, slotCount);
}

int32_t SingleRowWeaponSwitching::stepSlot(int32_t slot, bool backwards, bool wrap) const
{
    if (slotCount <= 0)
        return slot;
    if (backwards)
    {
        if (int64_t(slot) - 1 >= 0)
            return slot - 1;
        return wrap ? slotCount - 1 : slot;
    }
    if (int64_t(slot) + 1 < slotCount)
        return slot + 1;
    return wrap ? 0 : slot;
}

int32_t SingleRowWeaponSwitching::otherRowSlot(int32_t slot) const
{
    return slot;
}

// ---- Two-row rules
// ------------------------------------------------------------------------------- E is the count
// rounded up to even (the even row's modulus), D rounded down (the odd row's).

int32_t TwoRowWeaponSwitching::nextSlot(int32_t slot) const
{
    const int64_t modulus = isOdd(slot) ? (slotCount & ~1) : ((int64_t(slotCount) + 1) & ~1);
    if (slotCount <= 0 || modulus == 0)
        return slot;
    return signedMod(int64_t(slot) + 2, modulus);
}

int32_t TwoRowWeaponSwitching::stepSlot(int32_t slot, bool backwards, bool wrap) const
{
    if (slotCount <= 0)
        return slot;
    if (isOdd(slot))
        return 0;
    if (backwards)
    {
        if (int64_t(slot) - 2 >= 0)
            return slot - 2;
        if (!wrap)
            return slot;
        if (slotCount % 2 != 0)
            return slotCount - 1;
        return slotCount >= 2 ? slotCount - 2 : 0;
    }
    if (wrap)
        return signedMod(int64_t(slot) + 2, (int64_t(slotCount) + 1) & ~1);
    return int64_t(slot) + 2 < slotCount ? slot + 2 : slot;
}

int32_t TwoRowWeaponSwitching::otherRowSlot(int32_t slot) const
{
    if (slotCount <= 0)
        return slot;
    if (!isOdd(slot))
        return 1 % slotCount;
    const int32_t oddRow = slotCount & ~1;
    if (oddRow == 0)
        return slot;
    return signedMod(int64_t(slot) + 2, oddRow);
}

// ---- Creation
// ------------------------------------------------------------------------------------

SoldierWeaponSwitching* createSoldierWeaponSwitching(Allocator& allocator, int32_t slotCount,
                                                     const SoldierWeaponSwitchingData* data)
{
    const GameSettings* settings = findGameSettings();
    const bool singleRow = settings != nullptr && settings->UseSingleWeaponSelector;
    static_assert(sizeof(SingleRowWeaponSwitching) == sizeof(TwoRowWeaponSwitching));
    void* memory = allocator.alloc(sizeof(SingleRowWeaponSwitching), 16);
    if (memory == nullptr)
        return nullptr;
    if (singleRow)
        return new (memory) SingleRowWeaponSwitching(slotCount, data);
    return new (memory) TwoRowWeaponSwitching(slotCount, data);
}

void destroySoldierWeaponSwitching(Allocator& allocator, SoldierWeaponSwitching* object)
{
    if (object == nullptr)
        return;
    object->~SoldierWeaponSwitching();
    allocator.free(object);
}

} // namespace km
