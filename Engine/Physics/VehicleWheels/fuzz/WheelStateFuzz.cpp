// Wheel states from arbitrary bits. Byte 0: the mode (bits 0-1), the wheel class (bit 2, race),
// the steering type (bits 3-4), client wheel casts (bit 5), a baseline given (bit 6); byte 1 the
// baseline slot (also past the tables). The state read is applied to the wheel and written back.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Physics/Data/PhysicsData.h"
#include "Engine/Physics/Entities/MovingBodies.h"
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using namespace km;

class HeapAllocator final : public Allocator
{
public:
    HeapAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t) override
    {
        return std::aligned_alloc(16, (size + 15u) & ~15u);
    }
    void freeRaw(void* block, uint32_t) override { std::free(block); }
};

class Owner final : public WheelOwner
{
public:
    Owner()
    {
        for (uint32_t i = 0; i < 4; ++i)
            materials[i].m_flagsAndIndex = i;
    }
    RotationBody* createRotationBody(const RotationBodyData* data, const LinearTransform& start,
                                     uint32_t word) override
    {
        return new RotationBody(data, start, word);
    }
    void destroyRotationBody(RotationBody* body) override { delete body; }
    const MaterialContainerPair* materialAt(int32_t index) const override
    {
        return index >= 0 && index < 4 ? &materials[index] : nullptr;
    }
    const MaterialContainerPair* defaultMaterial() const override { return &materials[0]; }
    MaterialContainerPair materials[4];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const uint32_t mode = data[0] & 3u;
    const bool race = (data[0] & 4u) != 0;
    const uint32_t slot = data[1];
    static PhysicsSettings settings;
    settings.m_enableClientWheelRaycasts = (data[0] & 32u) != 0;
    setWheelPhysicsSettings(&settings);
    HeapAllocator allocator;
    Owner owner;
    WheelConfigData config;
    config.steeringType = (data[0] >> 3) & 3;

    std::vector<uint32_t> words((size - 2 + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data + 2, size - 2);
    BitStreamUntraced stream;
    stream.attachForReading(words.data(), uint32_t((size - 2) * 8));
    std::vector<uint32_t> out(256, 0);
    BitStreamUntraced writer;
    writer.attachForWriting(out.data(), uint32_t(out.size() * 4));
    const bool withBaseline = (data[0] & 64u) != 0;
    if (race)
    {
        RaceWheelPhysics* wheel = RaceWheelPhysics::create(allocator, &config, &owner, Vec4{});
        RaceWheelState state, baseline;
        if (wheel->readState(stream.reader(), slot, state, withBaseline ? &baseline : nullptr,
                             mode))
            wheel->applyState(state);
        wheel->writeState(writer.writer(), slot, state, &baseline, mode);
        RaceWheelPhysics::destroy(wheel);
    }
    else
    {
        DynamicWheelPhysics* wheel =
            DynamicWheelPhysics::create(allocator, &config, &owner, Vec4{});
        DynamicWheelState state, baseline;
        if (wheel->readState(stream.reader(), slot, state, withBaseline ? &baseline : nullptr,
                             mode))
            wheel->applyState(state);
        (void)wheel->getSlipRatio();
        (void)wheel->getSlipAngle();
        wheel->writeState(writer.writer(), slot, state, &baseline, mode);
        DynamicWheelPhysics::destroy(wheel);
    }
    setWheelPhysicsSettings(nullptr);
    return 0;
}
