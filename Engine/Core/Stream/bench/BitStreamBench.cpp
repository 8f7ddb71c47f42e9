// Bit-stream write and read throughput (run by hand): mixed widths as network messages use
// them, whole 32-bit words, and a codec mix (positions, quaternions, unit floats). The peer to
// beat is a plain 64-bit accumulator writing and reading the same MSB-first bits without bounds
// tests or overflow flags; a bit-by-bit byte packer runs beside them for scale.
#include "Engine/Core/Stream/BitCodecs.h"
#include "Engine/Core/Stream/BitStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

constexpr size_t kBytes = 1 << 16;

struct Workload
{
    std::vector<uint32_t> values;
    std::vector<uint32_t> widths;
    uint64_t totalBits = 0;

    explicit Workload(bool fullWords)
    {
        std::mt19937 random(1);
        while (totalBits + 32 <= kBytes * 8)
        {
            const uint32_t n = fullWords ? 32 : 1 + random() % 32;
            values.push_back(uint32_t(random()) & (n == 32 ? ~0u : (1u << n) - 1));
            widths.push_back(n);
            totalBits += n;
        }
    }
};

// The peer: one bit at a time into bytes, the simplest correct packer.
struct NaiveBitWriter
{
    uint8_t* bytes;
    uint64_t position = 0;
    void write(uint32_t value, uint32_t n)
    {
        for (int i = int(n) - 1; i >= 0; --i, ++position)
        {
            const uint8_t mask = uint8_t(0x80u >> (position & 7));
            if ((value >> i) & 1)
                bytes[position >> 3] |= mask;
            else
                bytes[position >> 3] &= uint8_t(~mask);
        }
    }
};

// The peer: a 64-bit accumulator that stores a big-endian 32-bit word whenever one is complete,
// and reads by refilling 32 bits at a time. No capacity test, no flags, no partial words.
struct AccumulatorWriter
{
    uint8_t* out;
    uint64_t acc = 0;
    uint32_t bits = 0;
    void write(uint32_t value, uint32_t n)
    {
        acc = acc << n | (value & (n == 32 ? ~0u : (1u << n) - 1));
        bits += n;
        if (bits >= 32)
        {
            bits -= 32;
            const uint32_t word = __builtin_bswap32(uint32_t(acc >> bits));
            std::memcpy(out, &word, 4);
            out += 4;
        }
    }
    void flush()
    {
        if (bits)
        {
            const uint32_t word = __builtin_bswap32(uint32_t(acc << (32 - bits)));
            std::memcpy(out, &word, 4);
        }
    }
};

struct AccumulatorReader
{
    const uint8_t* in;
    uint64_t acc = 0;
    uint32_t avail = 0;
    uint32_t read(uint32_t n)
    {
        if (avail < n)
        {
            uint32_t word;
            std::memcpy(&word, in, 4);
            in += 4;
            acc = acc << 32 | __builtin_bswap32(word);
            avail += 32;
        }
        avail -= n;
        return uint32_t(acc >> avail) & (n == 32 ? ~0u : (1u << n) - 1);
    }
};

void BM_AccumulatorWriteMixedWidths(benchmark::State& state)
{
    const Workload work(false);
    std::vector<uint8_t> memory(kBytes + 8);
    for (auto _ : state)
    {
        AccumulatorWriter w{memory.data()};
        for (size_t i = 0; i < work.values.size(); ++i)
            w.write(work.values[i], work.widths[i]);
        w.flush();
        benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

// The same accumulators with their state in an object the loop reaches through a pointer it cannot
// see through, as every stream object is reached in the engine: the compiler keeps the state in
// memory across calls, as it must for the bit stream.
void BM_AccumulatorInObjectWriteMixedWidths(benchmark::State& state)
{
    const Workload work(false);
    std::vector<uint8_t> memory(kBytes + 8);
    for (auto _ : state)
    {
        AccumulatorWriter object{memory.data()};
        AccumulatorWriter* w = &object;
        benchmark::DoNotOptimize(w);
        for (size_t i = 0; i < work.values.size(); ++i)
            w->write(work.values[i], work.widths[i]);
        w->flush();
        benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void BM_AccumulatorInObjectReadMixedWidths(benchmark::State& state)
{
    const Workload work(false);
    std::vector<uint8_t> memory(kBytes + 8);
    AccumulatorWriter writer{memory.data()};
    for (size_t i = 0; i < work.values.size(); ++i)
        writer.write(work.values[i], work.widths[i]);
    writer.flush();
    for (auto _ : state)
    {
        AccumulatorReader object{memory.data()};
        AccumulatorReader* r = &object;
        benchmark::DoNotOptimize(r);
        uint32_t sum = 0;
        for (size_t i = 0; i < work.widths.size(); ++i)
            sum += r->read(work.widths[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void BM_AccumulatorReadMixedWidths(benchmark::State& state)
{
    const Workload work(false);
    std::vector<uint8_t> memory(kBytes + 8);
    AccumulatorWriter w{memory.data()};
    for (size_t i = 0; i < work.values.size(); ++i)
        w.write(work.values[i], work.widths[i]);
    w.flush();
    for (auto _ : state)
    {
        AccumulatorReader r{memory.data()};
        uint32_t sum = 0;
        for (size_t i = 0; i < work.widths.size(); ++i)
            sum += r.read(work.widths[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void writeBits(benchmark::State& state, bool fullWords)
{
    const Workload work(fullWords);
    std::vector<uint8_t> memory(kBytes);
    km::BitStream stream;
    for (auto _ : state)
    {
        stream.attachForWriting(memory.data(), kBytes);
        km::BitStreamWriter& w = stream.writer();
        for (size_t i = 0; i < work.values.size(); ++i)
            w.writeBits(work.values[i], work.widths[i]);
        w.flush();
        benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void readBits(benchmark::State& state, bool fullWords)
{
    const Workload work(fullWords);
    std::vector<uint8_t> memory(kBytes);
    km::BitStream stream;
    stream.attachForWriting(memory.data(), kBytes);
    for (size_t i = 0; i < work.values.size(); ++i)
        stream.writer().writeBits(work.values[i], work.widths[i]);
    stream.writer().flush();
    for (auto _ : state)
    {
        stream.attachForReading(memory.data(), uint32_t(work.totalBits));
        km::BitStreamReader& r = stream.reader();
        uint32_t sum = 0;
        for (size_t i = 0; i < work.widths.size(); ++i)
            sum += r.readBits(work.widths[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void BM_WriteMixedWidths(benchmark::State& state)
{
    writeBits(state, false);
}
void BM_WriteWords(benchmark::State& state)
{
    writeBits(state, true);
}
void BM_ReadMixedWidths(benchmark::State& state)
{
    readBits(state, false);
}
void BM_ReadWords(benchmark::State& state)
{
    readBits(state, true);
}

void BM_NaiveWriteMixedWidths(benchmark::State& state)
{
    const Workload work(false);
    std::vector<uint8_t> memory(kBytes);
    for (auto _ : state)
    {
        NaiveBitWriter w{memory.data()};
        for (size_t i = 0; i < work.values.size(); ++i)
            w.write(work.values[i], work.widths[i]);
        benchmark::DoNotOptimize(memory.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(work.totalBits / 8));
}

void BM_CodecMixRoundTrip(benchmark::State& state)
{
    std::vector<uint8_t> memory(kBytes);
    km::BitStream stream;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> u(-1000.0f, 1000.0f);
    std::vector<km::Vec3> positions(256);
    for (auto& p : positions)
        p = km::Vec3{u(random), u(random), u(random), 0.0f};
    const km::Quat q{0.1f, 0.2f, 0.3f, 0.927f};
    for (auto _ : state)
    {
        stream.attachForWriting(memory.data(), kBytes);
        km::BitStreamWriter& w = stream.writer();
        for (const km::Vec3& p : positions)
        {
            w.writePosition(p, 4);
            w.writeQuatAdaptive(q, 12);
            w.writeUnitFloat(0.25f, 10);
        }
        w.flush();
        stream.attachForReading(memory.data(), stream.writeBuffer().position());
        km::BitStreamReader& r = stream.reader();
        float sum = 0.0f;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            sum += r.readPosition(4).x;
            sum += r.readQuatAdaptive(12).w;
            sum += r.readUnitFloat(10);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(positions.size()));
}

} // namespace

BENCHMARK(BM_WriteMixedWidths);
BENCHMARK(BM_AccumulatorWriteMixedWidths);
BENCHMARK(BM_AccumulatorInObjectWriteMixedWidths);
BENCHMARK(BM_WriteWords);
BENCHMARK(BM_NaiveWriteMixedWidths);
BENCHMARK(BM_ReadMixedWidths);
BENCHMARK(BM_AccumulatorReadMixedWidths);
BENCHMARK(BM_AccumulatorInObjectReadMixedWidths);
BENCHMARK(BM_ReadWords);
BENCHMARK(BM_CodecMixRoundTrip);

BENCHMARK_MAIN();
