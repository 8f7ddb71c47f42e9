// Switching records from the wire: both forms against a base, then applied to an object whose
// slots must stay inside its count.
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Game/Gameplay/WeaponSwitching.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size > 4096)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize((size + 3) / 4 * 4 + 8, 0);
    WeaponSwitchingState base;
    base.slotCount = 6;
    base.currentSlot = 2;
    BitStream stream;
    stream.attachForReading(bytes.data(), uint32_t(size * 8));
    WeaponSwitchingState state;
    state.read(stream.reader(), (size & 1) ? &base : nullptr);
    state.readShort(stream.reader());
    if (state.inputAction != kNoInputAction &&
        (state.inputAction < kFirstWireInputAction || state.inputAction > kLastWireInputAction))
        __builtin_trap();
    TwoRowWeaponSwitching object(6, nullptr);
    object.applyState(state);
    object.applyShortState(state);
    if (object.slotCount < 0 || object.currentSlot < -1 || object.currentSlot >= object.slotCount ||
        object.previousSlot < -1 || object.previousSlot >= object.slotCount ||
        object.lastPrimarySlot < 0 ||
        (object.slotCount > 0 && object.lastPrimarySlot >= object.slotCount))
        __builtin_trap();
    object.nextSlot(object.currentSlot);
    object.otherRowSlot(object.currentSlot);
    object.stepSlot(object.currentSlot, true, true);
    return 0;
}
