// Ordered sets on red-black trees: set (unique keys), multiset (equal keys allowed), and their
// fixed-capacity forms over an inline node pool.
#pragma once

#include "External/Qv/qvstl/Map.h"

namespace qvstl
{

template <class Key, class Compare = std::less<Key>, class Allocator = DefaultAllocator>
class set : public RbTree<Key, Key, Compare, Allocator, UseSelf, true>
{
    using Base = RbTree<Key, Key, Compare, Allocator, UseSelf, true>;

public:
    using Base::Base;
    set() = default;
    set(std::initializer_list<Key> values) { Base::insert(values); }
};

template <class Key, class Compare = std::less<Key>, class Allocator = DefaultAllocator>
class multiset : public RbTree<Key, Key, Compare, Allocator, UseSelf, false>
{
    using Base = RbTree<Key, Key, Compare, Allocator, UseSelf, false>;

public:
    using Base::Base;
    multiset() = default;
    multiset(std::initializer_list<Key> values) { Base::insert(values); }
};

template <class Key, size_t NodeCount, bool EnableOverflow = true, class Compare = std::less<Key>,
          class OverflowAllocator = DefaultAllocator>
using fixed_set = FixedTree<
    set<Key, Compare, FixedTreeNodeAllocator<Key, NodeCount, EnableOverflow, OverflowAllocator>>>;

template <class Key, size_t NodeCount, bool EnableOverflow = true, class Compare = std::less<Key>,
          class OverflowAllocator = DefaultAllocator>
using fixed_multiset =
    FixedTree<multiset<Key, Compare,
                       FixedTreeNodeAllocator<Key, NodeCount, EnableOverflow, OverflowAllocator>>>;

} // namespace qvstl
