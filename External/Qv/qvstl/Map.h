// Ordered maps on red-black trees: map (unique keys), multimap (equal keys allowed), and their
// fixed-capacity forms whose nodes come from a pool inside the container object, then (when
// overflow is enabled) from the overflow allocator.
//
// Map.h, Set.h: map, multimap, set, multiset, fixed_map, fixed_multimap, fixed_set, fixed_multiset
// (node count, overflow on/off, overflow allocator).
#pragma once

#include "External/Qv/qvstl/FixedPool.h"
#include "External/Qv/qvstl/Tree.h"

#include <functional>
#include <tuple>
#include <utility>

namespace qvstl
{

template <class Key, class T, class Compare = std::less<Key>, class Allocator = DefaultAllocator>
class map : public RbTree<Key, std::pair<const Key, T>, Compare, Allocator, UseFirst, true>
{
    using Base = RbTree<Key, std::pair<const Key, T>, Compare, Allocator, UseFirst, true>;

public:
    using mapped_type = T;
    using typename Base::iterator;
    using typename Base::key_type;
    using typename Base::value_type;

    using Base::Base;
    map() = default;
    map(std::initializer_list<value_type> values) { Base::insert(values); }

    T& operator[](const Key& key)
    {
        return tryEmplace(key,
                          [&](void* p) {
                              ::new (p) value_type(std::piecewise_construct,
                                                   std::forward_as_tuple(key), std::tuple<>());
                          })
            .first->second;
    }
    T& operator[](Key&& key)
    {
        return tryEmplace(key,
                          [&](void* p)
                          {
                              ::new (p)
                                  value_type(std::piecewise_construct,
                                             std::forward_as_tuple(std::move(key)), std::tuple<>());
                          })
            .first->second;
    }
    template <class... Args> std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args)
    {
        return tryEmplace(key,
                          [&](void* p)
                          {
                              ::new (p)
                                  value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                             std::forward_as_tuple(std::forward<Args>(args)...));
                          });
    }
    template <class M> std::pair<iterator, bool> insert_or_assign(const Key& key, M&& value)
    {
        auto result = try_emplace(key, std::forward<M>(value));
        if (!result.second)
            result.first->second = std::forward<M>(value);
        return result;
    }

private:
    // Builds the value only when the key is new.
    template <class Build> std::pair<iterator, bool> tryEmplace(const Key& key, Build&& build)
    {
        return Base::insertUnique(key, build);
    }
};

template <class Key, class T, class Compare = std::less<Key>, class Allocator = DefaultAllocator>
class multimap : public RbTree<Key, std::pair<const Key, T>, Compare, Allocator, UseFirst, false>
{
    using Base = RbTree<Key, std::pair<const Key, T>, Compare, Allocator, UseFirst, false>;

public:
    using mapped_type = T;
    using Base::Base;
    using typename Base::value_type;
    multimap() = default;
    multimap(std::initializer_list<value_type> values) { Base::insert(values); }
};

// The node allocator of a fixed tree of Value elements.
template <class Value, size_t NodeCount, bool EnableOverflow, class OverflowAllocator>
using FixedTreeNodeAllocator =
    FixedNodeAllocator<sizeof(RbTreeNode<Value>), NodeCount, alignof(RbTreeNode<Value>),
                       EnableOverflow, OverflowAllocator>;

// Shared body of the fixed-capacity trees: copies and moves go element by element, since the
// nodes live inside the object.
template <class Base> class FixedTree : public Base
{
public:
    FixedTree() = default;
    explicit FixedTree(const typename Base::key_compare& compare) : Base(compare) {}
    FixedTree(const FixedTree& other) : Base(other.key_comp())
    {
        Base::insert(other.begin(), other.end());
    }
    FixedTree(FixedTree&& other) : Base(other.key_comp())
    {
        for (auto it = other.begin(); it != other.end(); ++it)
            Base::insert(Base::end(), std::move(const_cast<typename Base::value_type&>(*it)));
        other.clear();
    }
    FixedTree(std::initializer_list<typename Base::value_type> values) { Base::insert(values); }
    FixedTree& operator=(const FixedTree& other)
    {
        if (this != &other)
        {
            Base::clear();
            Base::insert(other.begin(), other.end());
        }
        return *this;
    }
    FixedTree& operator=(FixedTree&& other) { return *this = static_cast<const FixedTree&>(other); }
    void swap(FixedTree& other)
    {
        FixedTree tmp(*this);
        *this = other;
        other = tmp;
    }

    static constexpr size_t kMaxSize = Base::allocator_type::kNodeCount;
    size_t max_size() const { return kMaxSize; }
    // True once the inline pool is used up (further nodes come from overflow, if enabled).
    bool full() const { return !Base::get_allocator().canAllocate(); }
};

template <class Key, class T, size_t NodeCount, bool EnableOverflow = true,
          class Compare = std::less<Key>, class OverflowAllocator = DefaultAllocator>
using fixed_map = FixedTree<map<
    Key, T, Compare,
    FixedTreeNodeAllocator<std::pair<const Key, T>, NodeCount, EnableOverflow, OverflowAllocator>>>;

template <class Key, class T, size_t NodeCount, bool EnableOverflow = true,
          class Compare = std::less<Key>, class OverflowAllocator = DefaultAllocator>
using fixed_multimap = FixedTree<multimap<
    Key, T, Compare,
    FixedTreeNodeAllocator<std::pair<const Key, T>, NodeCount, EnableOverflow, OverflowAllocator>>>;

} // namespace qvstl
