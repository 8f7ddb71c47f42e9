// RefPtrArray: a growable array of pointers to reference-counted objects, holding one
// reference per non-null item. The core is type-free: every operation that takes or drops
// references is handed the element type's two callbacks (add references to a run of items,
// release a run of items). TypedRefPtrArray<T> supplies them for types with addRef/release and
// releases its items when it dies.
//
// Growth: ensuring room for n items when the capacity is below n takes (n + step) rounded down
// to a multiple of the step (a power of two; 0 counts as 65,536), at most 0x7FFFFFFF, and then
// doubles the step; so 1, 5 and 9 items give capacities 4, 8 and 16. Reserving allocates
// exactly the asked capacity.
//
// Entry points: growable array of counted pointers with per-operation reference callbacks (growth
// by a doubling step: 1, 5, 9 items give capacities 4, 8, 16); TypedRefPtrArray<T>.
#pragma once

#include <cstdint>

namespace km
{

struct RefPtrCallbacks
{
    void (*addRefs)(void** first, uint32_t count);
    void (*releases)(void** first, uint32_t count);
};

class RefPtrArray
{
public:
    static constexpr uint32_t kInitialStep = 4;
    static constexpr uint32_t kMaxCapacity = 0x7FFFFFFFu;

    RefPtrArray() = default;
    // A copy of other's items, with a reference taken on each.
    RefPtrArray(const RefPtrArray& other, const RefPtrCallbacks& callbacks);
    RefPtrArray(const RefPtrArray&) = delete;
    RefPtrArray& operator=(const RefPtrArray&) = delete;
    // The owner must have cleared the array: only the storage is freed here.
    ~RefPtrArray();

    void** items() const { return m_items; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t step() const { return m_step; }
    void* operator[](uint32_t i) const { return m_items[i]; }

    // Releases every item, frees the storage, back to empty with step 4.
    void clear(const RefPtrCallbacks& callbacks);
    // Storage of exactly capacity items; items beyond it are released first. False when the
    // capacity is too large.
    bool reserve(uint32_t capacity, const RefPtrCallbacks& callbacks);
    // The growth rule above; false when n exceeds the largest capacity.
    bool ensureCapacity(uint32_t n, const RefPtrCallbacks& callbacks);
    // New items are null (the storage becomes exactly n when too small); shrinking releases the
    // tail.
    bool resize(uint32_t n, const RefPtrCallbacks& callbacks);
    // Stores item at index (at most count), the tail moving up, and takes a reference on it.
    bool insert(uint32_t index, void* item, const RefPtrCallbacks& callbacks);
    bool pushBack(void* item, const RefPtrCallbacks& callbacks)
    {
        return insert(m_count, item, callbacks);
    }
    // Releases [first, last) and moves the tail down; out-of-range bounds are clipped.
    void erase(uint32_t first, uint32_t last, const RefPtrCallbacks& callbacks);
    // References on the new items are taken before the old ones are released.
    bool assign(const RefPtrArray& other, const RefPtrCallbacks& callbacks);

private:
    void** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_step = kInitialStep;
};

template <class T> struct RefPtrCallbacksOf
{
    static void addRefs(void** first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (first[i])
                static_cast<T*>(first[i])->addRef();
    }
    static void releases(void** first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (first[i])
                static_cast<T*>(first[i])->release();
    }
    static constexpr RefPtrCallbacks kCallbacks{&addRefs, &releases};
};

template <class T> class TypedRefPtrArray
{
public:
    TypedRefPtrArray() = default;
    TypedRefPtrArray(const TypedRefPtrArray& other) : m_array(other.m_array, callbacks()) {}
    TypedRefPtrArray& operator=(const TypedRefPtrArray& other)
    {
        m_array.assign(other.m_array, callbacks());
        return *this;
    }
    ~TypedRefPtrArray() { m_array.clear(callbacks()); }

    uint32_t count() const { return m_array.count(); }
    uint32_t capacity() const { return m_array.capacity(); }
    T* operator[](uint32_t i) const { return static_cast<T*>(m_array[i]); }
    bool pushBack(T* item) { return m_array.pushBack(item, callbacks()); }
    bool insert(uint32_t index, T* item) { return m_array.insert(index, item, callbacks()); }
    void erase(uint32_t first, uint32_t last) { m_array.erase(first, last, callbacks()); }
    bool resize(uint32_t n) { return m_array.resize(n, callbacks()); }
    bool reserve(uint32_t n) { return m_array.reserve(n, callbacks()); }
    void clear() { m_array.clear(callbacks()); }
    RefPtrArray& raw() { return m_array; }

private:
    static const RefPtrCallbacks& callbacks() { return RefPtrCallbacksOf<T>::kCallbacks; }
    RefPtrArray m_array;
};

} // namespace km
