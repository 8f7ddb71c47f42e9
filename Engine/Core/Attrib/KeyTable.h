// Open-addressing key tables of the attribute database.
//
// Both kinds probe linearly from a key's home slot and remember, for every home, how far its keys
// strayed (its probe length), so a lookup reads the home's probe length and at most that many
// further slots. AttributeTable maps attribute keys to attribute slots (home = key rotated left
// by `rotate`, modulo size) and grows when an insert strays 17 steps or more. PointerTable maps
// keys to object pointers (home = key modulo size) and grows, in its checked insert, until no key
// strays past its owner's limit. Sizes are 16-bit: growth past 65,535 slots is refused.
#pragma once

#include "Engine/Core/Attrib/Key.h"

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

// Attribute slot flags.
enum SlotFlags : uint8_t
{
    kSlotOwned = 0x01,     // a heap block owned by the slot
    kSlotArray = 0x02,     // the value is an AttributeArray
    kSlotConstruct = 0x08, // the value's type needs construction
    kSlotLayout = 0x10,    // the data word is an offset into the collection's layout
    kSlotStatic = 0x20,    // the data word is an offset into the class's static data
    kSlotInline = 0x40,    // the value lives in the data word itself (4 bytes or less)
    kSlotUsed = 0x80,
};

struct AttributeSlot
{
    Key key;
    uintptr_t
        data; // inline value, offset or native pointer, by the flags; empty: the slot's address
    uint16_t typeIndex;
    uint8_t probeLength; // of this slot as a home
    uint8_t flags;

    bool used() const { return (flags & kSlotUsed) != 0; }
};

constexpr uint32_t kMaxTableSize = 0xffff;
constexpr uint32_t kAttributeProbeLimit = 16;

struct AttributeTable
{
    AttributeSlot* slots = nullptr;
    uint16_t size = 0;
    uint16_t count = 0;
    uint16_t maxProbe = 0;
    uint16_t rotate = 0;

    uint32_t home(Key key) const;
    // Slot index of the key, or size when absent (an empty table's slots are not read).
    uint32_t find(Key key) const;
    AttributeSlot* findSlot(Key key) const;
    // Places the key with the given data word, type index and flags (kSlotUsed is added). False
    // when the key is present, or when the table cannot grow to take it.
    bool insert(Key key, uintptr_t data, uint16_t typeIndex, uint8_t flags, bool keepSize = false);
    // Rebuilds into exactly newSize slots; true when every key landed within 16 steps. 0 does
    // nothing; a size below the count or past 65,535 is refused (false, table unchanged).
    bool resize(uint32_t newSize);
    // Empties a used slot; with repair the probe lengths and chains are restored.
    void remove(uint32_t slot, bool repair);
    // First used slot at or after index (size when none), next used slot after index.
    uint32_t firstUsed(uint32_t index = 0) const;
    uint32_t nextUsed(uint32_t index) const { return firstUsed(index + 1); }
    // Frees the slot array.
    void destroy();
};

struct PointerSlot
{
    Key key;
    void* value; // an empty slot stores its own address
    uint32_t probeLength;

    bool used() const { return value != static_cast<const void*>(this); }
};

struct PointerTable
{
    PointerSlot* slots = nullptr;
    uint16_t size = 0;
    uint16_t count = 0;
    uint16_t externalBuffer = 0; // 1: the slot array belongs to the owner
    uint16_t maxProbe = 0;

    uint32_t home(Key key) const { return key % size; }
    uint32_t find(Key key) const;
    void* get(Key key) const;
    // False when the key is present or the table cannot grow. A null value is refused: it cannot
    // be told from an absent one.
    bool insert(Key key, void* value);
    // insert, then regrows while maxProbe passes the owner's limit (16 or 96).
    bool insertChecked(Key key, void* value, uint32_t limit);
    // The removed value, or null.
    void* remove(Key key);
    // Rebuilds into exactly n slots, adding one slot at a time while maxProbe passes the limit.
    // reserve(0) of an empty table frees the slots. False when refused (n below the count or the
    // size would pass 65,535).
    bool reserve(uint32_t n, uint32_t limit);
    // The slots become `memory` (as many whole slots as fit; the owner keeps it) or, for null, a
    // fresh allocation of the same size; the entries move over. False when they do not fit.
    bool useBuffer(void* memory, size_t bytes);
    Key firstKey() const;
    Key nextKey(Key key) const; // 0 after the last
    void destroy();

private:
    bool rebuild(uint32_t n, void* memory);
};

} // namespace km::Attrib
