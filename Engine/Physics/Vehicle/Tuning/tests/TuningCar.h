// A complete car in a TuningVault: the seven collections the fill reads, with recognisable
// values, and the sources that name them.
#pragma once

#include "TuningVault.h"

#include "Engine/Physics/Vehicle/Tuning/TuningFill.h"

namespace tuningtest
{

constexpr Key kTuningKey = 0x100, kCurveSetKey = 0x200, kPairKey = 0x300, kLinkKey = 0x400,
              kPhysicsKey = 0x500, kSteeringKey = 0x600, kCommonKey = 0x700;

// A curve whose header and points carry a mark, so a copy can be traced to its source.
inline TuningCurve markedCurve(float mark)
{
    TuningCurve c{};
    for (int i = 0; i < 4; ++i)
        c.header[i] = mark;
    for (int i = 0; i < 8; ++i)
    {
        c.x[i] = float(i);
        c.y[i] = mark + float(i);
    }
    return c;
}

struct CarParts
{
    bool tuning = true, curveSet = true, pair = true, link = true, physics = true, steering = true,
         common = true;
};

struct TuningCar
{
    Collection* tuning = nullptr;
    Collection* curveSet = nullptr;
    Collection* pair = nullptr;
    Collection* link = nullptr;
    Collection* physics = nullptr;
    Collection* steering = nullptr;
    Collection* common = nullptr;
    TuningSources sources{kTuningKey, kPhysicsKey, kSteeringKey, kCommonKey};
};

inline void setCurve(TuningVault& vault, Collection* c, Key key, float mark)
{
    if (auto* p = vault.set<TuningCurve>(c, key))
        *p = markedCurve(mark);
}

inline TuningCar makeCar(TuningVault& vault, CarParts parts = {})
{
    TuningCar car;
    if (parts.tuning)
    {
        Collection* t = car.tuning = vault.add(vault.carTuning, kTuningKey);
        TuningVault::setCurveSetRef(t, kCurveSetKey);
        *vault.set<Attrib::CollectionKeyValue>(t, 0xc3f403b0u) = {kPairKey, nullptr};
        *vault.set<Attrib::CollectionReference>(t, 0x3c0dbbb9u) =
            Attrib::CollectionReference(TuningLinkAttributes::kClassKey, kLinkKey);
        // The layout: every float marked with its offset.
        for (uint32_t o = 16; o < 184; o += 4)
            TuningVault::setLayoutFloat(t, o, float(o));
        TuningVault::setLayoutFloat(t, 96, 18.0f); // rim, inches
        TuningVault::setLayoutFloat(t, 100, 19.0f);
        TuningVault::setLayoutFloat(t, 88, 255.0f); // section width, mm
        TuningVault::setLayoutFloat(t, 92, 285.0f);
        TuningVault::setLayoutFloat(t, 112, 35.0f); // aspect, percent
        TuningVault::setLayoutFloat(t, 116, 30.0f);
        TuningVault::setLayoutFloat(t, 140, 7000.0f); // rpm high
        vault.setFloat(t, 0x9319476au, 1000.0f);      // rpm low
        vault.setFloats(t, 0x17144a84u, {-3.0f, 0.0f, 3.5f, 2.2f, 1.6f, 1.2f, 1.0f, 0.8f});
        vault.setFloats(t, 0x5250eb92u,
                        {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f});
        vault.setFloats(t, 0x30b5e627u, {0.1f, 0.2f, 0.3f});
        vault.setFloats(t, 0xa2d9ecb4u, {100.0f, 60.0f});
        vault.setFloats(t, 0xca626d7au, {50.0f});
        vault.setFloat(t, 0xad6d253eu, 0.5f);
        vault.setFloat(t, 0xaa032196u, 2.75f);
        vault.setFloat(t, 0x7381ee38u, 0.5f);
        vault.setFloat(t, 0x7168ef58u, 0.2f);
        vault.setFloat(t, 0x7a3181c0u, 0.1f);
        if (float* p = vault.set(t, 0x7e01b96du))
            p[0] = 10.0f, p[1] = 20.0f;
        if (float* p = vault.set(t, 0x42c42b3fu))
            p[0] = 4.0f, p[1] = 5.0f;
        if (float* p = vault.set(t, 0xaa13ae7bu))
            p[0] = 0.25f, p[1] = 0.75f;
        if (float* p = vault.set(t, 0xe3348dbdu))
            p[0] = 2.0f, p[1] = 0.95f, p[2] = 4.5f;
        if (float* p = vault.set(t, 0x868dffddu))
            p[0] = 1.25f, p[1] = 1.65f, p[2] = 1.25f, p[3] = 9.0f;
        TuningCurve torque{};
        torque.header[0] = 0.0f;
        torque.header[2] = 8000.0f;
        const float tx[8] = {0, 1000, 2000, 3000, 4000, 5000, 6000, 8000};
        const float ty[8] = {100, 200, 300, 400, 450, 420, 380, 300};
        for (int i = 0; i < 8; ++i)
            torque.x[i] = tx[i], torque.y[i] = ty[i];
        *vault.set<TuningCurve>(t, 0xafcd67bcu) = torque;
        for (uint32_t i = 0; i < 2; ++i)
        {
            auto* pair = vault.set<TuningCurve>(t, 0x61ca75f2u);
            pair[i] = markedCurve(61.0f + float(i));
        }
        setCurve(vault, t, 0xdef2bf65u, 77.0f);
    }
    if (parts.curveSet)
    {
        Collection* s = car.curveSet = vault.add(vault.curveSet, kCurveSetKey);
        for (uint32_t o = 0; o < 1600; o += 80)
        {
            TuningCurve c = markedCurve(float(o));
            TuningVault::setLayoutBytes(s, o, &c, sizeof c);
        }
        TuningVault::setLayoutFloat(s, 1600, 0.45f);
        const uint32_t word = 0xabcd1234u;
        TuningVault::setLayoutBytes(s, 1604, &word, 4);
    }
    if (parts.pair)
    {
        car.pair = vault.add(vault.curvePair, kPairKey);
        setCurve(vault, car.pair, 0x3ed35d67u, 3000.0f);
        setCurve(vault, car.pair, 0xc13f8e17u, 3001.0f);
    }
    if (parts.link)
    {
        Collection* l = car.link = vault.add(vault.tuningLink, kLinkKey);
        const uint32_t first = 3;
        TuningVault::setLayoutBytes(l, 0, &first, 4);
        for (uint32_t o : {4u, 8u, 12u, 20u, 24u, 28u})
            TuningVault::setLayoutFloat(l, o, float(o) + 0.5f);
        const uint8_t flags[2] = {1, 0};
        TuningVault::setLayoutBytes(l, 16, flags, 2);
    }
    if (parts.physics)
    {
        car.physics = vault.add(vault.physicsCurves, kPhysicsKey);
        setCurve(vault, car.physics, 0x139e9375u, 139.0f);
        setCurve(vault, car.physics, 0x4a1b1b88u, 41.0f);
    }
    if (parts.steering)
    {
        car.steering = vault.add(vault.steering, kSteeringKey);
        vault.setFloat(car.steering, 0xf6184780u, 0.7f);
        *vault.set<uint8_t>(car.steering, 0x2a94ee8du) = 1;
        setCurve(vault, car.steering, 0x4336af74u, 4336.0f);
    }
    if (parts.common)
    {
        car.common = vault.add(vault.common, kCommonKey);
        vault.setFloat(car.common, 0x6f3fe0e9u, -2.0f);
        setCurve(vault, car.common, 0x3ac10c7bu, 1.0f);
        setCurve(vault, car.common, 0xf2d70488u, 2.0f);
        setCurve(vault, car.common, 0xb5ae4277u, 3.0f);
        setCurve(vault, car.common, 0x7b829f61u, 7.0f);
    }
    return car;
}

} // namespace tuningtest
