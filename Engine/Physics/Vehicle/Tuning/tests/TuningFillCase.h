// One fill over a vault shaped by arbitrary bytes: which collections exist, the layout sizes of
// their classes, random element counts of the indexed attributes, values, and typed references
// to collections of other classes. Used by the fill's fuzz target and by the tests that run its
// seeds. Returns false when the block breaks an invariant (a gear count above ten).
#pragma once

#include "TuningCar.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tuningtest
{

class ByteSource
{
public:
    ByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    float value()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

inline bool runTuningFillCase(const uint8_t* data, size_t size)
{
    ByteSource in(data, size);
    const uint8_t present = in.byte();
    const uint16_t tuningLayout = uint16_t(in.byte() % 2 ? 184 : (in.byte() % 46) * 4);
    const uint16_t setLayout = uint16_t(in.byte() % 2 ? 1616 : (in.byte() % 4) * 400);
    const uint16_t linkLayout = uint16_t(in.byte() % 2 ? 32 : (in.byte() % 8) * 4);
    TuningVault vault(tuningLayout, setLayout, linkLayout);
    CarParts parts;
    parts.tuning = present & 1;
    parts.curveSet = present & 2;
    parts.pair = present & 4;
    parts.link = present & 8;
    parts.physics = present & 16;
    parts.steering = present & 32;
    parts.common = present & 64;
    TuningCar car = makeCar(vault, parts);

    if (car.tuning)
    {
        // Indexed attributes with random element counts (0 removes them).
        for (Key key : {0x17144a84u, 0x5250eb92u, 0x30b5e627u, 0xa2d9ecb4u, 0xca626d7au})
        {
            car.tuning->removeAttribute(key);
            const uint32_t n = in.byte() % 24;
            if (n && vault.set(car.tuning, key, n))
                for (uint32_t i = 0; i < n; ++i)
                    *static_cast<float*>(car.tuning->getAttribute(key, i)) = in.value();
        }
        // Some scalar attributes removed, some given values.
        for (uint32_t i = 0, n = in.byte() % 16; i < n; ++i)
        {
            const Key key = CarTuningAttributes::kKeys[1 + in.byte() % 150];
            if (in.byte() % 2)
                car.tuning->removeAttribute(key);
        }
        if (tuningLayout >= 184)
            for (uint32_t i = 0, n = in.byte() % 16; i < n; ++i)
                TuningVault::setLayoutFloat(car.tuning, 16 + 4 * (in.byte() % 42), in.value());
        // The tuning link reference may name a collection of another class.
        const Key classes[] = {
            TuningLinkAttributes::kClassKey,    CarTuningAttributes::kClassKey,
            CurveSetAttributes::kClassKey,      CurvePairAttributes::kClassKey,
            PhysicsCurvesAttributes::kClassKey, CarCommonSteeringAttributes::kClassKey,
            CarCommonAttributes::kClassKey,     0};
        const Key classKey = classes[in.byte() % 8];
        const Key keys[] = {kLinkKey, kTuningKey, kCurveSetKey, kPairKey, kPhysicsKey, 0};
        Key key = keys[in.byte() % 6];
        // A CarTuning collection that names itself would hold a reference on itself, which the
        // database's teardown does not break; such data is not generated here.
        if (classKey == CarTuningAttributes::kClassKey && key == kTuningKey)
            key = kLinkKey;
        if (auto* ref = vault.set<Attrib::CollectionReference>(car.tuning, 0x3c0dbbb9u))
            *ref = Attrib::CollectionReference(classKey, key);
    }

    TuningSources sources = car.sources;
    if (in.byte() % 8 == 0)
        sources.physicsCurves = kTuningKey; // a key of no PhysicsCurves collection
    RaceCarTuningValues values;
    auto block = std::make_unique<TuningData>();
    std::memset(static_cast<void*>(block.get()), 0, sizeof(TuningData));
    const bool filled = fillTuningData(values, sources, *block);
    if (!filled)
        setTuningDefaults(*block);
    (void)readTrimValue(kTuningKey);
    return block->gearCount <= kMaxTuningGears && block->gearFactorCount <= kMaxTuningGears &&
           block->lastGearIndex < int32_t(kMaxTuningGears) &&
           values.damageFactor >= kMinDamageFactor;
}

} // namespace tuningtest
