// Packet-stream throughput over a large file beside plain sequential positioned reads of the same
// blocks (the stream's granularity) into one buffer.
#include "External/Qv/zwcore/Stream.h"
#include "External/Qv/zwcore/detail/SystemHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using namespace zw::core::filesystem;

constexpr size_t kFileSize = 64u << 20;
constexpr uint32_t kRingSize = 1u << 20;

const std::string& benchFile()
{
    static const std::string path = []
    {
        const std::string p = "/tmp/zw_bench_" + std::to_string(::getpid()) + ".bin";
        std::vector<char> block(1 << 20, 'z');
        const int fd = ::open(p.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        for (size_t written = 0; written < kFileSize; written += block.size())
            if (::write(fd, block.data(), block.size()) < 0)
                break;
        ::close(fd);
        return p;
    }();
    return path;
}

void BM_PacketStream(benchmark::State& state)
{
    static detail::SystemHeap heap;
    ManagerInitParams params;
    params.allocator = &heap;
    Manager::create(params);
    std::vector<uint8_t> ring(kRingSize);
    const std::string path = "C:" + benchFile();
    for (auto _ : state)
    {
        StreamReader* reader = Stream::create(2, ring.data(), kRingSize);
        Stream::queueFile(reader, path.c_str());
        uint64_t total = 0;
        while (total < kFileSize)
        {
            if (Packet* packet = Stream::getPacket(reader))
            {
                total += packet->size;
                Stream::releasePacket(reader, packet);
            }
        }
        Stream::destroy(reader);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    Manager::destroy();
}
BENCHMARK(BM_PacketStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SequentialPread(benchmark::State& state)
{
    const uint32_t block = Stream::defaultGranularity(kRingSize);
    std::vector<uint8_t> buffer(block);
    const int fd = ::open(benchFile().c_str(), O_RDONLY);
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (off_t at = 0; at < off_t(kFileSize); at += block)
        {
            const ssize_t got = ::pread(fd, buffer.data(), block, at);
            if (got <= 0)
                break;
            total += uint64_t(got);
        }
        benchmark::DoNotOptimize(total);
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_SequentialPread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ::unlink(benchFile().c_str());
    return 0;
}
