// Small arithmetic the entity framework and its neighbours share: float helpers, the Euler-angle
// transform, the key-index functions of keyed timelines and the parallel item runner that the
// updater job's workers run.
#pragma once

#include "Engine/Core/Math/MathTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

// a when a > b, else b (b when equal or unordered, so a NaN in a is ignored).
inline float maxFloat(float a, float b)
{
    return a > b ? a : b;
}
inline float lerpFloat(const float* a, const float* b, float t)
{
    return float(double(*a) + (double(*b) - double(*a)) * double(t));
}
// The fractional part; the integral part goes to whole.
float modfFloat(float x, float* whole);

// Rotation about X by first, then Y by second, then Z by third (fixed axes, radians), and the
// translation (w of the axis rows 0).
void transformFromEuler(LinearTransform& out, float first, float second, float third,
                        const Vec3& translation);

// True for an id group (network id high byte seen as a compartment class) in 5..215.
inline bool isLevelIdGroup(uint32_t group)
{
    return group >= 5 && group <= 215;
}

// The keys of a timeline: ascending key times and how the timeline cycles.
struct KeyTable
{
    const int32_t* times;
    int32_t count;
    bool cycling;
    int32_t period;
    int32_t loopStart;
    int32_t cycleKind;
};

struct KeyNeighbours
{
    int32_t twoBefore;
    int32_t before;
    int32_t beforeTime;
    int32_t current;
    int32_t currentTime;
    int32_t after;
};

// Without cycling: the first index from start whose key time is later than time (count when
// none). With cycling: start advanced while time reaches the index's key in its repetition.
int32_t findKeyIndex(const KeyTable& table, int32_t start, int32_t time);
void getKeyNeighbours(KeyNeighbours& out, const KeyTable& table, int32_t index);

// The items of one parallel run: each worker claims items by atomic increments of the claim
// counter and calls item[value - 1] until the value passes the count.
struct ParallelItem
{
    void (*callback)(void* context, void* userData);
    void* userData;
};

struct ParallelItemRun
{
    void* context;
    std::atomic<uint32_t> claimed{0};
    uint32_t count = 0;
    const ParallelItem* items = nullptr;
};

void runParallelItems(ParallelItemRun& run);

// A table of (object, value) records that several threads append to at once: each append claims
// the next slot number with one atomic (bounded) increment of the counter and writes its record
// there.
// Slot numbers start at 1 (the counter's value after the increment). The storage is the
// caller's and holds capacity records; an append past the last slot is refused (answers 0) and
// writes nothing. Readers look at the records only once the appenders are done.
struct FixedSlot
{
    void* object = nullptr;
    uintptr_t value = 0;
};

class FixedSlotTable
{
public:
    FixedSlotTable(FixedSlot* slots, uint32_t capacity) : m_slots(slots), m_capacity(capacity) {}
    FixedSlotTable(const FixedSlotTable&) = delete;
    FixedSlotTable& operator=(const FixedSlotTable&) = delete;

    // The slot number written (1..capacity), or 0 when the table is full.
    uint32_t append(void* object, uintptr_t value);
    // The number of records written.
    uint32_t count() const;
    uint32_t capacity() const { return m_capacity; }
    // The record of a slot number in 1..count().
    const FixedSlot& slot(uint32_t number) const { return m_slots[number - 1]; }
    // Empties the table (no appender may run).
    void reset() { m_counter.store(0, std::memory_order_relaxed); }

private:
    FixedSlot* m_slots;
    uint32_t m_capacity;
    std::atomic<uint32_t> m_counter{0};
};

// The memory callback of script entities' Lua states over the default heap: new size 0 frees
// the block (null answer); otherwise the block is moved to one of the new size. A failed growth
// keeps the old block and answers null, as Lua expects.
void* scriptAllocate(void* userData, void* block, size_t oldSize, size_t newSize);
// The panic handler of script entities' Lua states.
int scriptPanic(void* state);

} // namespace km
