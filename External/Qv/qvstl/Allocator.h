// The allocator concept of the container library and its default.
//
// Containers hold their allocator by value as one member and allocate only through that member,
// never through a copy: an allocator may bind itself to whatever owns its own address (the
// engine's km::ContainerAllocator does), so the handle must stay inside the container.
// An allocator answers allocate (bytes, flags), allocateAligned (bytes, alignment, flags) and
// deallocate (block, bytes); flags carry hints such as kAllocFlagBucketArray that a plain
// allocator ignores. A null answer is a fatal stop in the containers: they report no failures.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>

namespace qvstl
{

// Flag passed with the allocation of a hash table's bucket array; fixed-capacity tables answer
// it with their inline bucket buffer.
constexpr int kAllocFlagBucketArray = 0x00400000;

template <class A>
concept ContainerAllocatorType = requires(A a, size_t n, void* p, int flags)
{
    {
        a.allocate(n, flags)
        } -> std::convertible_to<void*>;
    {
        a.allocateAligned(n, n, flags)
        } -> std::convertible_to<void*>;
    a.deallocate(p, n);
};

// The global operator new and delete; stateless, so every instance equals every other.
class DefaultAllocator
{
public:
    void* allocate(size_t n, int = 0) { return ::operator new(n, std::nothrow); }
    void* allocateAligned(size_t n, size_t alignment, int = 0)
    {
        if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(n, std::nothrow);
        return ::operator new(n, std::align_val_t(alignment), std::nothrow);
    }
    // The aligned form is told apart by the address: blocks from the plain form are aligned to
    // the default, blocks from the aligned form were asked for more. The size is not needed.
    void deallocate(void* block, size_t) { ::operator delete(block); }
    void deallocateAligned(void* block, size_t alignment)
    {
        if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(block);
        else
            ::operator delete(block, std::align_val_t(alignment));
    }
    bool operator==(const DefaultAllocator&) const { return true; }
};

namespace detail
{

[[noreturn]] void outOfMemory(size_t bytes);
[[noreturn]] void capacityExceeded(const char* container);

// Alignments above 8 go through the aligned allocation, the rest through the plain one.
template <class A> void* allocateBytes(A& allocator, size_t bytes, size_t alignment, int flags = 0)
{
    void* block = alignment > 8 ? allocator.allocateAligned(bytes, alignment, flags)
                                : allocator.allocate(bytes, flags);
    if (!block)
        outOfMemory(bytes);
    return block;
}

// Releases a block obtained from allocateBytes with the same alignment.
template <class A> void freeBytes(A& allocator, void* block, size_t bytes, size_t alignment)
{
    if constexpr (requires { allocator.deallocateAligned(block, alignment); })
    {
        if (alignment > 8)
        {
            allocator.deallocateAligned(block, alignment);
            return;
        }
    }
    allocator.deallocate(block, bytes);
}

} // namespace detail
} // namespace qvstl
