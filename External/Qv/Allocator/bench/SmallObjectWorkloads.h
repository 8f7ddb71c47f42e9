// Small-object allocation workloads shared by the benchmark programs of the small-block heap and
// of the engine's global operators, and the public peers they run beside: the C library's malloc,
// tcmalloc, mimalloc and jemalloc. Workloads: an allocate/release pair; 256 allocations then 256
// releases on 1 and on 32 threads at once; two threads each releasing the blocks the other
// allocated; 16 producer/consumer pairs.
//
// The peers are loaded with dlopen(RTLD_LOCAL) and called through their own entry points
// (tc_malloc/tc_free, mi_malloc/mi_free, mallocx/dallocx), so none of them replaces the process
// malloc; a peer that cannot be loaded skips its benchmarks. Debian's jemalloc cannot be loaded
// late (its thread-local storage is static), so its benchmarks run in a second process of the
// program started with jemalloc preloaded, after the first process's own. Include once per
// program.
#pragma once

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace smallobjectbench
{

constexpr int kBatch = 256; // blocks live at once per thread

struct Malloc
{
    static bool Ready() { return true; }
    static void* Alloc(size_t size) { return malloc(size); }
    static void Free(void* block) { free(block); }
    static void Reset() {}
};

// A peer allocator's two entry points, found in its shared library.
struct PeerEntries
{
    void* (*alloc)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
};

inline PeerEntries g_tcmalloc;
inline PeerEntries g_mimalloc;
inline PeerEntries g_jemalloc;
inline void* (*g_mallocx)(size_t, int) = nullptr;
inline void (*g_dallocx)(void*, int) = nullptr;

inline void* JeAlloc(size_t size)
{
    return g_mallocx(size, 0);
}
inline void JeFree(void* block)
{
    g_dallocx(block, 0);
}

inline void* OpenPeer(const char* library)
{
    return dlopen(library, RTLD_NOW | RTLD_LOCAL);
}

inline void LoadPeers()
{
    if (void* tc = OpenPeer("libtcmalloc_minimal.so.4"))
    {
        g_tcmalloc.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(tc, "tc_malloc"));
        g_tcmalloc.release = reinterpret_cast<void (*)(void*)>(dlsym(tc, "tc_free"));
    }
    if (void* mi = OpenPeer("libmimalloc.so.2"))
    {
        g_mimalloc.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(mi, "mi_malloc"));
        g_mimalloc.release = reinterpret_cast<void (*)(void*)>(dlsym(mi, "mi_free"));
    }
    if (void* je = OpenPeer("libjemalloc.so.2"))
    {
        g_mallocx = reinterpret_cast<void* (*)(size_t, int)>(dlsym(je, "mallocx"));
        g_dallocx = reinterpret_cast<void (*)(void*, int)>(dlsym(je, "dallocx"));
        if (g_mallocx && g_dallocx)
            g_jemalloc = PeerEntries{&JeAlloc, &JeFree};
    }
}

template <PeerEntries& Entries> struct Peer
{
    static bool Ready() { return Entries.alloc && Entries.release; }
    static void* Alloc(size_t size) { return Entries.alloc(size); }
    static void Free(void* block) { Entries.release(block); }
    static void Reset() {}
};
using TcMalloc = Peer<g_tcmalloc>;
using MiMalloc = Peer<g_mimalloc>;
using JeMalloc = Peer<g_jemalloc>;

template <class Heap> bool Skip(benchmark::State& state)
{
    if (Heap::Ready())
        return false;
    state.SkipWithError("peer library not available");
    return true;
}

// One allocation released at once: the cache's best case.
template <class Heap> void AllocFreePair(benchmark::State& state)
{
    if (Skip<Heap>(state))
        return;
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state)
    {
        void* block = Heap::Alloc(size);
        benchmark::DoNotOptimize(block);
        Heap::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// kBatch allocations of mixed sizes, touched, then released newest first; run on 1 and 32
// threads at once.
template <class Heap> void AllocFreeBatch(benchmark::State& state)
{
    if (Skip<Heap>(state))
        return;
    if (state.thread_index() == 0)
        Heap::Reset();
    const size_t size = static_cast<size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = Heap::Alloc(size - (i & 7));
            *static_cast<char*>(blocks[i]) = 1;
        }
        for (int i = kBatch; i-- > 0;)
            Heap::Free(blocks[i]);
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Two threads: each allocates kBatch blocks, then releases the blocks its partner allocated.
inline void* g_exchange[2][kBatch];
inline std::barrier<> g_sync(2);

template <class Heap> void CrossThreadFree(benchmark::State& state)
{
    if (Skip<Heap>(state))
        return;
    const size_t size = static_cast<size_t>(state.range(0));
    const int me = state.thread_index();
    void** mine = g_exchange[me];
    void** theirs = g_exchange[1 - me];
    if (me == 0)
        Heap::Reset();
    g_sync.arrive_and_wait();
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            mine[i] = Heap::Alloc(size);
            *static_cast<char*>(mine[i]) = 1;
        }
        g_sync.arrive_and_wait();
        for (int i = 0; i < kBatch; ++i)
            Heap::Free(theirs[i]);
        g_sync.arrive_and_wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Producer/consumer pairs: even threads allocate kBatch blocks of 16 to 256 bytes into a segment
// of a single-producer single-consumer ring and publish it; the next thread takes the segment and
// releases its blocks. Requests that answer null are counted ("nulls") and passed on as null.
constexpr int kPairs = 16;
constexpr uint32_t kSegments = 16;

struct alignas(64) Ring
{
    void* blocks[kSegments][kBatch];
    alignas(64) std::atomic<uint32_t> published{0}; // segments filled (producer)
    alignas(64) std::atomic<uint32_t> drained{0};   // segments released (consumer)
};

inline Ring g_rings[kPairs];
inline std::atomic<uint64_t> g_nulls{0};

template <class Heap> void ProducerConsumer(benchmark::State& state)
{
    if (Skip<Heap>(state))
        return;
    const int me = state.thread_index();
    Ring& ring = g_rings[me / 2];
    const bool producer = (me & 1) == 0;
    if (me == 0)
    {
        Heap::Reset();
        g_nulls.store(0);
    }
    uint32_t seed = 0x9E3779B9u * uint32_t(me + 1);
    uint64_t nulls = 0;
    for (auto _ : state)
    {
        if (producer)
        {
            const uint32_t segment = ring.published.load(std::memory_order_relaxed);
            while (segment - ring.drained.load(std::memory_order_acquire) >= kSegments)
                ;
            void** blocks = ring.blocks[segment % kSegments];
            for (int i = 0; i < kBatch; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                void* block = Heap::Alloc(16 + (seed >> 8) % 241);
                if (block)
                    *static_cast<char*>(block) = 1;
                else
                    ++nulls;
                blocks[i] = block;
            }
            ring.published.store(segment + 1, std::memory_order_release);
        }
        else
        {
            const uint32_t segment = ring.drained.load(std::memory_order_relaxed);
            while (ring.published.load(std::memory_order_acquire) == segment)
                ;
            void** blocks = ring.blocks[segment % kSegments];
            for (int i = 0; i < kBatch; ++i)
                if (blocks[i])
                    Heap::Free(blocks[i]);
            ring.drained.store(segment + 1, std::memory_order_release);
        }
    }
    g_nulls.fetch_add(nulls);
    // Items are requests: counted once, on the producers.
    state.SetItemsProcessed(producer ? state.iterations() * kBatch : 0);
    state.counters["nulls"] = benchmark::Counter(double(nulls), benchmark::Counter::kDefaults);
}

// Registers the four workloads for one heap under "<Workload><name>".
template <class Heap> void RegisterWorkloads(const char* name)
{
    char title[96];
    snprintf(title, sizeof(title), "AllocFreePair<%s>", name);
    benchmark::RegisterBenchmark(title, AllocFreePair<Heap>)->Arg(16)->Arg(64)->Arg(200);
    snprintf(title, sizeof(title), "AllocFreeBatch<%s>", name);
    benchmark::RegisterBenchmark(title, AllocFreeBatch<Heap>)
        ->Arg(16)
        ->Arg(64)
        ->Arg(200)
        ->Threads(1)
        ->Threads(32)
        ->UseRealTime();
    snprintf(title, sizeof(title), "CrossThreadFree<%s>", name);
    benchmark::RegisterBenchmark(title, CrossThreadFree<Heap>)
        ->Arg(16)
        ->Arg(64)
        ->Arg(200)
        ->Threads(2)
        ->UseRealTime();
    snprintf(title, sizeof(title), "ProducerConsumer<%s>", name);
    benchmark::RegisterBenchmark(title, ProducerConsumer<Heap>)->Threads(2 * kPairs)->UseRealTime();
}

// Runs the jemalloc benchmarks in a child process that has jemalloc preloaded (its malloc then
// replaces the C library's there, which only the child's JeMalloc benchmarks see).
inline int RunJemallocChild(int argc, char** argv)
{
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
    {
        setenv("LD_PRELOAD", "libjemalloc.so.2", 1);
        setenv("KM_BENCH_JEMALLOC_CHILD", "1", 1);
        char* args[64];
        int n = 0;
        for (int i = 0; i < argc && n < 63; ++i)
            args[n++] = argv[i];
        args[n] = nullptr;
        execv("/proc/self/exe", args);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs the workloads of the program's own heap (registered by registerOwn) beside the peers, then
// jemalloc's in a child process when it could not be loaded here.
template <class RegisterOwn> int RunBenchmarks(int argc, char** argv, RegisterOwn registerOwn)
{
    LoadPeers();
    const bool jemallocChild = getenv("KM_BENCH_JEMALLOC_CHILD") != nullptr;
    const bool runJemallocChild = !jemallocChild && !JeMalloc::Ready();
    char* original[64];
    const int originalCount = argc < 63 ? argc : 63;
    for (int i = 0; i < originalCount; ++i)
        original[i] = argv[i];
    // The child registers jemalloc alone, so the same filter serves both processes.
    if (jemallocChild)
    {
        RegisterWorkloads<JeMalloc>("JeMalloc");
    }
    else
    {
        registerOwn();
        RegisterWorkloads<Malloc>("Malloc");
        RegisterWorkloads<TcMalloc>("TcMalloc");
        RegisterWorkloads<MiMalloc>("MiMalloc");
        if (!runJemallocChild)
            RegisterWorkloads<JeMalloc>("JeMalloc");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return runJemallocChild ? RunJemallocChild(originalCount, original) : 0;
}

} // namespace smallobjectbench
