// The engine's global operator new/delete for small objects (the small-block heap in front of the
// general heap, as every program allocates) beside the C library's malloc, tcmalloc, mimalloc and
// jemalloc in the same run, on the shared small-object workloads. Run by hand (bench preset); the
// module README keeps the figures.
#include "Engine/Core/Memory/EngineHeap.h"
#include "External/Qv/Allocator/ThreadCachedSmallBlockAllocator.h"
#include "External/Qv/Allocator/bench/SmallObjectWorkloads.h"

#include <new>

namespace
{

struct EngineNew
{
    static bool Ready() { return true; }
    static void* Alloc(size_t size) { return ::operator new(size); }
    static void Free(void* block) { ::operator delete(block); }
    // Caches of a previous run's exited threads go back before a run starts.
    static void Reset()
    {
        if (km::g_smallBlockHeap)
            km::g_smallBlockHeap->Trim();
    }
};

} // namespace

int main(int argc, char** argv)
{
    return smallobjectbench::RunBenchmarks(
        argc, argv, [] { smallobjectbench::RegisterWorkloads<EngineNew>("EngineNew"); });
}
