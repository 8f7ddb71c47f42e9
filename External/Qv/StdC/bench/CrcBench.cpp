// CRC-32 throughput: the support library's Crc32 (carry-less folding) against zlib's crc32 on the
// same buffers, from small records to a megabyte; Crc32Msb and Crc64 (one table, one byte per
// step) for scale. Run by hand with the bench preset.
#include "External/Qv/StdC/Hash.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace
{

std::vector<uint8_t> Data(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v)
    {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return v;
}

void BM_Crc32(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Qv::Support::Crc32(data.data(), data.size(), 0xFFFFFFFFu, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc32Msb(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Qv::Support::Crc32Msb(data.data(), data.size(), 0xFFFFFFFFu, true));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Crc64(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Qv::Support::Crc64(data.data(), data.size(), 0, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Crc32)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(16)->Arg(256)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc32Msb)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
