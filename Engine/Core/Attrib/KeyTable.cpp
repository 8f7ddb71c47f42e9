#include "Engine/Core/Attrib/KeyTable.h"

#include "Engine/Core/Attrib/Memory.h"

#include <cstring>

namespace km::Attrib
{

namespace
{

inline uint32_t roundDown4(uint32_t n)
{
    return n & ~3u;
}

void markEmpty(AttributeSlot& slot)
{
    slot.key = 0;
    slot.data = reinterpret_cast<uintptr_t>(&slot);
    slot.typeIndex = 0;
    slot.flags = 0;
}

void markEmpty(PointerSlot& slot)
{
    slot.key = 0;
    slot.value = &slot;
}

void moveContent(AttributeSlot& to, AttributeSlot& from)
{
    to.key = from.key;
    to.data = from.data;
    to.typeIndex = from.typeIndex;
    to.flags = from.flags;
}

void moveContent(PointerSlot& to, PointerSlot& from)
{
    to.key = from.key;
    to.value = from.value;
}

// Removal with repair, shared by both tables: empties slot h, then pulls the farthest key of each
// chain that covers the hole into it, until no chain covers the newest hole.
template <class Table> void removeWithRepair(Table& table, uint32_t h)
{
    const uint32_t size = table.size;
    auto* slots = table.slots;
    uint32_t a = table.home(slots[h].key);
    markEmpty(slots[h]);
    --table.count;
    for (uint32_t guard = 0; guard <= size; ++guard)
    {
        if (a == h && slots[h].probeLength == 0)
        {
            // Find the home whose chain covers the hole.
            uint32_t remaining = table.maxProbe;
            uint32_t s = (h + size - (remaining % size)) % size;
            bool found = false;
            for (; remaining > 0; --remaining, s = (s + 1) % size)
            {
                if (slots[s].probeLength >= remaining)
                {
                    found = true;
                    break;
                }
            }
            if (!found)
                return;
            a = s;
        }
        uint32_t c = slots[a].probeLength;
        uint32_t t = (a + c) % size;
        if (t != h)
        {
            moveContent(slots[h], slots[t]);
            markEmpty(slots[t]);
        }
        uint32_t probe = 0;
        for (uint32_t i = c > 0 ? c - 1 : 0; i >= 1; --i)
        {
            const auto& slot = slots[(a + i) % size];
            if (slot.used() && table.home(slot.key) == a)
            {
                probe = i;
                break;
            }
        }
        slots[a].probeLength = decltype(slots[a].probeLength)(probe);
        if (c == table.maxProbe && probe < c && slots[h].probeLength < table.maxProbe)
        {
            uint32_t old = table.maxProbe, best = 0;
            for (uint32_t i = 0; i < size && best < old; ++i)
                if (slots[i].probeLength > best)
                    best = slots[i].probeLength;
            table.maxProbe = uint16_t(best);
        }
        if (t == h)
            return;
        a = h = t;
    }
}

AttributeSlot* allocateAttributeSlots(uint32_t n)
{
    auto* slots = static_cast<AttributeSlot*>(allocate(n * sizeof(AttributeSlot), "Attrib::table"));
    if (!slots)
        return nullptr;
    for (uint32_t i = 0; i < n; ++i)
    {
        markEmpty(slots[i]);
        slots[i].probeLength = 0;
    }
    return slots;
}

} // namespace

// ---- AttributeTable ------------------------------------------------------------------------

uint32_t AttributeTable::home(Key key) const
{
    uint32_t r = rotate & 31u;
    uint32_t rotated = r ? (key << r) | (key >> (32 - r)) : key;
    return rotated % size;
}

uint32_t AttributeTable::find(Key key) const
{
    if (count == 0)
        return size;
    uint32_t i = home(key);
    uint32_t n = slots[i].probeLength;
    for (uint32_t step = 0; step < n; ++step)
    {
        if (slots[i].used() && slots[i].key == key)
            break;
        i = (i + 1) % size;
    }
    return slots[i].used() && slots[i].key == key ? i : size;
}

AttributeSlot* AttributeTable::findSlot(Key key) const
{
    uint32_t i = find(key);
    return i < size ? &slots[i] : nullptr;
}

bool AttributeTable::insert(Key key, uintptr_t data, uint16_t typeIndex, uint8_t flags,
                            bool keepSize)
{
    if (find(key) < size)
        return false;
    if (count == size)
    {
        uint32_t grown = size == 0 ? 1 : roundDown4(((uint32_t(size) * 21) >> 4) + 3);
        if (grown > kMaxTableSize || !resize(grown))
        {
            if (count == size) // refused, or the allocation failed
                return false;
        }
    }
    uint32_t i = home(key);
    uint32_t steps = 0;
    while (slots[i].used())
    {
        i = (i + 1) % size;
        ++steps;
    }
    if (steps > 0xff) // the probe length is a byte: such a key could not be found again
        return false;
    AttributeSlot& slot = slots[i];
    slot.key = key;
    slot.data = data;
    slot.typeIndex = typeIndex;
    slot.flags = uint8_t(flags | kSlotUsed);
    AttributeSlot& homeSlot = slots[home(key)];
    if (steps > homeSlot.probeLength)
        homeSlot.probeLength = uint8_t(steps);
    if (steps > maxProbe)
        maxProbe = uint16_t(steps);
    ++count;
    if (steps > kAttributeProbeLimit && !keepSize)
    {
        uint32_t base = size;
        for (uint32_t attempt = 0;; ++attempt)
        {
            uint32_t grown = roundDown4(base * (21 + attempt) / 16 + 3);
            if (grown > kMaxTableSize || resize(grown))
                break;
        }
    }
    return true;
}

bool AttributeTable::resize(uint32_t newSize)
{
    if (newSize == 0)
        return true;
    if (newSize < count || newSize > kMaxTableSize)
        return false;
    AttributeSlot* fresh = allocateAttributeSlots(newSize);
    if (!fresh)
        return false;
    AttributeSlot* old = slots;
    uint32_t oldSize = size;
    const uint16_t oldCount = count, oldMaxProbe = maxProbe;
    auto restoreCounts = [&]
    {
        count = oldCount;
        maxProbe = oldMaxProbe;
    };
    slots = fresh;
    size = uint16_t(newSize);
    count = 0;
    maxProbe = 0;
    bool within = true;
    for (uint32_t j = 0; j < oldSize; ++j)
    {
        if (!old[j].used())
            continue;
        uint32_t h = home(old[j].key);
        uint32_t i = h, steps = 0;
        while (slots[i].used())
        {
            i = (i + 1) % size;
            ++steps;
        }
        if (steps > 0xff)
        {
            // A probe length is a byte: such a key could not be found again. Keep the old array.
            release(slots, newSize * sizeof(AttributeSlot));
            slots = old;
            size = uint16_t(oldSize);
            restoreCounts();
            return false;
        }
        moveContent(slots[i], old[j]);
        if (steps > slots[h].probeLength)
            slots[h].probeLength = uint8_t(steps);
        if (steps > maxProbe)
            maxProbe = uint16_t(steps);
        if (steps > kAttributeProbeLimit)
            within = false;
        ++count;
    }
    release(old, oldSize * sizeof(AttributeSlot));
    return within;
}

void AttributeTable::remove(uint32_t slot, bool repair)
{
    if (slot >= size || !slots[slot].used())
        return;
    if (repair)
    {
        removeWithRepair(*this, slot);
        return;
    }
    markEmpty(slots[slot]);
    slots[slot].probeLength = 0;
    --count;
}

uint32_t AttributeTable::firstUsed(uint32_t index) const
{
    for (uint32_t i = index; i < size; ++i)
        if (slots[i].used())
            return i;
    return size;
}

void AttributeTable::destroy()
{
    release(slots, size * sizeof(AttributeSlot));
    slots = nullptr;
    size = count = maxProbe = 0;
}

// ---- PointerTable --------------------------------------------------------------------------

uint32_t PointerTable::find(Key key) const
{
    if (count == 0)
        return size;
    uint32_t i = home(key);
    uint32_t n = slots[i].probeLength;
    for (uint32_t step = 0; step < n; ++step)
    {
        if (slots[i].used() && slots[i].key == key)
            break;
        i = (i + 1) % size;
    }
    return slots[i].used() && slots[i].key == key ? i : size;
}

void* PointerTable::get(Key key) const
{
    uint32_t i = find(key);
    return i < size ? slots[i].value : nullptr;
}

bool PointerTable::insert(Key key, void* value)
{
    if (!value || find(key) < size)
        return false;
    if (count == size)
    {
        uint32_t grown = size == 0 ? 1 : roundDown4(((uint32_t(size) * 20) >> 4) + 3);
        if (grown > kMaxTableSize || !rebuild(grown, nullptr))
            return false;
    }
    uint32_t h = home(key), i = h, steps = 0;
    while (slots[i].used())
    {
        i = (i + 1) % size;
        ++steps;
    }
    slots[i].key = key;
    slots[i].value = value;
    if (steps > slots[h].probeLength)
        slots[h].probeLength = steps;
    if (steps > maxProbe)
        maxProbe = uint16_t(steps);
    ++count;
    return true;
}

bool PointerTable::insertChecked(Key key, void* value, uint32_t limit)
{
    if (!insert(key, value))
        return false;
    if (maxProbe > limit)
    {
        uint32_t grown = roundDown4(((uint32_t(size) * 20) >> 4) + 3);
        if (grown > kMaxTableSize)
            grown = kMaxTableSize;
        reserve(grown, limit); // when refused the entry stays, found through a longer probe
    }
    return true;
}

void* PointerTable::remove(Key key)
{
    uint32_t i = find(key);
    if (i >= size)
        return nullptr;
    void* value = slots[i].value;
    removeWithRepair(*this, i);
    return value;
}

bool PointerTable::reserve(uint32_t n, uint32_t limit)
{
    if (n == 0 && count == 0)
    {
        if (!externalBuffer)
            release(slots, size * sizeof(PointerSlot));
        slots = nullptr;
        size = maxProbe = 0;
        externalBuffer = 0;
        return true;
    }
    if (n < count || n > kMaxTableSize)
        return false;
    if (!rebuild(n, nullptr))
        return false;
    while (maxProbe > limit && size < kMaxTableSize)
        if (!rebuild(size + 1u, nullptr))
            return false;
    return true;
}

bool PointerTable::useBuffer(void* memory, size_t bytes)
{
    size_t n = bytes / sizeof(PointerSlot);
    if (n > kMaxTableSize || n < count || (memory == nullptr && n == 0 && count != 0))
        return false;
    return rebuild(uint32_t(n), memory);
}

bool PointerTable::rebuild(uint32_t n, void* memory)
{
    PointerSlot* fresh = static_cast<PointerSlot*>(memory);
    if (!fresh && n)
    {
        fresh = static_cast<PointerSlot*>(allocate(n * sizeof(PointerSlot), "Attrib::table"));
        if (!fresh)
            return false;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        markEmpty(fresh[i]);
        fresh[i].probeLength = 0;
    }
    PointerSlot* old = slots;
    uint32_t oldSize = size;
    bool oldExternal = externalBuffer != 0;
    slots = fresh;
    size = uint16_t(n);
    count = 0;
    maxProbe = 0;
    externalBuffer = memory ? 1 : 0;
    for (uint32_t j = 0; j < oldSize; ++j)
        if (old[j].used())
            insert(old[j].key, old[j].value);
    if (!oldExternal)
        release(old, oldSize * sizeof(PointerSlot));
    return true;
}

Key PointerTable::firstKey() const
{
    for (uint32_t i = 0; i < size; ++i)
        if (slots[i].used())
            return slots[i].key;
    return 0;
}

Key PointerTable::nextKey(Key key) const
{
    uint32_t i = find(key);
    if (i >= size)
        return 0;
    for (++i; i < size; ++i)
        if (slots[i].used())
            return slots[i].key;
    return 0;
}

void PointerTable::destroy()
{
    if (!externalBuffer)
        release(slots, size * sizeof(PointerSlot));
    slots = nullptr;
    size = count = maxProbe = externalBuffer = 0;
}

} // namespace km::Attrib
