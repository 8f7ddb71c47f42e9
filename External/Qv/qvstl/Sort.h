// The library's sort (an introspective sort) and the sorted-vector lookups.
//
// sort: ranges above 28 elements are partitioned around the median of the first, middle and last
// elements while a depth budget of 2 * floor(log2(n)) lasts; the right part recurses, the left
// part loops; a part left when the budget runs out is heap-sorted. Finally an insertion sort runs
// over the first 28 elements and an unguarded one over the rest (the smallest element already
// lies in front). comp is the less-than operation; it may order descending. Not stable.
//
// Entry points: sort, heap_sort, insertion_sort, sorted_lower_bound, sorted_equal_range_unique.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>

namespace qvstl
{

constexpr ptrdiff_t kSortInsertionThreshold = 28;

namespace detail
{

template <class T, class Compare> const T& median(const T& a, const T& b, const T& c, Compare& comp)
{
    if (comp(a, b))
    {
        if (comp(b, c))
            return b;
        if (comp(a, c))
            return c;
        return a;
    }
    if (comp(a, c))
        return a;
    if (comp(b, c))
        return c;
    return b;
}

// Partition without bounds checks: the pivot value stops both scans.
template <class RandomIt, class T, class Compare>
RandomIt unguardedPartition(RandomIt first, RandomIt last, const T& pivot, Compare& comp)
{
    for (;;)
    {
        while (comp(*first, pivot))
            ++first;
        --last;
        while (comp(pivot, *last))
            --last;
        if (!(first < last))
            return first;
        using std::swap;
        swap(*first, *last);
        ++first;
    }
}

// Re-inserts value at index k of a heap of m elements (the element that sorts last on top).
template <class RandomIt, class T, class Compare>
void adjustHeap(RandomIt first, ptrdiff_t k, ptrdiff_t m, T value, Compare& comp)
{
    ptrdiff_t hole = k;
    while (2 * hole + 2 < m)
    {
        ptrdiff_t child = 2 * hole + 2;
        if (comp(first[child], first[child - 1]))
            --child;
        first[hole] = std::move(first[child]);
        hole = child;
    }
    if (2 * hole + 2 == m)
    {
        first[hole] = std::move(first[2 * hole + 1]);
        hole = 2 * hole + 1;
    }
    ptrdiff_t parent = (hole - 1) / 2;
    while (hole > k && comp(first[parent], value))
    {
        first[hole] = std::move(first[parent]);
        hole = parent;
        parent = (hole - 1) / 2;
    }
    first[hole] = std::move(value);
}

template <class RandomIt, class Compare> void heapSort(RandomIt first, RandomIt last, Compare& comp)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    ptrdiff_t n = last - first;
    if (n < 2)
        return;
    for (ptrdiff_t parent = n / 2 - 1; parent >= 0; --parent)
    {
        T value(std::move(first[parent]));
        adjustHeap(first, parent, n, std::move(value), comp);
    }
    for (; n > 1; --n)
    {
        T value(std::move(first[n - 1]));
        first[n - 1] = std::move(first[0]);
        adjustHeap(first, ptrdiff_t(0), n - 1, std::move(value), comp);
    }
}

template <class RandomIt, class Compare> void unguardedLinearInsert(RandomIt last, Compare& comp)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    T value(std::move(*last));
    RandomIt next = last;
    --next;
    while (comp(value, *next))
    {
        *last = std::move(*next);
        last = next;
        --next;
    }
    *last = std::move(value);
}

template <class RandomIt, class Compare>
void insertionSort(RandomIt first, RandomIt last, Compare& comp)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    if (first == last)
        return;
    for (RandomIt i = first + 1; i != last; ++i)
    {
        if (comp(*i, *first))
        {
            T value(std::move(*i));
            std::move_backward(first, i, i + 1);
            *first = std::move(value);
        }
        else
            unguardedLinearInsert(i, comp);
    }
}

template <class RandomIt, class Compare>
void introsortLoop(RandomIt first, RandomIt last, ptrdiff_t budget, Compare& comp)
{
    using T = typename std::iterator_traits<RandomIt>::value_type;
    while (last - first > kSortInsertionThreshold)
    {
        if (budget == 0)
        {
            heapSort(first, last, comp);
            return;
        }
        const T pivot(median(*first, *(first + (last - first) / 2), *(last - 1), comp));
        RandomIt cut = unguardedPartition(first, last, pivot, comp);
        --budget;
        introsortLoop(cut, last, budget, comp);
        last = cut;
    }
}

inline ptrdiff_t floorLog2(size_t n)
{
    ptrdiff_t k = 0;
    while (n >>= 1)
        ++k;
    return k;
}

} // namespace detail

template <class RandomIt, class Compare> void sort(RandomIt first, RandomIt last, Compare comp)
{
    if (first == last)
        return;
    const ptrdiff_t n = last - first;
    detail::introsortLoop(first, last, 2 * detail::floorLog2(size_t(n)), comp);
    if (n > kSortInsertionThreshold)
    {
        detail::insertionSort(first, first + kSortInsertionThreshold, comp);
        for (RandomIt i = first + kSortInsertionThreshold; i != last; ++i)
            detail::unguardedLinearInsert(i, comp);
    }
    else
        detail::insertionSort(first, last, comp);
}

template <class RandomIt> void sort(RandomIt first, RandomIt last)
{
    qvstl::sort(first, last, std::less<>());
}

template <class RandomIt, class Compare> void heap_sort(RandomIt first, RandomIt last, Compare comp)
{
    detail::heapSort(first, last, comp);
}

template <class RandomIt, class Compare>
void insertion_sort(RandomIt first, RandomIt last, Compare comp)
{
    detail::insertionSort(first, last, comp);
}

// Sorted-vector lower bound: a binary search that halves a count.
template <class RandomIt, class Key, class Compare>
RandomIt sorted_lower_bound(RandomIt first, RandomIt last, const Key& key, Compare comp)
{
    ptrdiff_t count = last - first;
    while (count > 0)
    {
        const ptrdiff_t half = count / 2;
        RandomIt middle = first + half;
        if (comp(*middle, key))
        {
            first = middle + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}

// The equal range of a unique key in a sorted vector: one element or empty at the lower bound.
template <class RandomIt, class Key, class Compare>
std::pair<RandomIt, RandomIt> sorted_equal_range_unique(RandomIt first, RandomIt last,
                                                        const Key& key, Compare comp)
{
    RandomIt lower = sorted_lower_bound(first, last, key, comp);
    if (lower != last && !comp(key, *lower))
        return {lower, lower + 1};
    return {lower, lower};
}

} // namespace qvstl
