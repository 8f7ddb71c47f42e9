// Hash maps and sets with unique keys, and their fixed-capacity forms.
//
// A fixed table of N nodes takes its bucket count from the largest table prime not above N + 1,
// keeps its bucket array in a buffer inside the object and its nodes in an inline pool (then the
// overflow allocator, if enabled); its maximum load factor is set to 10000 right after
// construction, so in practice it never rehashes and never allocates a bucket array.
//
// Entry points: hash_map, hash_set, fixed_hash_map, fixed_hash_set.
#pragma once

#include "External/Qv/qvstl/Hashtable.h"

namespace qvstl
{

template <class Key, class T, class Hash = hash<Key>, class Equal = std::equal_to<Key>,
          class Allocator = DefaultAllocator>
class hash_map : public Hashtable<Key, std::pair<const Key, T>, Hash, Equal, UseFirst, Allocator>
{
    using Base = Hashtable<Key, std::pair<const Key, T>, Hash, Equal, UseFirst, Allocator>;

public:
    using mapped_type = T;
    using typename Base::iterator;
    using typename Base::value_type;

    using Base::Base;
    hash_map() = default;
    hash_map(std::initializer_list<value_type> values) { Base::insert(values); }

    T& operator[](const Key& key)
    {
        return Base::insertUnique(key,
                                  [&](void* p) {
                                      ::new (p)
                                          value_type(std::piecewise_construct,
                                                     std::forward_as_tuple(key), std::tuple<>());
                                  })
            .first->second;
    }
    template <class... Args> std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args)
    {
        return Base::insertUnique(key,
                                  [&](void* p)
                                  {
                                      ::new (p) value_type(
                                          std::piecewise_construct, std::forward_as_tuple(key),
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
};

template <class Key, class Hash = hash<Key>, class Equal = std::equal_to<Key>,
          class Allocator = DefaultAllocator>
class hash_set : public Hashtable<Key, Key, Hash, Equal, UseSelf, Allocator>
{
    using Base = Hashtable<Key, Key, Hash, Equal, UseSelf, Allocator>;

public:
    using Base::Base;
    hash_set() = default;
    hash_set(std::initializer_list<Key> values) { Base::insert(values); }
};

// The bucket count of a fixed table of N nodes.
constexpr uint32_t fixedHashBucketCount(size_t nodeCount)
{
    return PrimeRehashPolicy::getPrevBucketCount(uint32_t(nodeCount + 1));
}

// Shared body of the fixed tables: constructed on the inline bucket buffer with the fixed policy;
// copies and moves go element by element.
template <class Base> class FixedHashtable : public Base
{
public:
    static constexpr uint32_t kBucketCount = uint32_t(Base::allocator_type::kBucketCount);
    static constexpr float kFixedMaxLoadFactor = 10000.0f;

    FixedHashtable() : Base(kBucketCount) { setFixedPolicy(); }
    FixedHashtable(const FixedHashtable& other) : Base(kBucketCount)
    {
        setFixedPolicy();
        Base::insert(other.begin(), other.end());
    }
    FixedHashtable(FixedHashtable&& other)
        : FixedHashtable(static_cast<const FixedHashtable&>(other))
    {
        other.clear();
    }
    FixedHashtable(std::initializer_list<typename Base::value_type> values) : Base(kBucketCount)
    {
        setFixedPolicy();
        Base::insert(values);
    }
    FixedHashtable& operator=(const FixedHashtable& other)
    {
        if (this != &other)
        {
            Base::clear();
            Base::insert(other.begin(), other.end());
        }
        return *this;
    }
    FixedHashtable& operator=(FixedHashtable&& other)
    {
        return *this = static_cast<const FixedHashtable&>(other);
    }
    void swap(FixedHashtable& other)
    {
        FixedHashtable tmp(*this);
        *this = other;
        other = tmp;
    }

    static constexpr size_t kMaxSize = Base::allocator_type::kNodeCount;
    size_t max_size() const { return kMaxSize; }
    bool full() const { return !Base::get_allocator().canAllocate(); }

private:
    void setFixedPolicy() { this->m_policy = PrimeRehashPolicy(kFixedMaxLoadFactor, 2.0f, 0); }
};

template <class Value, size_t NodeCount, bool EnableOverflow, class OverflowAllocator>
using FixedHashNodeAllocator =
    FixedNodeAllocator<sizeof(HashNode<Value>), NodeCount, alignof(HashNode<Value>), EnableOverflow,
                       OverflowAllocator, fixedHashBucketCount(NodeCount)>;

template <class Key, class T, size_t NodeCount, bool EnableOverflow = true, class Hash = hash<Key>,
          class Equal = std::equal_to<Key>, class OverflowAllocator = DefaultAllocator>
using fixed_hash_map = FixedHashtable<hash_map<
    Key, T, Hash, Equal,
    FixedHashNodeAllocator<std::pair<const Key, T>, NodeCount, EnableOverflow, OverflowAllocator>>>;

template <class Key, size_t NodeCount, bool EnableOverflow = true, class Hash = hash<Key>,
          class Equal = std::equal_to<Key>, class OverflowAllocator = DefaultAllocator>
using fixed_hash_set = FixedHashtable<hash_set<
    Key, Hash, Equal, FixedHashNodeAllocator<Key, NodeCount, EnableOverflow, OverflowAllocator>>>;

} // namespace qvstl
