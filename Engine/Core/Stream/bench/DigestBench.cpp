// One-call digests of small and larger inputs: md5OfBytes and sha1OfBytes against OpenSSL's own
// one-call MD5() and SHA1() in the same run. Run by hand with the bench preset.
#define OPENSSL_SUPPRESS_DEPRECATED // MD5() and SHA1() are the peers, deprecated or not
#include "Engine/Core/Stream/Digest.h"

#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

namespace
{

std::vector<uint8_t> Data(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t s = 777;
    for (auto& b : v)
    {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return v;
}

void BM_Md5OfBytes(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    uint8_t digest[km::kMd5Size];
    for (auto _ : state)
        benchmark::DoNotOptimize(km::md5OfBytes(digest, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpensslMd5(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    uint8_t digest[MD5_DIGEST_LENGTH];
    for (auto _ : state)
        benchmark::DoNotOptimize(MD5(data.data(), data.size(), digest));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Sha1OfBytes(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    uint8_t digest[km::kSha1Size];
    for (auto _ : state)
        benchmark::DoNotOptimize(km::sha1OfBytes(digest, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_OpensslSha1(benchmark::State& state)
{
    const auto data = Data(size_t(state.range(0)));
    uint8_t digest[SHA_DIGEST_LENGTH];
    for (auto _ : state)
        benchmark::DoNotOptimize(SHA1(data.data(), data.size(), digest));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Md5OfBytes)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslMd5)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_Sha1OfBytes)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_OpensslSha1)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK_MAIN();
