// The wheel snapshot stream modes: 0 full, 1 delta against a baseline, 2 compact per frame,
// 3 a second full form. Read mirrors write item for item.
//
// Baseline tables: one per snapshot class and stream side (what was sent, what was received),
// kWheelBaselineSlots slots of four modes, each a snapshot and a write counter. Modes 1 and 2
// keep what they send (a steering of exactly 0 excepted) so that unchanged items cost one bit.
// The in-contact bit travels after the ground-contact word, so the reader knows whether the
// contact items follow; a material item is a bit (index present), a bit (index > 255) and the
// index in 8 or 16 bits. A slot past the tables uses a scratch baseline of defaults.
#include "Engine/Core/Math/Scalar.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Physics/VehicleWheels/RaceWheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelPhysics.h"
#include "Engine/Physics/VehicleWheels/WheelStates.h"
#include "Engine/Physics/VehicleWheels/detail/WheelMath.h"

#include <cmath>
#include <initializer_list>

namespace km
{

using namespace wheel;

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kSpinLimit = 41.887905f; // 400 revolutions per minute
constexpr float kSteeringLimit = 0.15f;

template <class State> struct BaselineEntry
{
    State snapshot;
    uint32_t counter = 0;
};

template <class State> struct BaselineTables
{
    BaselineEntry<State> sent[kWheelBaselineSlots][4];
    BaselineEntry<State> received[kWheelBaselineSlots][4];
};

BaselineTables<DynamicWheelState> s_dynamicTables;
BaselineTables<RaceWheelState> s_raceTables;

template <class State>
BaselineEntry<State>* entryFor(BaselineTables<State>& tables, bool reading, uint32_t slot,
                               uint32_t mode)
{
    if (slot >= kWheelBaselineSlots || mode > 3)
        return nullptr;
    return reading ? &tables.received[slot][mode] : &tables.sent[slot][mode];
}

Vec3 v3(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}
Vec4 v4of(const Vec3& v)
{
    return Vec4{v.x, v.y, v.z, 0.0f};
}
bool sameVec(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
float validOr(float value, float fallback)
{
    return isValidFloat(value) ? value : fallback;
}
Vec4 validVec(const Vec3& v, const Vec4& fallback)
{
    return (isValidFloat(v.x) && isValidFloat(v.y) && isValidFloat(v.z)) ? v4of(v) : fallback;
}

void writeMaterial(BitStreamWriter& w, int32_t index)
{
    w.writeBool(index != -1);
    if (index == -1)
        return;
    const bool wide = index > 255 || index < 0;
    w.writeBool(wide);
    w.writeBits(static_cast<uint32_t>(index) & (wide ? 0xFFFFu : 0xFFu), wide ? 16 : 8);
}

int32_t readMaterial(BitStreamReader& r)
{
    if (!r.readBool())
        return -1;
    const bool wide = r.readBool();
    return static_cast<int32_t>(r.readBits(wide ? 16 : 8));
}

// The averager items of modes 0 and 3: count in [0, max] and the sum within max x range.
void writeAverager(BitStreamWriter& w, int32_t max, int32_t count, float sum, float range)
{
    if (max <= 0)
        return;
    w.writeRangedInt(count < 0 ? 0 : (count > max ? max : count), 0, max);
    w.writeSignedScaledFloat(sum, 32, float(max) * range);
}

void readAverager(BitStreamReader& r, int32_t max, int32_t& count, float& sum, float range)
{
    if (max <= 0)
        return;
    count = r.readRangedInt(0, max);
    if (count > max)
        count = max;
    sum = validOr(r.readSignedScaledFloat(32, float(max) * range), 0.0f);
}

} // namespace

// ---- Baseline resets ----------------------------------------------------------------------------

uint32_t resetDynamicWheelBaseline(uint32_t mode, uint32_t slot)
{
    if (mode > 3)
        return mode;
    if (slot >= kWheelBaselineSlots)
        return 1;
    for (auto* side : {&s_dynamicTables.sent[slot][mode], &s_dynamicTables.received[slot][mode]})
    {
        side->counter = 0;
        side->snapshot = DynamicWheelState();
        side->snapshot.contactNormal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        side->snapshot.groundContact = 1;
        side->snapshot.materialIndex = -1;
        side->snapshot.flags = DynamicWheelState::kFlagInContact;
        side->snapshot.springLength = 1.0f;
    }
    return 1;
}

uint32_t resetRaceWheelBaseline(uint32_t mode, uint32_t slot)
{
    if (mode > 3)
        return mode;
    if (slot >= kWheelBaselineSlots)
        return 1;
    for (auto* side : {&s_raceTables.sent[slot][mode], &s_raceTables.received[slot][mode]})
    {
        side->counter = 0;
        side->snapshot = RaceWheelState();
        side->snapshot.contactNormal = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        side->snapshot.groundContact = 1;
        side->snapshot.materialIndex = -1;
        side->snapshot.flags = 1;
    }
    return 1;
}

// ---- Dynamic wheel ------------------------------------------------------------------------------

namespace
{

// One routine for both directions keeps write and read in step: Io is the writer or the reader.
struct DynamicCodec
{
    const DynamicWheelPhysics& wheel;
    bool reading;
    BitStreamWriter* w;
    BitStreamReader* r;

    const WheelConfigData& config() const { return wheel.config(); }
    int32_t ratioMax() const
    {
        return wheel.slipRatioAverager() ? wheel.slipRatioAverager()->maxCount : 0;
    }
    int32_t angleMax() const { return wheel.angleAverager() ? wheel.angleAverager()->maxCount : 0; }

    bool flag(bool value) { return reading ? r->readBool() : (w->writeBool(value), value); }
    void floatItem(float& value)
    {
        if (reading)
            value = validOr(r->readFloat(), 0.0f);
        else
            w->writeFloat(value);
    }
    void averagers(DynamicWheelState& s)
    {
        if (reading)
        {
            readAverager(*r, ratioMax(), s.slipRatioCount, s.slipRatioSum, 200.0f);
            readAverager(*r, angleMax(), s.angleCount, s.angleSum, kPi);
        }
        else
        {
            writeAverager(*w, ratioMax(), s.slipRatioCount, s.slipRatioSum, 200.0f);
            writeAverager(*w, angleMax(), s.angleCount, s.angleSum, kPi);
        }
    }
    void groundAndContact(DynamicWheelState& s)
    {
        if (reading)
        {
            s.groundContact = static_cast<int32_t>(r->readBits(2));
            s.flags = r->readBool() ? static_cast<uint8_t>(s.flags | 1u)
                                    : static_cast<uint8_t>(s.flags & ~1u);
        }
        else
        {
            w->writeBits(static_cast<uint32_t>(s.groundContact) & 3u, 2);
            w->writeBool(s.flags & 1u);
        }
    }
    void material(int32_t& index)
    {
        if (reading)
            index = readMaterial(*r);
        else
            writeMaterial(*w, index);
    }
    void direction(Vec4& n, uint32_t bits)
    {
        if (reading)
            n = validVec(r->readDirection(bits), Vec4{0.0f, 1.0f, 0.0f, 0.0f});
        else
            w->writeDirection(v3(n), bits);
    }
    void unsignedItem(float& value, uint32_t bits, float range)
    {
        if (reading)
            value = validOr(r->readScaledFloat(bits, range), 0.0f);
        else
            w->writeClampedUnitFloat(value, bits, range);
    }
    void signedItem(float& value, uint32_t bits, float range)
    {
        if (reading)
            value = validOr(r->readSignedScaledFloat(bits, range), 0.0f);
        else
            w->writeSignedScaledFloat(value, bits, range);
    }
    bool rotation(RotationBodyState& s, const RotationBodyState* reference, uint32_t mode)
    {
        const RotationBody* body = wheel.rotationBody();
        if (!body)
            return true;
        if (reading)
            return body->readState(*r, s, reference, mode);
        body->writeState(*w, s, reference, mode);
        return true;
    }
};

} // namespace

static bool codeDynamic(DynamicCodec& c, uint32_t slot, DynamicWheelState& s,
                        const DynamicWheelState* baseline, uint32_t mode)
{
    const WheelConfigData& config = c.config();
    const float L = config.spring.length;
    bool ok = true;
    if (mode == 0)
    {
        ok = c.rotation(s.rotation, nullptr, 0);
        c.averagers(s);
        if (c.reading)
            s.contactNormal = validVec(c.r->readSparseVec3Raw(), Vec4{});
        else
            c.w->writeSparseVec3Raw(v3(s.contactNormal));
        if (c.reading)
            s.groundContact = static_cast<int32_t>(c.r->readBits(2));
        else
            c.w->writeBits(static_cast<uint32_t>(s.groundContact) & 3u, 2);
        if (c.flag(s.materialIndex != -1))
        {
            if (c.reading)
                s.materialIndex = static_cast<int32_t>(c.r->readBits(16));
            else
                c.w->writeBits(static_cast<uint32_t>(s.materialIndex) & 0xFFFFu, 16);
        }
        else if (c.reading)
            s.materialIndex = -1;
        if (c.flag(s.springLength != L))
        {
            if (c.reading)
                s.springLength = std::fabs(validOr(c.r->readFloat31(), L));
            else
                c.w->writeFloat31(s.springLength);
        }
        else if (c.reading)
            s.springLength = L;
        if (c.flag(s.steering != 0.0f))
            c.floatItem(s.steering);
        else if (c.reading)
            s.steering = 0.0f;
        c.floatItem(s.wheelHeight);
        if (config.steeringType == 2)
            c.floatItem(s.replicated);
        if (c.reading)
            s.flags = static_cast<uint8_t>(s.groundContact != 0 ? 1 : 0);
        return ok;
    }
    if (mode == 3)
    {
        ok = c.rotation(s.rotation, nullptr, 3);
        c.averagers(s);
        if (config.steeringType == 1)
            c.signedItem(s.steering, 32, 1.0f);
        c.groundAndContact(s);
        if (s.flags & 1u)
        {
            c.direction(s.contactNormal, 32);
            if (c.flag(s.materialIndex != -1))
            {
                if (c.reading)
                    s.materialIndex = static_cast<int32_t>(c.r->readBits(16));
                else
                    c.w->writeBits(static_cast<uint32_t>(s.materialIndex) & 0xFFFFu, 16);
            }
            else if (c.reading)
                s.materialIndex = -1;
            c.unsignedItem(s.springLength, 32, L);
        }
        if (config.steeringType == 2)
        {
            if (c.flag(s.replicated != 0.0f))
                c.floatItem(s.replicated);
            else if (c.reading)
                s.replicated = 0.0f;
        }
        return ok;
    }

    BaselineEntry<DynamicWheelState>* entry = entryFor(s_dynamicTables, c.reading, slot, mode);
    BaselineEntry<DynamicWheelState> scratch;
    if (!entry)
        entry = &scratch;
    DynamicWheelState& table = entry->snapshot;
    if (mode == 1)
    {
        DynamicWheelState base;
        if (baseline && entry->counter == 0)
        {
            base = *baseline;
            if (!(base.flags & 1u))
            {
                base.contactNormal = table.contactNormal;
                base.materialIndex = table.materialIndex;
                base.springLength = table.springLength;
            }
        }
        else
        {
            if (entry->counter == 0)
            {
                table.springLength = L;
                table.slipRatioCount = c.ratioMax();
                table.angleCount = c.angleMax();
            }
            base = table;
        }
        ++entry->counter;
        if (c.reading)
            s = base;
        ok = c.rotation(s.rotation, &base.rotation, 1);
        table.rotation = s.rotation;
        if (c.ratioMax() > 0)
        {
            if (c.flag(s.slipRatioCount != base.slipRatioCount))
            {
                if (c.reading)
                    s.slipRatioCount = c.r->readRangedInt(0, c.ratioMax());
                else
                    c.w->writeRangedInt(s.slipRatioCount, 0, c.ratioMax());
            }
            if (c.flag(s.slipRatioSum != base.slipRatioSum))
                c.signedItem(s.slipRatioSum, 32, float(c.ratioMax()) * 200.0f);
        }
        if (c.angleMax() > 0)
        {
            if (c.flag(s.angleCount != base.angleCount))
            {
                if (c.reading)
                    s.angleCount = c.r->readRangedInt(0, c.angleMax());
                else
                    c.w->writeRangedInt(s.angleCount, 0, c.angleMax());
            }
            if (c.flag(s.angleSum != base.angleSum))
                c.signedItem(s.angleSum, 32, float(c.angleMax()) * kPi);
        }
        table.slipRatioCount = s.slipRatioCount;
        table.slipRatioSum = s.slipRatioSum;
        table.angleCount = s.angleCount;
        table.angleSum = s.angleSum;
        if (config.steeringType == 1)
        {
            if (c.flag(s.steering != base.steering))
                c.signedItem(s.steering, 32, 1.0f);
            if (s.steering != 0.0f)
                table.steering = s.steering;
        }
        const bool groupChanged = s.groundContact != base.groundContact ||
                                  !sameVec(s.contactNormal, base.contactNormal) ||
                                  s.materialIndex != base.materialIndex ||
                                  (s.flags & 1u) != (base.flags & 1u);
        if (c.flag(groupChanged))
        {
            c.groundAndContact(s);
            if (s.flags & 1u)
            {
                if (c.flag(!sameVec(s.contactNormal, base.contactNormal)))
                    c.direction(s.contactNormal, 32);
                if (c.flag(s.materialIndex != base.materialIndex))
                    c.material(s.materialIndex);
            }
        }
        table.groundContact = s.groundContact;
        table.contactNormal = s.contactNormal;
        table.materialIndex = s.materialIndex;
        table.flags = static_cast<uint8_t>((table.flags & ~1u) | (s.flags & 1u));
        if (s.flags & 1u)
        {
            if (c.flag(s.springLength != base.springLength))
                c.unsignedItem(s.springLength, 32, L);
            table.springLength = s.springLength;
        }
        if (config.steeringType == 2)
        {
            if (c.flag(s.replicated != base.replicated))
                c.floatItem(s.replicated);
            table.replicated = s.replicated;
        }
        return ok;
    }

    // Mode 2: compact, against the (slot, 2) entry.
    if (entry->counter == 0)
        table.springLength = L;
    ++entry->counter;
    if (c.reading)
    {
        const RotationBodyState rotation = s.rotation;
        s = table;
        s.rotation = rotation;
    }
    if (config.steeringType == 1)
    {
        float steering = clampf(s.steering, -kSteeringLimit, kSteeringLimit);
        if (c.flag(steering != table.steering))
            c.signedItem(steering, 3, kSteeringLimit);
        else
            steering = table.steering;
        s.steering = steering;
        if (steering != 0.0f)
            table.steering = steering;
    }
    if (!clientWheelRaycastsEnabled())
    {
        const bool inContact = c.flag(s.flags & 1u);
        s.flags = static_cast<uint8_t>(inContact ? (s.flags | 1u) : (s.flags & ~1u));
        if (inContact)
        {
            if (c.flag(!sameVec(s.contactNormal, table.contactNormal)))
            {
                if (c.reading)
                    s.contactNormal = validVec(c.r->readUnitVector(8), table.contactNormal);
                else
                    c.w->writeUnitVector(v3(s.contactNormal), 8);
            }
            if (c.flag(s.springLength != table.springLength))
                c.unsignedItem(s.springLength, 5, L);
            if (c.flag(s.materialIndex != table.materialIndex))
                c.material(s.materialIndex);
            table.contactNormal = s.contactNormal;
            table.springLength = s.springLength;
            table.materialIndex = s.materialIndex;
        }
        table.flags = s.flags;
    }
    const int32_t axis = config.rotationDirectionIndex;
    if (axis >= 0 && axis <= 2)
    {
        float spin = clampf((&s.rotation.angularVelocity.x)[axis], -kSpinLimit, kSpinLimit);
        const float old = (&table.rotation.angularVelocity.x)[axis];
        if (c.flag(spin != old))
            c.signedItem(spin, 5, kSpinLimit);
        else
            spin = old;
        (&s.rotation.angularVelocity.x)[axis] = spin;
        (&table.rotation.angularVelocity.x)[axis] = spin;
    }
    return ok;
}

void DynamicWheelPhysics::writeState(BitStreamWriter& writer, uint32_t slot,
                                     const WheelState& state, const WheelState* baseline,
                                     uint32_t mode) const
{
    if (mode > 3)
        return;
    DynamicWheelState copy = static_cast<const DynamicWheelState&>(state);
    DynamicCodec codec{*this, false, &writer, nullptr};
    codeDynamic(codec, slot, copy, static_cast<const DynamicWheelState*>(baseline), mode);
}

bool DynamicWheelPhysics::readState(BitStreamReader& reader, uint32_t slot, WheelState& state,
                                    const WheelState* baseline, uint32_t mode) const
{
    if (mode > 3)
        return false;
    DynamicCodec codec{*this, true, nullptr, &reader};
    const bool ok = codeDynamic(codec, slot, static_cast<DynamicWheelState&>(state),
                                static_cast<const DynamicWheelState*>(baseline), mode);
    return ok && !reader.buffer().overflowed();
}

// ---- Race wheel ---------------------------------------------------------------------------------

namespace
{

struct RaceCodec
{
    bool reading;
    BitStreamWriter* w;
    BitStreamReader* r;

    bool flag(bool value) { return reading ? r->readBool() : (w->writeBool(value), value); }
    void floatItem(float& value)
    {
        if (reading)
            value = validOr(r->readFloat(), 0.0f);
        else
            w->writeFloat(value);
    }
    void signedItem(float& value, uint32_t bits, float range)
    {
        if (reading)
            value = validOr(r->readSignedScaledFloat(bits, range), 0.0f);
        else
            w->writeSignedScaledFloat(value, bits, range);
    }
    void ground(RaceWheelState& s, bool withContactBit)
    {
        if (reading)
        {
            s.groundContact = static_cast<int32_t>(r->readBits(2));
            if (withContactBit)
                s.flags = r->readBool() ? 1 : 0;
        }
        else
        {
            w->writeBits(static_cast<uint32_t>(s.groundContact) & 3u, 2);
            if (withContactBit)
                w->writeBool(s.flags & 1u);
        }
    }
    void material16(int32_t& index)
    {
        if (flag(index != -1))
        {
            if (reading)
                index = static_cast<int32_t>(r->readBits(16));
            else
                w->writeBits(static_cast<uint32_t>(index) & 0xFFFFu, 16);
        }
        else if (reading)
            index = -1;
    }
    void vector(Vec4& v)
    {
        if (reading)
            v = validVec(r->readVec3Raw(), Vec4{});
        else
            w->writeVec3Raw(v3(v));
    }
};

void codeRace(const WheelConfigData& config, RaceCodec& c, uint32_t slot, RaceWheelState& s,
              const RaceWheelState* baseline, uint32_t mode)
{
    if (mode == 0)
    {
        if (c.reading)
            s.contactNormal = validVec(c.r->readSparseVec3Raw(), Vec4{});
        else
            c.w->writeSparseVec3Raw(v3(s.contactNormal));
        c.ground(s, false);
        c.material16(s.materialIndex);
        if (c.flag(s.steering != 0.0f))
            c.floatItem(s.steering);
        else if (c.reading)
            s.steering = 0.0f;
        c.floatItem(s.wheelHeight);
        if (c.reading)
            s.flags = s.groundContact != 0 ? 1 : 0;
    }
    else if (mode == 3)
    {
        if (config.steeringType == 1)
            c.signedItem(s.steering, 32, 1.0f);
        c.ground(s, true);
        if (s.flags & 1u)
        {
            if (c.reading)
                s.contactNormal = validVec(c.r->readDirection(32), Vec4{0, 1, 0, 0});
            else
                c.w->writeDirection(v3(s.contactNormal), 32);
            c.material16(s.materialIndex);
        }
    }
    else
    {
        BaselineEntry<RaceWheelState>* entry = entryFor(s_raceTables, c.reading, slot, mode);
        BaselineEntry<RaceWheelState> scratch;
        if (!entry)
            entry = &scratch;
        RaceWheelState& table = entry->snapshot;
        RaceWheelState base = table;
        if (mode == 1 && baseline && entry->counter == 0)
        {
            base = *baseline;
            if (!(base.flags & 1u))
            {
                base.contactNormal = table.contactNormal;
                base.materialIndex = table.materialIndex;
            }
        }
        ++entry->counter;
        if (c.reading)
        {
            const Vec4 rayStart = s.rayStart, effect = s.effectPoint;
            const float spin = s.spinVelocity;
            s = base;
            s.rayStart = rayStart;
            s.effectPoint = effect;
            if (mode == 1)
                s.spinVelocity = spin;
        }
        if (config.steeringType == 1)
        {
            float steering =
                mode == 2 ? clampf(s.steering, -kSteeringLimit, kSteeringLimit) : s.steering;
            if (c.flag(steering != base.steering))
                c.signedItem(steering, mode == 2 ? 3 : 32, mode == 2 ? kSteeringLimit : 1.0f);
            else
                steering = base.steering;
            s.steering = steering;
            if (steering != 0.0f)
                table.steering = steering;
        }
        if (mode == 1)
        {
            const bool changed = s.groundContact != base.groundContact ||
                                 !sameVec(s.contactNormal, base.contactNormal) ||
                                 s.materialIndex != base.materialIndex ||
                                 (s.flags & 1u) != (base.flags & 1u);
            if (c.flag(changed))
            {
                c.ground(s, true);
                if (s.flags & 1u)
                {
                    if (c.flag(!sameVec(s.contactNormal, base.contactNormal)))
                    {
                        if (c.reading)
                            s.contactNormal = validVec(c.r->readDirection(32), Vec4{0, 1, 0, 0});
                        else
                            c.w->writeDirection(v3(s.contactNormal), 32);
                    }
                    if (c.flag(s.materialIndex != base.materialIndex))
                    {
                        if (c.reading)
                            s.materialIndex = readMaterial(*c.r);
                        else
                            writeMaterial(*c.w, s.materialIndex);
                    }
                }
            }
            table.groundContact = s.groundContact;
            table.contactNormal = s.contactNormal;
            table.materialIndex = s.materialIndex;
            table.flags = s.flags;
        }
        else
        {
            if (!clientWheelRaycastsEnabled())
            {
                const bool inContact = c.flag(s.flags & 1u);
                s.flags = inContact ? 1 : 0;
                if (inContact)
                {
                    if (c.flag(!sameVec(s.contactNormal, table.contactNormal)))
                    {
                        if (c.reading)
                            s.contactNormal = validVec(c.r->readUnitVector(8), table.contactNormal);
                        else
                            c.w->writeUnitVector(v3(s.contactNormal), 8);
                    }
                    if (c.flag(s.materialIndex != table.materialIndex))
                    {
                        if (c.reading)
                            s.materialIndex = readMaterial(*c.r);
                        else
                            writeMaterial(*c.w, s.materialIndex);
                    }
                    table.contactNormal = s.contactNormal;
                    table.materialIndex = s.materialIndex;
                }
                table.flags = s.flags;
            }
            float spin = clampf(s.spinVelocity, -kSpinLimit, kSpinLimit);
            if (c.flag(spin != table.spinVelocity))
                c.signedItem(spin, 5, kSpinLimit);
            else
                spin = table.spinVelocity;
            s.spinVelocity = spin;
            table.spinVelocity = spin;
        }
    }
    c.vector(s.rayStart);
    c.vector(s.effectPoint);
}

} // namespace

void RaceWheelPhysics::writeState(BitStreamWriter& writer, uint32_t slot, const WheelState& state,
                                  const WheelState* baseline, uint32_t mode) const
{
    if (mode > 3)
        return;
    RaceWheelState copy = static_cast<const RaceWheelState&>(state);
    RaceCodec codec{false, &writer, nullptr};
    codeRace(*m_config, codec, slot, copy, static_cast<const RaceWheelState*>(baseline), mode);
}

bool RaceWheelPhysics::readState(BitStreamReader& reader, uint32_t slot, WheelState& state,
                                 const WheelState* baseline, uint32_t mode) const
{
    if (mode > 3)
        return false;
    RaceCodec codec{true, nullptr, &reader};
    codeRace(*m_config, codec, slot, static_cast<RaceWheelState&>(state),
             static_cast<const RaceWheelState*>(baseline), mode);
    return !reader.buffer().overflowed();
}

} // namespace km
