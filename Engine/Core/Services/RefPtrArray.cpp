// RefPtrArray storage and reference bookkeeping.
#include "Engine/Core/Services/RefPtrArray.h"

#include <cstring>
#include <new>

namespace km
{

RefPtrArray::RefPtrArray(const RefPtrArray& other, const RefPtrCallbacks& callbacks)
{
    assign(other, callbacks);
}

RefPtrArray::~RefPtrArray()
{
    delete[] m_items;
}

void RefPtrArray::clear(const RefPtrCallbacks& callbacks)
{
    if (m_count)
        callbacks.releases(m_items, m_count);
    delete[] m_items;
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_step = kInitialStep;
}

bool RefPtrArray::reserve(uint32_t capacity, const RefPtrCallbacks& callbacks)
{
    if (capacity > kMaxCapacity)
        return false;
    if (capacity < m_count)
    {
        callbacks.releases(m_items + capacity, m_count - capacity);
        m_count = capacity;
    }
    void** storage = nullptr;
    if (capacity)
    {
        storage = new (std::nothrow) void*[capacity];
        if (!storage)
            return false;
        if (m_count)
            std::memcpy(storage, m_items, size_t(m_count) * sizeof(void*));
    }
    delete[] m_items;
    m_items = storage;
    m_capacity = capacity;
    return true;
}

bool RefPtrArray::ensureCapacity(uint32_t n, const RefPtrCallbacks& callbacks)
{
    if (m_capacity >= n)
        return true;
    if (n > kMaxCapacity)
        return false;
    const uint64_t step = m_step ? m_step : 65536u;
    uint64_t capacity = (uint64_t(n) + step) & ~(step - 1);
    if (capacity > kMaxCapacity)
        capacity = kMaxCapacity;
    m_step = uint32_t(step * 2);
    return reserve(uint32_t(capacity), callbacks);
}

bool RefPtrArray::resize(uint32_t n, const RefPtrCallbacks& callbacks)
{
    if (n < m_count)
    {
        callbacks.releases(m_items + n, m_count - n);
        m_count = n;
        return true;
    }
    if (n > m_capacity && !reserve(n, callbacks))
        return false;
    for (uint32_t i = m_count; i < n; ++i)
        m_items[i] = nullptr;
    m_count = n;
    return true;
}

bool RefPtrArray::insert(uint32_t index, void* item, const RefPtrCallbacks& callbacks)
{
    if (index > m_count || m_count == kMaxCapacity)
        return false;
    if (!ensureCapacity(m_count + 1, callbacks))
        return false;
    std::memmove(m_items + index + 1, m_items + index, size_t(m_count - index) * sizeof(void*));
    m_items[index] = item;
    ++m_count;
    callbacks.addRefs(m_items + index, 1);
    return true;
}

void RefPtrArray::erase(uint32_t first, uint32_t last, const RefPtrCallbacks& callbacks)
{
    if (last > m_count)
        last = m_count;
    if (first >= last)
        return;
    callbacks.releases(m_items + first, last - first);
    std::memmove(m_items + first, m_items + last, size_t(m_count - last) * sizeof(void*));
    m_count -= last - first;
}

bool RefPtrArray::assign(const RefPtrArray& other, const RefPtrCallbacks& callbacks)
{
    if (this == &other)
        return true;
    // The new references first: other may hold the last references of items released below
    // only through this array.
    if (other.m_count)
        callbacks.addRefs(other.m_items, other.m_count);
    if (m_count)
        callbacks.releases(m_items, m_count);
    m_count = 0;
    if (!ensureCapacity(other.m_count, callbacks))
    {
        if (other.m_count)
            callbacks.releases(other.m_items, other.m_count);
        return false;
    }
    if (other.m_count)
        std::memcpy(m_items, other.m_items, size_t(other.m_count) * sizeof(void*));
    m_count = other.m_count;
    return true;
}

} // namespace km
