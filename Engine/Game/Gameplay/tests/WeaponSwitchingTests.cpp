// The switching record's two wire forms (bit layouts read back bit by bit, round trips) and the
// slot stepping rules of both row layouts.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/SettingsManager.h"
#include "Engine/Core/Stream/BitStream.h"
#include "Engine/Game/Gameplay/WeaponSwitching.h"
#include "Engine/Game/Settings/GameSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace km;

namespace
{
struct Bits
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0);
    uint32_t count = 0;
};

Bits encode(const std::function<void(BitStreamWriter&)>& write)
{
    Bits out;
    BitStream stream;
    stream.attachForWriting(out.bytes.data(), uint32_t(out.bytes.size()));
    write(stream.writer());
    stream.writer().flush();
    out.count = stream.bitPosition();
    return out;
}

// Reads the encoded bits back through a reader (one reader per call).
struct Reading
{
    explicit Reading(const Bits& bits) { stream.attachForReading(bits.bytes.data(), bits.count); }
    BitStreamReader& reader() { return stream.reader(); }
    uint32_t bits(uint32_t n) { return stream.reader().readBits(n); }
    BitStream stream;
};

WeaponSwitchingState sample()
{
    WeaponSwitchingState s;
    s.slotCount = 6;
    s.currentSlot = 3;
    s.previousSlot = -1;
    s.lastPrimarySlot = 1;
    s.unitValue = 0.25f;
    s.inputAction = 42;
    s.trailingFlag = true;
    s.leadingFlag = false;
    return s;
}
} // namespace

TEST(WeaponSwitchingState, EqualToBaseWritesOneZeroBit)
{
    const WeaponSwitchingState base = sample();
    const Bits bits = encode([&](BitStreamWriter& w) { base.write(w, &base); });
    EXPECT_EQ(bits.count, 1u);
    Reading r(bits);
    WeaponSwitchingState read;
    read.read(r.reader(), &base);
    EXPECT_EQ(read, base);

    const WeaponSwitchingState defaults;
    EXPECT_EQ(encode([&](BitStreamWriter& w) { defaults.write(w, nullptr); }).count, 1u);
}

TEST(WeaponSwitchingState, OnlyLastPrimaryChangedLayout)
{
    const WeaponSwitchingState base = sample();
    WeaponSwitchingState changed = base;
    changed.lastPrimarySlot = 0;
    const Bits bits = encode([&](BitStreamWriter& w) { changed.write(w, &base); });
    // change, 4 presence bits, 8 value bits, the 32-bit unit float (a flag and 23 mantissa bits
    // for a value strictly between 0 and 1), leading, action change, trailing
    EXPECT_EQ(bits.count, 1u + 4u + 8u + 24u + 1u + 1u + 1u);
    Reading r(bits);
    EXPECT_EQ(r.bits(1), 1u);
    EXPECT_EQ(r.bits(1), 0u);
    EXPECT_EQ(r.bits(1), 0u);
    EXPECT_EQ(r.bits(1), 0u);
    EXPECT_EQ(r.bits(1), 1u);
    EXPECT_EQ(r.bits(8), 0u);
    r.bits(24);
    EXPECT_EQ(r.bits(1), 0u); // leading
    EXPECT_EQ(r.bits(1), 0u); // action unchanged
    EXPECT_EQ(r.bits(1), 1u); // trailing
}

TEST(WeaponSwitchingState, SlotMinusOneAndActionForms)
{
    WeaponSwitchingState base;
    WeaponSwitchingState s;
    s.currentSlot = -1;
    s.inputAction = 10;
    const Bits bits = encode([&](BitStreamWriter& w) { s.write(w, &base); });
    Reading r(bits);
    EXPECT_EQ(r.bits(1), 1u);
    EXPECT_EQ(r.bits(1), 0u);    // slotCount unchanged
    EXPECT_EQ(r.bits(1), 1u);    // currentSlot present
    EXPECT_EQ(r.bits(8), 0xffu); // -1
    EXPECT_EQ(r.bits(1), 0u);    // previous absent
    EXPECT_EQ(r.bits(1), 0u);    // lastPrimary absent
    EXPECT_EQ(r.bits(1), 1u);    // unit float 0: the one-bit form
    r.bits(1);                   // leading
    EXPECT_EQ(r.bits(1), 1u);    // action changed
    EXPECT_EQ(r.bits(1), 1u);    // action set
    EXPECT_EQ(r.bits(6), 0u);    // 10 - 10
    Reading back(bits);
    WeaponSwitchingState read;
    read.read(back.reader(), &base);
    EXPECT_EQ(read.currentSlot, -1);
    EXPECT_EQ(read.inputAction, 10u);

    // Changing to "no input" sends the two bits 1, 0 and nothing more.
    WeaponSwitchingState withAction;
    withAction.inputAction = 50;
    WeaponSwitchingState none = withAction;
    none.inputAction = kNoInputAction;
    const Bits cleared = encode([&](BitStreamWriter& w) { none.write(w, &withAction); });
    EXPECT_EQ(cleared.count, 1u + 4u + 1u + 1u + 2u + 1u);
    Reading c(cleared);
    c.bits(1 + 4 + 1 + 1);
    EXPECT_EQ(c.bits(1), 1u);
    EXPECT_EQ(c.bits(1), 0u);
    WeaponSwitchingState readNone;
    Reading c2(cleared);
    readNone.read(c2.reader(), &withAction);
    EXPECT_EQ(readNone.inputAction, kNoInputAction);
}

TEST(WeaponSwitchingState, RoundTripsAgainstBase)
{
    const WeaponSwitchingState base = sample();
    const WeaponSwitchingState cases[] = {
        WeaponSwitchingState(),
        sample(),
        []
        {
            WeaponSwitchingState s = sample();
            s.slotCount = 127;
            s.currentSlot = -128;
            s.previousSlot = 9;
            s.unitValue = 1.0f;
            s.inputAction = 73;
            s.leadingFlag = true;
            s.trailingFlag = false;
            return s;
        }(),
    };
    for (const WeaponSwitchingState& s : cases)
    {
        for (const WeaponSwitchingState* against :
             {&base, static_cast<const WeaponSwitchingState*>(nullptr)})
        {
            const Bits bits = encode([&](BitStreamWriter& w) { s.write(w, against); });
            Reading r(bits);
            WeaponSwitchingState read;
            read.read(r.reader(), against);
            EXPECT_NEAR(read.unitValue, s.unitValue, 1e-6f);
            read.unitValue = s.unitValue;
            EXPECT_EQ(read, s);
        }
    }
}

TEST(WeaponSwitchingState, UnsendableActionTravelsAsNoInput)
{
    WeaponSwitchingState s;
    s.inputAction = 200;
    const Bits bits = encode([&](BitStreamWriter& w) { s.write(w, nullptr); });
    EXPECT_EQ(bits.count, 1u); // equal to the default once the action is "no input"
}

TEST(WeaponSwitchingState, ShortFormIsTenBitsAndTouchesThreeFields)
{
    WeaponSwitchingState s = sample();
    s.currentSlot = -1;
    s.leadingFlag = true;
    const Bits bits = encode([&](BitStreamWriter& w) { s.writeShort(w); });
    EXPECT_EQ(bits.count, 10u);
    WeaponSwitchingState target;
    target.slotCount = 4;
    target.previousSlot = 2;
    target.lastPrimarySlot = 1;
    target.unitValue = 0.5f;
    target.inputAction = 20;
    const WeaponSwitchingState before = target;
    Reading r(bits);
    target.readShort(r.reader());
    EXPECT_EQ(target.currentSlot, -1);
    EXPECT_TRUE(target.leadingFlag);
    EXPECT_TRUE(target.trailingFlag);
    EXPECT_EQ(target.slotCount, before.slotCount);
    EXPECT_EQ(target.previousSlot, before.previousSlot);
    EXPECT_EQ(target.lastPrimarySlot, before.lastPrimarySlot);
    EXPECT_EQ(target.unitValue, before.unitValue);
    EXPECT_EQ(target.inputAction, before.inputAction);
    EXPECT_TRUE(target.shortDiffers(before));
    WeaponSwitchingState other = target;
    other.slotCount = 9;
    EXPECT_FALSE(target.shortDiffers(other));
}

// ---- Stepping rules
// -------------------------------------------------------------------------------

namespace
{
enum class Op
{
    Next,
    Other,
    Back,
    BackWrap,
    Fwd,
    FwdWrap
};

struct RuleCase
{
    bool singleRow;
    int32_t count;
    Op op;
    int32_t slot;
    int32_t expected;
};

int32_t apply(const SoldierWeaponSwitching& w, Op op, int32_t slot)
{
    switch (op)
    {
    case Op::Next:
        return w.nextSlot(slot);
    case Op::Other:
        return w.otherRowSlot(slot);
    case Op::Back:
        return w.stepSlot(slot, true, false);
    case Op::BackWrap:
        return w.stepSlot(slot, true, true);
    case Op::Fwd:
        return w.stepSlot(slot, false, false);
    case Op::FwdWrap:
        return w.stepSlot(slot, false, true);
    }
    return -999;
}
} // namespace

TEST(WeaponSlotRules, TableOfCases)
{
    const RuleCase cases[] = {
        // Two rows, 5 slots.
        {false, 5, Op::Next, 4, 0},
        {false, 5, Op::Next, 3, 1},
        {false, 5, Op::Next, 0, 2},
        {false, 5, Op::Other, 2, 1},
        {false, 5, Op::Other, 1, 3},
        {false, 5, Op::Other, 3, 1},
        {false, 5, Op::BackWrap, 0, 4},
        {false, 5, Op::Back, 0, 0},
        {false, 5, Op::Back, 4, 2},
        {false, 5, Op::Fwd, 4, 4},
        {false, 5, Op::FwdWrap, 4, 0},
        {false, 5, Op::Fwd, 2, 4},
        {false, 5, Op::Fwd, 3, 0},
        {false, 5, Op::Back, 3, 0},
        // Two rows, 6 slots.
        {false, 6, Op::BackWrap, 0, 4},
        {false, 6, Op::Next, 5, 1},
        {false, 6, Op::Next, 4, 0},
        {false, 6, Op::FwdWrap, 4, 0},
        // Two rows, 1 and 2 slots (the odd row's modulus is 0 with one slot).
        {false, 1, Op::Other, 0, 0},
        {false, 1, Op::Next, 0, 0},
        {false, 1, Op::BackWrap, 0, 0},
        {false, 1, Op::Next, 1, 1},
        {false, 1, Op::Other, 1, 1},
        {false, 2, Op::Other, 0, 1},
        {false, 2, Op::Other, 1, 1},
        {false, 2, Op::BackWrap, 0, 0},
        // No slots: the slot comes back unchanged.
        {false, 0, Op::Next, 3, 3},
        {false, 0, Op::Other, -1, -1},
        {false, 0, Op::FwdWrap, 2, 2},
        {true, 0, Op::Next, 2, 2},
        {true, 0, Op::BackWrap, 0, 0},
        // One row, 4 slots.
        {true, 4, Op::Next, 3, 0},
        {true, 4, Op::BackWrap, 0, 3},
        {true, 4, Op::Back, 0, 0},
        {true, 4, Op::Fwd, 3, 3},
        {true, 4, Op::FwdWrap, 3, 0},
        {true, 4, Op::Fwd, 1, 2},
        {true, 4, Op::Other, 2, 2},
        // One row, 3 slots (odd count).
        {true, 3, Op::Next, 2, 0},
        {true, 3, Op::BackWrap, 0, 2},
    };
    for (const RuleCase& c : cases)
    {
        SingleRowWeaponSwitching single(c.count, nullptr);
        TwoRowWeaponSwitching twoRows(c.count, nullptr);
        const SoldierWeaponSwitching& w =
            c.singleRow ? static_cast<const SoldierWeaponSwitching&>(single) : twoRows;
        EXPECT_EQ(apply(w, c.op, c.slot), c.expected)
            << (c.singleRow ? "single" : "two-row") << " n=" << c.count << " op=" << int(c.op)
            << " s=" << c.slot;
    }
}

TEST(WeaponSlotRules, CreationFollowsSettingsAndStateMoves)
{
    static GameSettings* settings = []
    {
        auto* object = new GameSettings;
        return static_cast<GameSettings*>(getSettingsManager().addSettings("Game", object));
    }();
    settings->UseSingleWeaponSelector = true;
    SoldierWeaponSwitching* single = createSoldierWeaponSwitching(g_defaultAllocator, 4, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->nextSlot(3), 0);
    EXPECT_EQ(single->otherRowSlot(2), 2);
    EXPECT_EQ(single->currentSlot, -1);
    EXPECT_EQ(single->previousSlot, -1);
    EXPECT_EQ(single->inputAction, kNoInputAction);
    settings->UseSingleWeaponSelector = false;
    SoldierWeaponSwitching* twoRows = createSoldierWeaponSwitching(g_defaultAllocator, 4, nullptr);
    ASSERT_NE(twoRows, nullptr);
    EXPECT_EQ(twoRows->otherRowSlot(2), 1);

    // Slots received from the wire are checked against the count before anyone indexes with them.
    WeaponSwitchingState received;
    received.slotCount = 4;
    received.currentSlot = 100;
    received.previousSlot = -7;
    received.lastPrimarySlot = 5;
    received.unitValue = 0.5f;
    received.inputAction = 30;
    twoRows->applyState(received);
    EXPECT_EQ(twoRows->currentSlot, -1);
    EXPECT_EQ(twoRows->previousSlot, -1);
    EXPECT_EQ(twoRows->lastPrimarySlot, 0);
    EXPECT_EQ(twoRows->inputAction, 30u);
    received.currentSlot = 3;
    received.slotCount = -5;
    twoRows->applyState(received);
    EXPECT_EQ(twoRows->slotCount, 0);
    EXPECT_EQ(twoRows->currentSlot, -1);
    received.slotCount = 4;
    twoRows->applyState(received);
    WeaponSwitchingState filled;
    twoRows->fillState(filled);
    EXPECT_EQ(filled.currentSlot, 3);
    EXPECT_EQ(filled.slotCount, 4);
    EXPECT_EQ(filled.unitValue, 0.5f);

    destroySoldierWeaponSwitching(g_defaultAllocator, single);
    destroySoldierWeaponSwitching(g_defaultAllocator, twoRows);
}
