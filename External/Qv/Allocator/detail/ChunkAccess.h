// ChunkAccess: reading GeneralAllocator's chunk layout, shared by the allocator, its debug variant
// and its inspection. A chunk's size is its sizeFlags without the flag bits; a chunk is in use
// exactly when the following chunk carries the previous-in-use bit; every core ends in a fence of
// kFenceSize bytes. These helpers follow no pointer they were not given: callers that cannot trust
// the heap check an address before handing it in.
#pragma once

#include "External/Qv/Allocator/GeneralAllocator.h"

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
namespace detail
{

using Chunk = GeneralAllocator::Chunk;
using CoreBlock = GeneralAllocator::CoreBlock;
using MappedTrailer = GeneralAllocator::MappedTrailer;

constexpr uint32_t kPrevInUse = GeneralAllocator::kPrevInUse;
constexpr uint32_t kIsMapped = GeneralAllocator::kIsMapped;
constexpr uint32_t kIsInternal = GeneralAllocator::kIsInternal;
constexpr uint32_t kSizeMask = GeneralAllocator::kSizeMask;
constexpr size_t kMinChunk = GeneralAllocator::kMinChunkSize;
constexpr size_t kFence = GeneralAllocator::kFenceSize;
constexpr size_t kTrailer = GeneralAllocator::kMappedTrailerSize;

inline size_t SizeOf(const Chunk* c)
{
    return c->sizeFlags & kSizeMask;
}
inline Chunk* At(const void* p, ptrdiff_t offset)
{
    return reinterpret_cast<Chunk*>(const_cast<char*>(static_cast<const char*>(p)) + offset);
}
inline Chunk* NextOf(const Chunk* c)
{
    return At(c, static_cast<ptrdiff_t>(SizeOf(c)));
}
inline bool IsInUse(const Chunk* c)
{
    return (NextOf(c)->sizeFlags & kPrevInUse) != 0;
}
inline Chunk* FromMem(const void* p)
{
    return At(p, -static_cast<ptrdiff_t>(GeneralAllocator::kChunkHeaderSize));
}
// The bytes a caller may use: a mapped chunk keeps 8 bytes of its own, a heap chunk 4.
inline size_t Usable(const Chunk* c)
{
    return SizeOf(c) - ((c->sizeFlags & kIsMapped) ? 8 : 4);
}
inline Chunk* FenceOf(const CoreBlock* core)
{
    return At(core, static_cast<ptrdiff_t>(core->committedSize - kFence));
}
inline uintptr_t Addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace detail
} // namespace Allocator
} // namespace Qv
