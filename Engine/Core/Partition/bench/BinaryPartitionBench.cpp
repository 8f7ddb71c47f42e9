// Binary partition loading beside its floor: a generated file of about 10 MB (170,000 small
// objects with references, value types and 64-bit fields) read into objects in one chunk and in
// 64 KB chunks, against a memcpy of the same bytes.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/BinaryPartitionReader.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Partition/tests/BinaryPartitionFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

const std::vector<uint8_t>& sampleFile()
{
    static const std::vector<uint8_t> file = []
    {
        km::BinFileOptions options;
        options.extraNodes = 170000;
        return km::writeBinaryPartition(options);
    }();
    return file;
}

km::Database* benchDatabase()
{
    static km::DatabaseManager manager(nullptr, nullptr, nullptr, 1, true);
    static km::Database* database = []
    {
        km::TypeInfo::initializeAll();
        if (!km::BinTestNode::s_typeInfo.getDefaultInstance())
            km::ClassInfo::makeDefaultInstances(&km::BinTestNode::s_typeInfo);
        return manager.findOrCreateDatabase(&km::g_defaultAllocator, nullptr, false, 0);
    }();
    return database;
}

void loadFile(benchmark::State& state, size_t chunk)
{
    const std::vector<uint8_t>& file = sampleFile();
    km::Database* database = benchDatabase();
    if (chunk == 0)
        chunk = file.size();
    for (auto _ : state)
    {
        km::DatabasePartition* partition = database->createPartition("bench", nullptr, true, false);
        {
            km::BinaryPartitionReader reader(database, partition);
            for (size_t at = 0; at < file.size(); at += chunk)
                reader.feed(file.data() + at, uint32_t(std::min(chunk, file.size() - at)));
            if (!reader.finish())
                state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(partition->instances().size());
        state.PauseTiming();
        database->removePartition(partition);
        database->dropDeferredReferences();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_BinaryPartitionLoadOneChunk(benchmark::State& state)
{
    loadFile(state, 0);
}
BENCHMARK(BM_BinaryPartitionLoadOneChunk)->Unit(benchmark::kMillisecond);

void BM_BinaryPartitionLoad64KChunks(benchmark::State& state)
{
    loadFile(state, 65536);
}
BENCHMARK(BM_BinaryPartitionLoad64KChunks)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheFile(benchmark::State& state)
{
    const std::vector<uint8_t>& file = sampleFile();
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyOfTheFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
