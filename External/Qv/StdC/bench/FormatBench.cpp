// FormatEngine against {fmt} (the peer to beat) and glibc's snprintf on integers, doubles and a
// mixed format, formatting into a bounded stack buffer. Each {fmt} case writes the same text as
// the printf format beside it, through fmt::format_to_n with a compile-time format string. Run by
// hand (the `bench` preset).
#include "External/Qv/StdC/Format.h"

#include <benchmark/benchmark.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <cstdio>

using namespace Qv::Support;

namespace
{

// ---- "%d": one integer ----------------------------------------------------------------------

void OursInt(benchmark::State& state)
{
    char buf[64];
    int i = -123456;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FormatToBuffer(buf, sizeof buf, "%d", i));
        i += 7919;
    }
}
void FmtInt(benchmark::State& state)
{
    char buf[64];
    int i = -123456;
    for (auto _ : state)
    {
        auto r = fmt::format_to_n(buf, sizeof buf - 1, FMT_COMPILE("{}"), i);
        *r.out = 0;
        benchmark::DoNotOptimize(buf);
        i += 7919;
    }
}
void LibcInt(benchmark::State& state)
{
    char buf[64];
    int i = -123456;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%d", i));
        i += 7919;
    }
}

// ---- "%.17g": one double, round-trip precision --------------------------------------------------

void OursDouble17g(benchmark::State& state)
{
    char buf[64];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FormatToBuffer(buf, sizeof buf, "%.17g", v));
        v = v * 1.000001 + 0.37;
    }
}
void FmtDouble17g(benchmark::State& state)
{
    char buf[64];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        auto r = fmt::format_to_n(buf, sizeof buf - 1, FMT_COMPILE("{:.17g}"), v);
        *r.out = 0;
        benchmark::DoNotOptimize(buf);
        v = v * 1.000001 + 0.37;
    }
}
void LibcDouble17g(benchmark::State& state)
{
    char buf[64];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", v));
        v = v * 1.000001 + 0.37;
    }
}

// ---- Integers and doubles of several conversions
// --------------------------------------------------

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
void FmtIntegers(benchmark::State& state)
{
    char buf[128];
    int i = 0;
    for (auto _ : state)
    {
        auto r = fmt::format_to_n(buf, sizeof buf - 1, FMT_COMPILE("{} {} {:x} {:08}"), i,
                                  4000000000u + i, unsigned(i * 7), -i);
        *r.out = 0;
        benchmark::DoNotOptimize(buf);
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
void FmtDoubles(benchmark::State& state)
{
    char buf[128];
    double v = 3.14159265358979;
    for (auto _ : state)
    {
        auto r = fmt::format_to_n(buf, sizeof buf - 1, FMT_COMPILE("{:f} {:.3e} {:g}"), v, v * 1e5,
                                  v * 1e-3);
        *r.out = 0;
        benchmark::DoNotOptimize(buf);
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

// ---- Mixed -----------------------------------------------------------------------------------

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
void FmtMixed(benchmark::State& state)
{
    char buf[256];
    int i = 0;
    for (auto _ : state)
    {
        auto r = fmt::format_to_n(buf, sizeof buf - 1,
                                  FMT_COMPILE("[{}] frame {:6}: {:<12} {:8.3f} ms ({:3}%) {:#x}"),
                                  "render", i, "shadows", 1.0 + i * 0.001, i % 100, unsigned(i));
        *r.out = 0;
        benchmark::DoNotOptimize(buf);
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

BENCHMARK(OursInt);
BENCHMARK(FmtInt);
BENCHMARK(LibcInt);
BENCHMARK(OursDouble17g);
BENCHMARK(FmtDouble17g);
BENCHMARK(LibcDouble17g);
BENCHMARK(OursIntegers);
BENCHMARK(FmtIntegers);
BENCHMARK(LibcIntegers);
BENCHMARK(OursDoubles);
BENCHMARK(FmtDoubles);
BENCHMARK(LibcDoubles);
BENCHMARK(OursMixed);
BENCHMARK(FmtMixed);
BENCHMARK(LibcMixed);
BENCHMARK_MAIN();
