// Catalog load and lookup over a million records, beside the public peer: std::stable_sort of
// the records by digest with first-wins de-duplication, and std::lower_bound lookups.
//
// Build: cmake --preset bench && cmake --build build/bench --target
// km_core_filesystem_bench_CatalogBench; run by hand.
#include "Engine/Core/FileSystem/ContentCatalog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr uint32_t kRecords = 1000000;

struct Digest
{
    uint8_t bytes[20];
    bool operator<(const Digest& other) const { return std::memcmp(bytes, other.bytes, 20) < 0; }
    bool operator==(const Digest& other) const { return std::memcmp(bytes, other.bytes, 20) == 0; }
};

Digest digest(std::mt19937_64& random)
{
    Digest d;
    for (uint32_t i = 0; i < 20; i += 8)
    {
        const uint64_t word = random();
        std::memcpy(d.bytes + i, &word, i + 8 <= 20 ? 8 : 20 - i);
    }
    return d;
}

// A "cas.cat" of kRecords records (about 1% repeated digests), sorted or in random order.
const std::vector<uint8_t>& catalogFile(bool sorted)
{
    static std::vector<uint8_t> files[2];
    std::vector<uint8_t>& file = files[sorted ? 1 : 0];
    if (!file.empty())
        return file;
    std::mt19937_64 random(42);
    std::vector<Digest> digests(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i)
        digests[i] = (i % 100 == 99) ? digests[random() % i] : digest(random);
    if (sorted)
        std::stable_sort(digests.begin(), digests.end());
    file.assign(16 + size_t(kRecords) * 32, 0);
    for (uint32_t i = 0; i < kRecords; ++i)
    {
        uint8_t* record = file.data() + 16 + size_t(i) * 32;
        std::memcpy(record, digests[i].bytes, 20);
        std::memcpy(record + 20, &i, 4);
        record[28] = uint8_t(1 + i % 8);
    }
    return file;
}

struct PeerRecord
{
    Digest sha1;
    uint32_t offset;
    uint32_t size;
    uint32_t archive;
};

void peerLoad(const std::vector<uint8_t>& file, std::vector<PeerRecord>& out)
{
    const size_t count = (file.size() - 16) / 32;
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t* record = file.data() + 16 + i * 32;
        std::memcpy(out[i].sha1.bytes, record, 20);
        std::memcpy(&out[i].offset, record + 20, 4);
        std::memcpy(&out[i].size, record + 24, 4);
        out[i].archive = record[28];
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PeerRecord& a, const PeerRecord& b) { return a.sha1 < b.sha1; });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const PeerRecord& a, const PeerRecord& b)
                          { return a.sha1 == b.sha1; }),
              out.end());
}

std::vector<Digest> queries()
{
    const std::vector<uint8_t>& file = catalogFile(false);
    std::mt19937_64 random(7);
    std::vector<Digest> out(4096);
    for (Digest& q : out)
        std::memcpy(q.bytes, file.data() + 16 + (random() % kRecords) * 32, 20);
    return out;
}

void BM_CatalogLoad(benchmark::State& state)
{
    const std::vector<uint8_t>& file = catalogFile(state.range(0) != 0);
    for (auto _ : state)
    {
        km::Catalog catalog;
        catalog.load(file.data(), file.size());
        benchmark::DoNotOptimize(catalog.indexSize());
    }
}
BENCHMARK(BM_CatalogLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PeerLoad(benchmark::State& state)
{
    const std::vector<uint8_t>& file = catalogFile(state.range(0) != 0);
    for (auto _ : state)
    {
        std::vector<PeerRecord> records;
        peerLoad(file, records);
        benchmark::DoNotOptimize(records.size());
    }
}
BENCHMARK(BM_PeerLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CatalogLookup(benchmark::State& state)
{
    const std::vector<uint8_t>& file = catalogFile(false);
    km::Catalog catalog;
    catalog.load(file.data(), file.size());
    const std::vector<Digest> keys = queries();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(catalog.find(keys[i++ & 4095].bytes));
    }
}
BENCHMARK(BM_CatalogLookup);

void BM_PeerLookup(benchmark::State& state)
{
    std::vector<PeerRecord> records;
    peerLoad(catalogFile(false), records);
    const std::vector<Digest> keys = queries();
    size_t i = 0;
    for (auto _ : state)
    {
        const Digest& key = keys[i++ & 4095];
        auto it = std::lower_bound(records.begin(), records.end(), key,
                                   [](const PeerRecord& r, const Digest& k) { return r.sha1 < k; });
        benchmark::DoNotOptimize(it != records.end() && it->sha1 == key ? &*it : nullptr);
    }
}
BENCHMARK(BM_PeerLookup);

} // namespace

BENCHMARK_MAIN();
