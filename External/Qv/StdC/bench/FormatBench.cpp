// FormatEngine against glibc's snprintf on integers, doubles and a mixed format, formatting into
// a bounded stack buffer. Run by hand (the `bench` preset).
#include "External/Qv/StdC/Format.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qv::Support;

namespace
{

void OursIntegers(benchmark::State& state)
{
    char buf[128];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            FormatToBuffer(buf, sizeof buf, "%d %u %x %08d", i, 4000000000u + i, i * 7, -i));
        ++i;
    }
}
void LibcIntegers(benchmark::State& state)
{
    char buf[128];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof buf, "%d %u %x %08d", i, 4000000000u + i, i * 7, -i));
        ++i;
    }
}

void OursDoubles(benchmark::State& state)
{
    char buf[128];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            FormatToBuffer(buf, sizeof buf, "%f %.3e %g", v, v * 1e5, v * 1e-3));
        v += 1.25;
    }
}
void LibcDoubles(benchmark::State& state)
{
    char buf[128];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            std::snprintf(buf, sizeof buf, "%f %.3e %g", v, v * 1e5, v * 1e-3));
        v += 1.25;
    }
}

constexpr const char* kMixed = "[%s] frame %6d: %-12s %8.3f ms (%3d%%) %#x";
void OursMixed(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FormatToBuffer(buf, sizeof buf, kMixed, "render", i, "shadows",
                                                1.0 + i * 0.001, i % 100, i));
        ++i;
    }
}
void LibcMixed(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, kMixed, "render", i, "shadows",
                                               1.0 + i * 0.001, i % 100, i));
        ++i;
    }
}

} // namespace

BENCHMARK(OursIntegers);
BENCHMARK(LibcIntegers);
BENCHMARK(OursDoubles);
BENCHMARK(LibcDoubles);
BENCHMARK(OursMixed);
BENCHMARK(LibcMixed);
BENCHMARK_MAIN();
