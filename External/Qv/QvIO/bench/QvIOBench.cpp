// Buffered stream writes beside the standard library's file stream and stdio with a buffer of the
// same size, and the UTF-8 converters beside iconv.
#include "External/Qv/QvIO/FileStream.h"
#include "External/Qv/QvIO/StreamBuffer.h"
#include "External/Qv/QvIO/Text.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

std::string scratchPath(const char* name)
{
    return "/tmp/qvio_bench_" + std::to_string(::getpid()) + "_" + name;
}

constexpr int kRecords = 100000;
constexpr char kRecord[] = "12345,racing,0.125\n";

void BM_StreamBufferWrites(benchmark::State& state)
{
    const std::string path = scratchPath("buffer");
    for (auto _ : state)
    {
        Qv::IO::FileStream* file = new Qv::IO::FileStream(path.c_str());
        file->Open(Qv::IO::AccessWrite, Qv::IO::CreateAlways);
        Qv::IO::StreamBuffer buffer(0, 4096, file);
        for (int i = 0; i < kRecords; ++i)
            buffer.Write(kRecord, sizeof(kRecord) - 1);
        buffer.SetStream(nullptr);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * (sizeof(kRecord) - 1));
    ::unlink(path.c_str());
}
BENCHMARK(BM_StreamBufferWrites);

void BM_OfstreamWrites(benchmark::State& state)
{
    const std::string path = scratchPath("ofstream");
    std::vector<char> buffer(4096);
    for (auto _ : state)
    {
        std::ofstream out;
        out.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
        out.open(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kRecords; ++i)
            out.write(kRecord, sizeof(kRecord) - 1);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * (sizeof(kRecord) - 1));
    ::unlink(path.c_str());
}
BENCHMARK(BM_OfstreamWrites);

void BM_StdioWrites(benchmark::State& state)
{
    const std::string path = scratchPath("stdio");
    std::vector<char> buffer(4096);
    for (auto _ : state)
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
        for (int i = 0; i < kRecords; ++i)
            std::fwrite(kRecord, 1, sizeof(kRecord) - 1, out);
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * (sizeof(kRecord) - 1));
    ::unlink(path.c_str());
}
BENCHMARK(BM_StdioWrites);

std::string sampleUtf8()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Kelmor caf\xC3\xA9 \xE2\x82\xAC"
                "12 ";
    return text;
}

void BM_DecodeUnicode8(benchmark::State& state)
{
    const std::string text = sampleUtf8();
    std::vector<char16_t> out(text.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Qv::IO::DecodeUnicode8(out.data(), out.size(), text.data(), intptr_t(text.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_DecodeUnicode8);

void BM_IconvDecode(benchmark::State& state)
{
    const std::string text = sampleUtf8();
    std::vector<char16_t> out(text.size() + 1);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state)
    {
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* dst = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 2;
        iconv(cd, &in, &inLeft, &dst, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IconvDecode);

void BM_EncodeUnicode8(benchmark::State& state)
{
    const std::string text = sampleUtf8();
    std::vector<char16_t> wide(text.size() + 1);
    const size_t units = Qv::IO::DecodeUnicode8(wide.data(), wide.size(), text.data());
    std::vector<char> out(text.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Qv::IO::EncodeUnicode8(out.data(), out.size(), wide.data(), intptr_t(units)));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_EncodeUnicode8);

void BM_IconvEncode(benchmark::State& state)
{
    const std::string text = sampleUtf8();
    std::vector<char16_t> wide(text.size() + 1);
    const size_t units = Qv::IO::DecodeUnicode8(wide.data(), wide.size(), text.data());
    std::vector<char> out(text.size() + 1);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state)
    {
        char* in = reinterpret_cast<char*>(wide.data());
        size_t inLeft = units * 2;
        char* dst = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &dst, &outLeft);
        benchmark::DoNotOptimize(outLeft);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_IconvEncode);

} // namespace

BENCHMARK_MAIN();
