// Loader throughput over a synthetic 16 MB bundle of 64 KB compressed blocks: the whole load
// through the pipelines from a memory file system, the blocks inflated one by one as the loader
// does, beside a plain copy of the bytes and zlib inflating everything as one buffer.
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Stream/Stream.h"

#include "../tests/BundleWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace
{

using namespace km;

constexpr size_t kDataSize = 16u << 20;

std::vector<uint8_t> makeData()
{
    // Compressible but not trivial: runs of a few values with noise.
    std::vector<uint8_t> data(kDataSize);
    uint32_t state = 12345;
    for (size_t i = 0; i < data.size(); ++i)
    {
        state = state * 1103515245u + 12345u;
        data[i] = uint8_t((i / 64) % 7 + ((state >> 24) & 3));
    }
    return data;
}

const std::vector<uint8_t>& data()
{
    static const std::vector<uint8_t> s_data = makeData();
    return s_data;
}

class SinkTarget final : public CompartmentLoad
{
public:
    void takeExtraWords(const uint32_t*, uint32_t) override {}
    void announceBundle(const char*) override {}
    void acceptHeader(const BundleView&) override {}
    bool loadPartition(const char*, Stream& stream, const uint8_t*, bool) override
    {
        benchmark::DoNotOptimize(stream.remaining());
        return true;
    }
    void loadResource(ResourceProvider*, const char*, uint32_t, const uint8_t*, Stream&, uint32_t,
                      const uint8_t*) override
    {
    }
    void setChunkMetadata(const void*, uint32_t) override {}
    void startSync(uint32_t) override {}
    bool pollSync(uint32_t) override { return true; }
    void finishSync(uint32_t) override {}
    void bundleEnd() override {}
    void loadEnd() override {}
};

void BM_LoadWholeBufferBundle(benchmark::State& state)
{
    MemoryFileSystem bundles(&g_defaultAllocator);
    VirtualFileSystem vfs(&g_defaultAllocator);
    vfs.mount(&bundles, "/bundles");
    {
        const std::vector<uint8_t> file = test::writeBundle({{"p/big", data()}}, {}, {}, true);
        Stream* s = vfs.open(kBcfWriteFile, "/bundles/win32/bench");
        s->write(file.data(), file.size());
        delete s;
    }
    static SinkTarget target;
    ResourceManager manager(nullptr, "bench");
    ResourceLoader loader(
        &manager, &vfs, [](int32_t, void*) -> CompartmentLoad* { return &target; }, nullptr);
    const char* names[] = {"bench"};
    for (auto _ : state)
    {
        uint32_t handle = 0;
        manager.requestLoad(&handle, 3, names, 1, nullptr, 0, false);
        if (!manager.waitLoad(handle))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
    vfs.unmount("/bundles");
}
BENCHMARK(BM_LoadWholeBufferBundle)->Unit(benchmark::kMillisecond);

void BM_InflateBlocks(benchmark::State& state)
{
    const std::vector<uint8_t> blocks = test::compressBlocks(data());
    std::vector<uint8_t> out(kScatterWorkBufferSize);
    for (auto _ : state)
    {
        size_t at = 0;
        while (at < blocks.size())
        {
            const CompressedBlockHeader h = readCompressedBlockHeader(blocks.data() + at);
            at += 8;
            inflateBlock(blocks.data() + at, h.compressedSize, nullptr, 0, out.data(),
                         uint32_t(out.size()), h.uncompressedSize);
            at += h.compressedSize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_InflateBlocks)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state)
{
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state)
    {
        std::memcpy(out.data(), data().data(), kDataSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

void BM_ZlibOneBuffer(benchmark::State& state)
{
    uLongf packedSize = compressBound(kDataSize);
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, data().data(), kDataSize, 6);
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state)
    {
        uLongf outSize = kDataSize;
        uncompress(out.data(), &outSize, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
}
BENCHMARK(BM_ZlibOneBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
