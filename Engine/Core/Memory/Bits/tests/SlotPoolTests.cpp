// Slot pools over caller memory: hand-out order, reuse, the full pool's distinct answer, and
// the used-slot listings.
#include "Engine/Core/Memory/Bits/SlotPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace km;

namespace
{

struct Slot
{
    uint64_t payload[3];
};

struct Fixture
{
    explicit Fixture(int32_t count)
        : slots(size_t(count > 0 ? count : 1)), bitmap(SlotPool::wordsFor(count) + 1, 0xDEADBEEFu)
    {
        pool.init(slots.data(), bitmap.data(), sizeof(Slot), count);
    }
    std::vector<Slot> slots;
    std::vector<uint32_t> bitmap;
    SlotPool pool;
};

} // namespace

TEST(SlotPool, HandsOutInOrderAndReusesReleasedSlots)
{
    Fixture f(40);
    EXPECT_EQ(f.pool.wordCount(), 2u);
    EXPECT_EQ(f.bitmap[0], 0xFFFFFFFFu);
    EXPECT_EQ(f.bitmap[1], 0xFFFFFFFFu);
    EXPECT_EQ(f.bitmap[2], 0xDEADBEEFu); // nothing past the pool's words
    EXPECT_TRUE(f.pool.isEmpty());
    EXPECT_EQ(f.pool.allocateIndex(), 0);
    EXPECT_EQ(f.pool.allocateIndex(), 1);
    EXPECT_EQ(f.pool.allocateIndex(), 2);
    // Most significant bit first.
    EXPECT_EQ(f.bitmap[0], 0x1FFFFFFFu);
    f.pool.release(1);
    EXPECT_TRUE(f.pool.isFree(1));
    EXPECT_EQ(f.pool.allocateIndex(), 1);
    EXPECT_EQ(f.pool.allocate(), &f.slots[3]);
    f.pool.releaseElement(&f.slots[3]);
    EXPECT_TRUE(f.pool.isFree(3));
    for (int32_t i : {0, 1, 2})
        f.pool.release(i);
    EXPECT_TRUE(f.pool.isEmpty());
}

TEST(SlotPool, AFullPoolAnswersNoneNotSlotZero)
{
    for (int32_t count : {1, 31, 32, 33, 40, 64})
    {
        Fixture f(count);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(f.pool.allocateIndex(), i) << count;
        EXPECT_EQ(f.pool.allocateIndex(), SlotPool::kNone) << count;
        EXPECT_EQ(f.pool.allocate(), nullptr) << count;
        EXPECT_FALSE(f.pool.isFree(0));
        f.pool.release(count - 1);
        EXPECT_EQ(f.pool.allocateIndex(), count - 1) << count;
    }
    Fixture none(0);
    EXPECT_EQ(none.pool.wordCount(), 0u);
    EXPECT_TRUE(none.pool.isEmpty());
    EXPECT_EQ(none.pool.allocateIndex(), SlotPool::kNone);
}

TEST(SlotPool, ClaimAndOutOfRangeIndexesAndAddresses)
{
    Fixture f(40);
    f.pool.claim(5);
    EXPECT_FALSE(f.pool.isFree(5));
    EXPECT_EQ(f.pool.claimElement(39), &f.slots[39]);
    EXPECT_EQ(f.pool.claimElement(40), nullptr);
    EXPECT_EQ(f.pool.claimElement(-1), nullptr);
    f.pool.claim(64); // inside the last word's spare bits: ignored
    EXPECT_EQ(f.bitmap[1] & 0x00FFFFFFu, 0x00FFFFFFu);
    f.pool.release(-3);
    f.pool.release(1000);
    EXPECT_FALSE(f.pool.isFree(40));
    // Addresses inside a slot, before the pool or past it are not slots.
    const uint8_t* base = reinterpret_cast<const uint8_t*>(f.slots.data());
    EXPECT_EQ(f.pool.indexOf(base + 8), SlotPool::kNone);
    EXPECT_EQ(f.pool.indexOf(
                  reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) - sizeof(Slot))),
              SlotPool::kNone);
    EXPECT_EQ(f.pool.indexOf(base + 40 * sizeof(Slot)), SlotPool::kNone);
    EXPECT_EQ(f.pool.indexOf(&f.slots[39]), 39);
    f.pool.releaseElement(base + 5 * sizeof(Slot) + 1);
    EXPECT_FALSE(f.pool.isFree(5));
    f.pool.releaseElement(&f.slots[5]);
    EXPECT_TRUE(f.pool.isFree(5));
}

TEST(SlotPool, UsedElementsAndForEachUsedInIndexOrder)
{
    Fixture f(2100);
    const int32_t used[] = {0, 7, 31, 32, 1023, 1024, 2047, 2048, 2099};
    for (int32_t i : used)
        f.pool.claim(i);
    void* out[16];
    ASSERT_EQ(f.pool.usedElements(out, 16), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], &f.slots[size_t(used[i])]);
    ASSERT_EQ(f.pool.usedElements(out, 3), 3u);
    EXPECT_EQ(out[2], &f.slots[31]);

    // The function may release the slot it is given.
    std::vector<void*> seen;
    f.pool.forEachUsed(
        [&](void* slot)
        {
            seen.push_back(slot);
            f.pool.releaseElement(slot);
        });
    ASSERT_EQ(seen.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(seen[i], &f.slots[size_t(used[i])]);
    EXPECT_TRUE(f.pool.isEmpty());
}
