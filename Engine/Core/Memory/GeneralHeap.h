// The process general heap: one GeneralAllocator behind the engine's Allocator interface, the
// heap behind the small-block front of the default engine heap. Its cores are registered in
// the page table as general-heap pages as they come and go. Created once at memory start-up
// and never shut down.
//
// Entry points: the process general heap (createGeneralHeap, generalHeapAllocAligned,
// generalHeapRelease, ...) and the "Virtual Address Space" / "Virtual Commit" listeners.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
class GeneralAllocator;
}
} // namespace Qv

namespace km
{

// Builds the heap once (later calls do nothing) and registers its heap listener.
void createGeneralHeap();

// Each takes the heap's lock. Sizes whose low 16 bits are 65,400 or more grow by 256; requests
// above 128 KB are placed high. Null on failure.
void* generalHeapAllocAligned(size_t size, size_t alignment);
void* generalHeapAllocZeroed(size_t size);
void generalHeapRelease(void* block);
// Usable bytes of a block, -1 when it is not an in-use block.
int64_t generalHeapUsableSize(const void* block);
// The allocator inside the heap; null before creation (and always with KM_SYSTEM_HEAP).
Qv::Allocator::GeneralAllocator* generalAllocatorInstance();

// Registers the two statistics listeners "Virtual Address Space" and "Virtual Commit".
void registerVirtualMemoryListeners();

} // namespace km
