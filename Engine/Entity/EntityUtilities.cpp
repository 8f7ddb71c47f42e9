#include "Engine/Entity/EntityUtilities.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"

#include <cmath>

namespace km
{

float modfFloat(float x, float* whole)
{
    return std::modf(x, whole);
}

void transformFromEuler(LinearTransform& out, float first, float second, float third,
                        const Vec3& translation)
{
    const double s1 = std::sin(-double(first)), c1 = std::cos(-double(first));
    const double s2 = std::sin(double(second)), c2 = std::cos(double(second));
    const double s3 = std::sin(-double(third)), c3 = std::cos(-double(third));
    out.right = Vec3{float(c2 * c3), float(-c2 * s3), float(-s2), 0.0f};
    out.up =
        Vec3{float(c1 * s3 - s2 * s1 * c3), float(s2 * s1 * s3 + c1 * c3), float(-s1 * c2), 0.0f};
    out.forward =
        Vec3{float(s2 * c1 * c3 + s1 * s3), float(s1 * c3 - s2 * c1 * s3), float(c2 * c1), 0.0f};
    out.trans = translation;
}

namespace
{

// Floor division and a modulus that is never negative, for indexes before the first repetition.
int32_t floorDiv(int32_t a, int32_t b)
{
    const int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int32_t positiveMod(int32_t a, int32_t b)
{
    const int32_t m = a % b;
    return m < 0 ? m + b : m;
}

} // namespace

int32_t findKeyIndex(const KeyTable& table, int32_t start, int32_t time)
{
    if (table.count <= 0)
        return 0;
    if (!table.cycling)
    {
        int32_t i = start < 0 ? 0 : start;
        while (i < table.count && table.times[i] <= time)
            ++i;
        return i;
    }
    int32_t i = start < 0 ? 0 : start;
    for (;;)
    {
        int32_t key = i % table.count;
        if (key < table.loopStart)
            key = table.loopStart;
        // A loop start past the keys has no key to compare with: stop rather than read outside.
        if (key >= table.count)
            return i;
        const int64_t keyTime = int64_t(i / table.count) * table.period + table.times[key];
        if (int64_t(time) < keyTime)
            return i;
        // Without a period every repetition has the same key times: nothing more to pass.
        if (i == INT32_MAX || (table.period <= 0 && i + 1 >= table.count))
            return i + (i + 1 >= table.count && table.period <= 0 ? 1 : 0);
        ++i;
    }
}

void getKeyNeighbours(KeyNeighbours& out, const KeyTable& table, int32_t index)
{
    const int32_t count = table.count;
    if (count <= 0)
    {
        out = {0, 0, 0, 0, 0, 0};
        return;
    }
    if (!table.cycling)
    {
        if (index < count)
        {
            out.current = index;
            out.currentTime = table.times[index];
        }
        else
        {
            out.current = count - 1;
            out.currentTime = table.period;
        }
        if (index > 0)
        {
            out.before = index - 1 < count ? index - 1 : count - 1;
            out.beforeTime = table.times[out.before];
        }
        else
        {
            out.before = 0;
            out.beforeTime = 0;
        }
        out.after = index + 1 < count - 1 ? index + 1 : count - 1;
        out.twoBefore = index <= 1 ? 0 : (index - 2 < count ? index - 2 : count - 1);
        return;
    }
    int32_t current = positiveMod(index, count);
    if (current < table.loopStart)
        current = table.loopStart < count ? table.loopStart : count - 1;
    out.current = current;
    out.currentTime = floorDiv(index, count) * table.period + table.times[current];
    if (index == 0)
    {
        out.before = count - 1;
        out.beforeTime = table.times[count - 1] - table.period;
    }
    else
    {
        out.before = positiveMod(index - 1, count);
        out.beforeTime = floorDiv(index - 1, count) * table.period + table.times[out.before];
    }
    if (table.cycleKind <= 0)
    {
        out.after = positiveMod(index + 1, count);
        out.twoBefore = positiveMod(index - 2, count);
    }
    else
    {
        int32_t after = (current + 1) % count;
        if (after < table.loopStart - 1)
            after = table.loopStart - 1;
        out.after = after;
        out.twoBefore = out.before - 1 >= 0 ? out.before - 1 : count - 1;
    }
}

void runParallelItems(ParallelItemRun& run)
{
    for (;;)
    {
        const uint32_t value = run.claimed.fetch_add(1, std::memory_order_relaxed) + 1;
        if (value > run.count)
            return;
        const ParallelItem& item = run.items[value - 1];
        item.callback(run.context, item.userData);
    }
}

uint32_t FixedSlotTable::append(void* object, uintptr_t value)
{
    // An increment bounded by the capacity: a full table's counter stays at the capacity, so a
    // refused append neither writes past the storage nor moves the count.
    uint32_t current = m_counter.load(std::memory_order_relaxed);
    do
    {
        if (current >= m_capacity)
            return 0;
    } while (!m_counter.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
    const uint32_t number = current + 1;
    m_slots[number - 1] = FixedSlot{object, value};
    return number;
}

uint32_t FixedSlotTable::count() const
{
    return m_counter.load(std::memory_order_relaxed);
}

void* scriptAllocate(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (block)
            g_defaultAllocator.free(block);
        return nullptr;
    }
    if (newSize > UINT32_MAX || oldSize > UINT32_MAX)
        return nullptr;
    return Allocator::reallocate(&g_defaultAllocator, block, 16, block ? uint32_t(oldSize) : 0,
                                 uint32_t(newSize));
}

int scriptPanic(void*)
{
    return 0;
}

} // namespace km
