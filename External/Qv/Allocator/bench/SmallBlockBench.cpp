// The small-object allocation path: the thread-cached small-block allocator beside the C
// library's malloc, tcmalloc, mimalloc and jemalloc in the same run (workloads and peers in
// SmallObjectWorkloads.h). Run by hand (bench preset); the module README keeps the figures.
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"
#include "External/Qv/Allocator/bench/SmallObjectWorkloads.h"

namespace
{

using Qv::Allocator::ThreadCachedSmallBlockAllocator;

constexpr uint32_t kRangeBytes = 64u << 20;

ThreadCachedSmallBlockAllocator g_heap;

struct SmallBlock
{
    static bool Ready() { return true; }
    static void* Alloc(size_t size)
    {
        uint32_t classSize;
        return g_heap.Allocate(size, 4, &classSize);
    }
    static void Free(void* block) { g_heap.Release(block); }
    // Caches of a previous run's exited threads go back before a run starts.
    static void Reset() { g_heap.Trim(); }
};

} // namespace

int main(int argc, char** argv)
{
    void* range = Platform::vmReserve(kRangeBytes);
    if (!range || !g_heap.Init(range, kRangeBytes))
    {
        Platform::debugOutput("SmallBlockBench: cannot set up the small-block heap\n");
        return 1;
    }
    const int result = smallobjectbench::RunBenchmarks(
        argc, argv, [] { smallobjectbench::RegisterWorkloads<SmallBlock>("SmallBlock"); });
    g_heap.Shutdown();
    Platform::vmRelease(range);
    return result;
}
