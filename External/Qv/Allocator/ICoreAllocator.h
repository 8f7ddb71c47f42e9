// The maker's allocator interface: every allocation of the maker's libraries goes through one of
// these, with a name text for diagnostics. Implementations may ignore names, flags and the
// alignment offset; alignment 0 means the implementation's default.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{

class ICoreAllocator
{
public:
    enum Flags : uint32_t
    {
        MEM_TEMP = 0,
        MEM_PERM = 1,
    };

    virtual ~ICoreAllocator() = default;
    virtual void* Alloc(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                        uint32_t alignmentOffset = 0) = 0;
    virtual void* Alloc(size_t size, const char* name, uint32_t flags) = 0;
    virtual void Free(void* block, size_t size = 0) = 0;

    // Debug forms: the file and line are dropped.
    virtual void* AllocDebug(size_t size, const char* name, uint32_t flags, uint32_t alignment,
                             uint32_t alignmentOffset, const char* /*file*/, int /*line*/)
    {
        return Alloc(size, name, flags, alignment, alignmentOffset);
    }
    virtual void* AllocDebug(size_t size, const char* name, uint32_t flags, const char* /*file*/,
                             int /*line*/)
    {
        return Alloc(size, name, flags);
    }
};

} // namespace Allocator
} // namespace Qv
