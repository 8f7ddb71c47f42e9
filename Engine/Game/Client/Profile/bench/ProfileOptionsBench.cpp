// Option lookup by name beside std::unordered_map with a case-folding hash, and a full profile
// save (body write and checksum) beside zlib's crc32 over the same bytes alone.
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kOptions = 200;

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < kOptions; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Option%dVolume", i);
        out.push_back(name);
    }
    return out;
}

struct NoCaseHash
{
    size_t operator()(const std::string& s) const
    {
        uint32_t h = 5381;
        for (unsigned char c : s)
            h = (h * 33) ^ uint32_t(std::tolower(c));
        return h;
    }
};
struct NoCaseEqual
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

void OptionLookup_ProfileOptions(benchmark::State& state)
{
    const auto keys = names();
    km::ProfileOptions store;
    for (int i = 0; i < kOptions; ++i)
        store.setInt(keys[i].c_str(), i);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(store.getInt(keys[i].c_str(), 0));
        i = (i + 7) % kOptions;
    }
}
BENCHMARK(OptionLookup_ProfileOptions);

void OptionLookup_StdUnorderedMap(benchmark::State& state)
{
    const auto keys = names();
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> map;
    for (int i = 0; i < kOptions; ++i)
        map[keys[i]] = i;
    size_t i = 0;
    for (auto _ : state)
    {
        // The store is asked with a C text, so the peer builds its key the same way.
        const std::string key(keys[i].c_str());
        benchmark::DoNotOptimize(map.find(key)->second);
        i = (i + 7) % kOptions;
    }
}
BENCHMARK(OptionLookup_StdUnorderedMap);

// The peer at its best: heterogeneous lookup, no key built per call.
struct NoCaseHashView
{
    using is_transparent = void;
    size_t operator()(std::string_view s) const
    {
        uint32_t h = 5381;
        for (unsigned char c : s)
            h = (h * 33) ^ uint32_t(std::tolower(c));
        return h;
    }
};
struct NoCaseEqualView
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

void OptionLookup_StdUnorderedMapNoKeyBuilt(benchmark::State& state)
{
    const auto keys = names();
    std::unordered_map<std::string, int, NoCaseHashView, NoCaseEqualView> map;
    for (int i = 0; i < kOptions; ++i)
        map[keys[i]] = i;
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(std::string_view(keys[i].c_str()))->second);
        i = (i + 7) % kOptions;
    }
}
BENCHMARK(OptionLookup_StdUnorderedMapNoKeyBuilt);

void FullSave_WriteAndChecksum(benchmark::State& state)
{
    const auto keys = names();
    km::ProfileOptions stores[km::kProfileCategoryCount];
    km::ProfileOptions* pointers[km::kProfileCategoryCount];
    for (uint32_t c = 0; c < km::kProfileCategoryCount; ++c)
    {
        pointers[c] = &stores[c];
        for (int i = 0; i < kOptions / 9; ++i)
            stores[c].setFloat(keys[i].c_str(), float(i) * 0.5f);
    }
    std::vector<uint8_t> body(km::kProfileBodySize);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeProfileBody(pointers, body.data(), km::kProfileBodySize));
    state.SetBytesProcessed(int64_t(state.iterations()) * km::kProfileBodySize);
}
BENCHMARK(FullSave_WriteAndChecksum);

void FullSave_ZlibCrc32Alone(benchmark::State& state)
{
    std::vector<uint8_t> body(km::kProfileBodySize, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32(km::kProfileChecksumSeed, body.data() + 4, uInt(body.size() - 4)));
    state.SetBytesProcessed(int64_t(state.iterations()) * km::kProfileBodySize);
}
BENCHMARK(FullSave_ZlibCrc32Alone);

} // namespace

BENCHMARK_MAIN();
