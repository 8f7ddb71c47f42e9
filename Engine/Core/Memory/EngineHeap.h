// The engine heaps: the default heap behind the global allocation operators, the named heap
// allocators ("Server", "Settings", "Level", "Reflection"), the reserved region pool for
// small-block fronts, and memory start-up.
//
// The default heap is the process small-block heap (a thread-cached small-block allocator for
// requests of up to 256 bytes) in front of the process general heap. The heaps come up on the
// first allocation whatever the static-initialisation order, and are never torn down: static
// destructors may still release into them at exit.
//
// With KM_SYSTEM_HEAP (sanitizer and valgrind builds) every engine heap allocates from the C
// library's malloc so the tools see each block; the page table still answers for allocators
// that register pages themselves.
//
// Entry points: memory start-up (memoryStartup, run by the first static initialiser or the first
// allocation), engineAllocAligned and friends, generalHeapFree, g_defaultAllocator,
// g_smallBlockHeap, HeapAllocator and the named heaps g_serverAllocator, g_settingsAllocator,
// g_levelAllocator, g_reflectionAllocator, the reserved region pool. Heaps are never torn down.
#pragma once

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/HeapListener.h"
#include "External/Qv/Allocator/GeneralAllocator.h"

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Allocator
{
class SmallBlockAllocator;
class ThreadCachedSmallBlockAllocator;
} // namespace Allocator
} // namespace Qv

namespace km
{

#if defined(KM_SYSTEM_HEAP) && KM_SYSTEM_HEAP
constexpr bool kSystemHeap = true;
#else
constexpr bool kSystemHeap = false;
#endif

// ---- Memory start-up -----------------------------------------------------------------------

// Brings the heaps up once (later calls return at once). Runs from the first static
// initialiser or the first allocation, whichever comes first.
void memoryStartup();
bool memoryStarted();

// ---- Default heap entry points -----------------------------------------------------------

// Requests larger than this are refused (null) rather than cut to the heaps' 32-bit sizes.
constexpr size_t kMaxEngineAllocation = 0x7FF00000u;

// Sizes below 4 become 4; the small-block heap first (unless it is trimming), then the general
// heap with the alignment raised to at least 16. Null on failure.
void* engineAllocAligned(size_t size, size_t alignment);
// Sizes below 4 become 4; the small-block heap with alignment 4, else the general heap with 16.
void* engineAlloc(size_t size);
// As engineAlloc with alignment 16 on the small-block path.
void* engineAlloc16(size_t size);
// As engineAllocAligned without raising sizes below 4 (0 still asks for one byte).
void* engineAllocUnclamped(size_t size, size_t alignment);

// Releases a block of the default heap: the small-block heap first, then the general heap.
// Null does nothing.
void generalHeapFree(void* block);
// The same, answering the small-block class size, or 0 when the general heap took the block.
uint32_t generalHeapFreeWithResult(void* block);
// The same with a size that is not used.
void generalHeapFreeSized(void* block, size_t size);
// The same for callers that never pass null.
void generalHeapFreeNonNull(void* block);

// g_defaultAllocator's raw operations.
void* defaultHeapAlloc(uint32_t size, uint32_t alignment);
void defaultHeapFree(void* block, uint32_t size);

// ---- Small-block heap ------------------------------------------------------------------------

extern Qv::Allocator::ThreadCachedSmallBlockAllocator* g_smallBlockHeap;
// The object g_smallBlockHeap points to once memory has started (never without KM_SYSTEM_HEAP).
// Before that it serves nothing and owns nothing, so the global operators may try it first
// without loading the pointer.
extern Qv::Allocator::ThreadCachedSmallBlockAllocator g_smallBlockHeapObject;
bool smallBlockHeapTrimming();
uint64_t smallBlockHeapUsedBytes();

// A 16-byte record; the third word receives the small-block heap's bytes in use.
struct SmallBlockUsage
{
    uint32_t words[4];
};
void smallBlockUsage(SmallBlockUsage& record);
// Allocates one byte with operator new and releases it with operator delete.
void heapWarmUp();

// ---- Reserved regions ------------------------------------------------------------------------

constexpr uint32_t kHeapRegionCount = 4;
constexpr size_t kHeapRegionSize = 25165824; // 24 MB of address space each

void reserveHeapRegions();
// A reserved region, or null when all are taken.
void* takeReservedRegion();
// Gives a region back; dropped when every slot is full.
void returnReservedRegion(void* region);

// ---- Heap allocators -------------------------------------------------------------------------

// A heap with a private general allocator and, optionally, a small-block front over one
// reserved region. Both register their memory in the page table as owned by the heap, so a
// global release of one of its blocks comes back here.
class HeapAllocator : public Allocator, public HeapListener
{
public:
    // size 0 stands for 65,536; the general allocator's first core is (size - 128) bytes of
    // buffer, or of memory it obtains itself when buffer is null. The name is not stored.
    HeapAllocator(const char* name, bool withSmallBlock, void* buffer, uint32_t size);
    ~HeapAllocator() override;

    const char* getName() const override { return ""; }
    void* allocRaw(uint32_t size, uint32_t alignment) override;
    void freeRaw(void* block, uint32_t size) override;

    uint64_t usedBytes() override;
    uint64_t reservedBytes() override;
    void trim() override;

    Qv::Allocator::SmallBlockAllocator* smallBlock() const { return m_smallBlock; }
    void* region() const { return m_region; }
    Qv::Allocator::GeneralAllocator& general() { return m_general; }

    // The general path's size rule: sizes whose low 16 bits are 65,400 or more grow by 256.
    static uint32_t adjustGeneralSize(uint32_t size)
    {
        return (size & 0xFFFFu) >= 65400u ? size + 256u : size;
    }

private:
    static void onCoreChange(void* context, void* address, size_t size, int added);

    Qv::Allocator::SmallBlockAllocator* m_smallBlock = nullptr;
    void* m_region = nullptr;
    Qv::Allocator::GeneralAllocator m_general;
};

constexpr size_t kStaticHeapBufferSize = 786432;
constexpr uint32_t kServerHeapSize = 393216;
constexpr uint32_t kSettingsHeapSize = 327680;
constexpr uint32_t kLevelHeapSize = 33554432;

// The default heap object: allocRaw is defaultHeapAlloc, freeRaw is defaultHeapFree.
extern Allocator& g_defaultAllocator;
extern HeapAllocator& g_serverAllocator;
extern HeapAllocator& g_settingsAllocator;
extern HeapAllocator& g_levelAllocator;
extern HeapAllocator& g_reflectionAllocator;

} // namespace km
