// Block functions through which the stack arena, the fixed-size pool and the detached-header
// allocator obtain their memory from their owner. An allocate function may obtain more than it
// was asked for and says so through sizeObtained (which may be null). Two ready-made pairs:
// the library heap (the default when an owner gives none) and any ICoreAllocator passed as the
// context.
//
// StackArena (StackArena.h) and FixedSizePool (FixedPool.h) take blocks through BlockFunctions.h
// (allocate with the size obtained, release with the size): the library heap by default
// (LibraryHeap(), a GeneralAllocator over virtual memory, created on first use and never
// destroyed), or any ICoreAllocator through CoreAllocatorAllocate / CoreAllocatorRelease. Blocks a
// caller hands in (an arena's first block, a pool's AddBlock memory) are never released by them.
// 64-bit forms: block headers are 16 bytes; a pool element holds at least a pointer (size 3 becomes
// 8).
#pragma once

#include <cstddef>

namespace Qv
{
namespace Allocator
{

class GeneralAllocator;

using BlockAllocateFunction = void* (*)(size_t size, size_t* sizeObtained, void* context);
using BlockReleaseFunction = void (*)(void* block, size_t size, void* context);

// The allocator library's own general heap over virtual memory: created on first use, locked,
// never destroyed. It serves the defaults of the arena, the pool and the detached-header
// allocator; the engine supplies its own heaps through the block functions.
GeneralAllocator& LibraryHeap();
void* LibraryHeapAllocate(size_t size, size_t* sizeObtained, void* context);
void LibraryHeapRelease(void* block, size_t size, void* context);

// The context is an ICoreAllocator*; blocks are 8-byte aligned and named "Qv::Allocator".
void* CoreAllocatorAllocate(size_t size, size_t* sizeObtained, void* context);
void CoreAllocatorRelease(void* block, size_t size, void* context);

} // namespace Allocator
} // namespace Qv
