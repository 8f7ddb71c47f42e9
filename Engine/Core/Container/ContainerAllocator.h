// The one-word allocator handle inside strings and containers. Null until first use; then it
// binds to the allocator that owns the memory the handle itself lives in, so a container
// embedded in an object allocates from that object's heap (and one on a thread's stack from
// the default engine heap).
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;

class ContainerAllocator
{
public:
    constexpr ContainerAllocator() = default;
    explicit constexpr ContainerAllocator(Allocator* allocator) : m_allocator(allocator) {}

    // n bytes with alignment 4 (flags are ignored); null on failure.
    void* allocate(size_t n, int flags = 0);
    void* allocateAligned(size_t n, size_t alignment, int flags = 0);
    // Releases through the bound allocator; n is not used; nothing for null.
    void deallocate(void* block, size_t n);

    // The bound allocator (null while unbound).
    Allocator* allocator() const { return m_allocator; }
    // Binds now if unbound, and answers the allocator.
    Allocator* bind();

    bool operator==(const ContainerAllocator& other) const = default;

private:
    Allocator* m_allocator = nullptr;
};

} // namespace km
