// vector and fixed_vector.
//
// A vector is begin, end, capacity end and its allocator; it starts with null storage and
// allocates on its first insertion. Growth for one more element goes to twice the element count
// (1 when empty): a run of n single insertions costs O(n) element moves overall. Inserting n
// elements into too little spare room grows to the larger of that and size + n. Storage never
// shrinks on erase; it goes back only when the vector dies or moves to a larger block. Trivially
// copyable elements move as block moves. A value inserted from the vector itself is inserted as
// it was before the insertion.
// A fixed_vector adds a buffer of N elements inside the object: it starts on that buffer, moves
// to the overflow allocator when it outgrows it (or stops the program when overflow is off), and
// never frees the buffer.
//
// Entry points: vector (growth to 2 x size, 1 when empty), fixed_vector, getVectorGrowth.
#pragma once

#include "External/Qv/qvstl/Allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace qvstl
{

// The capacity a full vector of `size` elements grows to.
constexpr size_t getVectorGrowth(size_t size)
{
    return size ? 2 * size : 1;
}

template <class T, class Allocator = DefaultAllocator> class vector
{
public:
    using value_type = T;
    using allocator_type = Allocator;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    vector() = default;
    explicit vector(const Allocator& allocator) : m_allocator(allocator) {}
    explicit vector(size_t n) { resize(n); }
    vector(size_t n, const T& value) { insert(end(), n, value); }
    vector(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    template <class InputIt, class = std::enable_if_t<!std::is_integral_v<InputIt>>>
    vector(InputIt first, InputIt last)
    {
        assign(first, last);
    }
    // A copy takes a fresh allocator: one that binds to its owner binds to the copy's owner.
    vector(const vector& other) { assign(other.begin(), other.end()); }
    vector(vector&& other) : m_allocator(std::move(other.m_allocator)) { swapStorage(other); }
    ~vector()
    {
        destroyRange(m_begin, m_end);
        freeStorage();
    }

    vector& operator=(const vector& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    vector& operator=(vector&& other)
    {
        if (this != &other)
            swap(other);
        return *this;
    }
    vector& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }

    void swap(vector& other)
    {
        using std::swap;
        swap(m_allocator, other.m_allocator);
        swapStorage(other);
    }

    template <class InputIt, class = std::enable_if_t<!std::is_integral_v<InputIt>>>
    void assign(InputIt first, InputIt last)
    {
        clear();
        insert(end(), first, last);
    }
    void assign(size_t n, const T& value)
    {
        const T copy(value);
        clear();
        insert(end(), n, copy);
    }

    iterator begin() { return m_begin; }
    const_iterator begin() const { return m_begin; }
    const_iterator cbegin() const { return m_begin; }
    iterator end() { return m_end; }
    const_iterator end() const { return m_end; }
    const_iterator cend() const { return m_end; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    bool empty() const { return m_begin == m_end; }
    size_t size() const { return size_t(m_end - m_begin); }
    size_t capacity() const { return size_t(m_capacityEnd - m_begin); }
    T* data() { return m_begin; }
    const T* data() const { return m_begin; }
    T& operator[](size_t i) { return m_begin[i]; }
    const T& operator[](size_t i) const { return m_begin[i]; }
    T& front() { return *m_begin; }
    const T& front() const { return *m_begin; }
    T& back() { return m_end[-1]; }
    const T& back() const { return m_end[-1]; }
    Allocator& get_allocator() { return m_allocator; }
    const Allocator& get_allocator() const { return m_allocator; }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Args> T& emplace_back(Args&&... args)
    {
        if (m_end != m_capacityEnd)
        {
            ::new (static_cast<void*>(m_end)) T(std::forward<Args>(args)...);
            ++m_end;
        }
        else
            reallocInsert(m_end, std::forward<Args>(args)...);
        return m_end[-1];
    }
    void pop_back()
    {
        --m_end;
        m_end->~T();
    }

    iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
    iterator insert(const_iterator position, T&& value)
    {
        return emplace(position, std::move(value));
    }
    template <class... Args> iterator emplace(const_iterator position, Args&&... args)
    {
        T* pos = const_cast<T*>(position);
        if (m_end == m_capacityEnd)
            return reallocInsert(pos, std::forward<Args>(args)...);
        if (pos == m_end)
        {
            ::new (static_cast<void*>(m_end)) T(std::forward<Args>(args)...);
            ++m_end;
            return pos;
        }
        // Build the value first: an argument may be an element that the shift moves.
        T value(std::forward<Args>(args)...);
        ::new (static_cast<void*>(m_end)) T(std::move(m_end[-1]));
        std::move_backward(pos, m_end - 1, m_end);
        ++m_end;
        *pos = std::move(value);
        return pos;
    }

    iterator insert(const_iterator position, size_t n, const T& value)
    {
        T* pos = const_cast<T*>(position);
        if (n == 0)
            return pos;
        if (size_t(m_capacityEnd - m_end) < n)
        {
            const size_t offset = size_t(pos - m_begin);
            const size_t count = std::max(getVectorGrowth(size()), size() + n);
            T* storage = allocateStorage(count);
            std::uninitialized_fill_n(storage + offset, n, value); // before the old elements move
            relocate(m_begin, pos, storage);
            relocate(pos, m_end, storage + offset + n);
            const size_t newSize = size() + n;
            freeStorage();
            setStorage(storage, newSize, count);
            return m_begin + offset;
        }
        const T copy(value); // the value may be an element of this vector
        const size_t after = size_t(m_end - pos);
        if (after > n)
        {
            std::uninitialized_move(m_end - n, m_end, m_end);
            std::move_backward(pos, m_end - n, m_end);
            std::fill_n(pos, n, copy);
        }
        else
        {
            std::uninitialized_fill_n(m_end, n - after, copy);
            std::uninitialized_move(pos, m_end, pos + n);
            std::fill(pos, m_end, copy);
        }
        m_end += n;
        return pos;
    }

    // The range must not lie inside this vector.
    template <class InputIt, class = std::enable_if_t<!std::is_integral_v<InputIt>>>
    iterator insert(const_iterator position, InputIt first, InputIt last)
    {
        T* pos = const_cast<T*>(position);
        const size_t offset = size_t(pos - m_begin);
        if constexpr (!std::is_base_of_v<std::forward_iterator_tag,
                                         typename std::iterator_traits<InputIt>::iterator_category>)
        {
            for (size_t i = offset; first != last; ++first, ++i)
                emplace(m_begin + i, *first);
            return m_begin + offset;
        }
        else
        {
            const size_t n = size_t(std::distance(first, last));
            if (n == 0)
                return pos;
            if (size_t(m_capacityEnd - m_end) < n)
            {
                const size_t count = std::max(getVectorGrowth(size()), size() + n);
                T* storage = allocateStorage(count);
                std::uninitialized_copy(first, last, storage + offset);
                relocate(m_begin, pos, storage);
                relocate(pos, m_end, storage + offset + n);
                const size_t newSize = size() + n;
                freeStorage();
                setStorage(storage, newSize, count);
                return m_begin + offset;
            }
            const size_t after = size_t(m_end - pos);
            if (after > n)
            {
                std::uninitialized_move(m_end - n, m_end, m_end);
                std::move_backward(pos, m_end - n, m_end);
                std::copy(first, last, pos);
            }
            else
            {
                InputIt mid = first;
                std::advance(mid, after);
                std::uninitialized_copy(mid, last, m_end);
                std::uninitialized_move(pos, m_end, pos + n);
                std::copy(first, mid, pos);
            }
            m_end += n;
            return pos;
        }
    }
    iterator insert(const_iterator position, std::initializer_list<T> values)
    {
        return insert(position, values.begin(), values.end());
    }

    iterator erase(const_iterator position) { return erase(position, position + 1); }
    // Moves [last, end) down to first; the capacity stays.
    iterator erase(const_iterator first, const_iterator last)
    {
        T* f = const_cast<T*>(first);
        T* l = const_cast<T*>(last);
        if (f != l)
        {
            T* newEnd = std::move(l, m_end, f);
            destroyRange(newEnd, m_end);
            m_end = newEnd;
        }
        return f;
    }
    // Moves the last element into the hole.
    iterator erase_unsorted(const_iterator position)
    {
        T* pos = const_cast<T*>(position);
        *pos = std::move(m_end[-1]);
        pop_back();
        return pos;
    }

    // The storage stays.
    void clear()
    {
        destroyRange(m_begin, m_end);
        m_end = m_begin;
    }

    void reserve(size_t n)
    {
        if (n > capacity())
            reallocate(n);
    }
    void resize(size_t n)
    {
        if (n < size())
            erase(m_begin + n, m_end);
        else if (n > size())
        {
            const size_t extra = n - size();
            if (size_t(m_capacityEnd - m_end) < extra)
                reallocate(std::max(getVectorGrowth(size()), n));
            std::uninitialized_value_construct_n(m_end, extra);
            m_end += extra;
        }
    }
    void resize(size_t n, const T& value)
    {
        if (n < size())
            erase(m_begin + n, m_end);
        else
            insert(end(), n - size(), value);
    }
    void shrink_to_fit()
    {
        if (m_end != m_capacityEnd)
            reallocate(size());
    }

protected:
    T* allocateStorage(size_t n)
    {
        if (n == 0)
            return nullptr;
        return static_cast<T*>(detail::allocateBytes(m_allocator, n * sizeof(T), alignof(T)));
    }
    // Whole elements between begin and capacity end go back; nothing for null storage.
    void freeStorage()
    {
        if (m_begin)
            detail::freeBytes(m_allocator, m_begin, size_t(m_capacityEnd - m_begin) * sizeof(T),
                              alignof(T));
    }
    void setStorage(T* storage, size_t size, size_t capacity)
    {
        m_begin = storage;
        m_end = storage + size;
        m_capacityEnd = storage + capacity;
    }
    static void destroyRange(T* first, T* last)
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (; first != last; ++first)
                first->~T();
    }
    // Moves [first, last) into raw storage at dest and destroys the source elements.
    static void relocate(T* first, T* last, T* dest)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            // GCC's inliner reports null or out-of-bounds arguments here on paths where
            // first == last, which the test above rules out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
            if (first != last)
                std::memmove(static_cast<void*>(dest), static_cast<const void*>(first),
                             size_t(last - first) * sizeof(T));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        }
        else
        {
            std::uninitialized_move(first, last, dest);
            destroyRange(first, last);
        }
    }
    void reallocate(size_t count)
    {
        T* storage = allocateStorage(count);
        const size_t n = size();
        relocate(m_begin, m_end, storage);
        freeStorage();
        setStorage(storage, n, count);
    }
    // Insertion into a full vector: the value is built in the new storage before the old
    // elements move, so a value taken from the vector is inserted as it was.
    template <class... Args> T* reallocInsert(T* pos, Args&&... args)
    {
        const size_t offset = size_t(pos - m_begin);
        const size_t count = getVectorGrowth(size());
        T* storage = allocateStorage(count);
        ::new (static_cast<void*>(storage + offset)) T(std::forward<Args>(args)...);
        relocate(m_begin, pos, storage);
        relocate(pos, m_end, storage + offset + 1);
        const size_t newSize = size() + 1;
        freeStorage();
        setStorage(storage, newSize, count);
        return m_begin + offset;
    }
    void swapStorage(vector& other)
    {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capacityEnd, other.m_capacityEnd);
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
    Allocator m_allocator;
};

template <class T, class A> bool operator==(const vector<T, A>& a, const vector<T, A>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
template <class T, class A> bool operator<(const vector<T, A>& a, const vector<T, A>& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The allocator of a fixed_vector: the overflow allocator and the address of the inline buffer,
// which is never freed.
template <class OverflowAllocator, bool EnableOverflow> class FixedVectorAllocator
{
public:
    FixedVectorAllocator() = default;
    FixedVectorAllocator(const FixedVectorAllocator&) = delete;
    FixedVectorAllocator& operator=(const FixedVectorAllocator&) = delete;

    void* allocate(size_t n, int flags = 0)
    {
        if constexpr (EnableOverflow)
            return m_overflow.allocate(n, flags);
        else
            detail::capacityExceeded("fixed_vector");
    }
    void* allocateAligned(size_t n, size_t alignment, int flags = 0)
    {
        if constexpr (EnableOverflow)
            return m_overflow.allocateAligned(n, alignment, flags);
        else
            detail::capacityExceeded("fixed_vector");
    }
    void deallocate(void* block, size_t n)
    {
        if (block != m_inlineBuffer)
            detail::freeBytes(m_overflow, block, n, 1);
    }
    void deallocateAligned(void* block, size_t alignment)
    {
        if (block != m_inlineBuffer)
            detail::freeBytes(m_overflow, block, 0, alignment);
    }
    OverflowAllocator& overflowAllocator() { return m_overflow; }

    [[no_unique_address]] OverflowAllocator m_overflow;
    void* m_inlineBuffer = nullptr;
};

template <class T, size_t N, bool EnableOverflow = true, class OverflowAllocator = DefaultAllocator>
class fixed_vector : public vector<T, FixedVectorAllocator<OverflowAllocator, EnableOverflow>>
{
    using Base = vector<T, FixedVectorAllocator<OverflowAllocator, EnableOverflow>>;

public:
    fixed_vector() { useInlineBuffer(); }
    explicit fixed_vector(size_t n)
    {
        useInlineBuffer();
        Base::resize(n);
    }
    fixed_vector(size_t n, const T& value)
    {
        useInlineBuffer();
        Base::insert(Base::end(), n, value);
    }
    fixed_vector(std::initializer_list<T> values)
    {
        useInlineBuffer();
        Base::insert(Base::end(), values.begin(), values.end());
    }
    fixed_vector(const fixed_vector& other) : Base()
    {
        useInlineBuffer();
        Base::insert(Base::end(), other.begin(), other.end());
    }
    fixed_vector(fixed_vector&& other) : Base()
    {
        useInlineBuffer();
        Base::insert(Base::end(), std::make_move_iterator(other.begin()),
                     std::make_move_iterator(other.end()));
        other.clear();
    }
    // Elements go before the buffer they live in.
    ~fixed_vector() { Base::clear(); }

    fixed_vector& operator=(const fixed_vector& other)
    {
        if (this != &other)
            Base::assign(other.begin(), other.end());
        return *this;
    }
    fixed_vector& operator=(fixed_vector&& other)
    {
        if (this != &other)
        {
            Base::assign(std::make_move_iterator(other.begin()),
                         std::make_move_iterator(other.end()));
            other.clear();
        }
        return *this;
    }
    void swap(fixed_vector& other)
    {
        fixed_vector tmp(std::move(*this));
        *this = std::move(other);
        other = std::move(tmp);
    }

    static constexpr size_t kInlineCapacity = N;
    bool uses_inline_buffer() const { return static_cast<const void*>(this->m_begin) == m_buffer; }
    bool full() const { return Base::size() >= N; }
    size_t max_size() const { return N; }

private:
    void useInlineBuffer()
    {
        T* buffer = reinterpret_cast<T*>(m_buffer);
        this->m_allocator.m_inlineBuffer = buffer;
        this->setStorage(buffer, 0, N);
    }

    alignas(T) unsigned char m_buffer[N * sizeof(T)];
};

} // namespace qvstl
