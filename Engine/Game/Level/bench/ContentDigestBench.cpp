// Level::computeContentDigest over a generated level (prefabs of placed blueprints and
// sub-world references) beside a direct OpenSSL MD5 (EVP_Digest) of the same walk bytes, captured
// once.
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Game/Level/tests/LevelFakes.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace
{

using namespace km;

// Collects what the walk writes.
class CaptureStream final : public Stream
{
public:
    CaptureStream() : Stream(StreamMode_Out) {}
    int readBytes(void*, uint64_t) override { return -1; }
    int writeBytes(const void* buffer, uint64_t count) override
    {
        bytes.append(static_cast<const char*>(buffer), count);
        return 0;
    }
    uint64_t remaining() override { return 0; }
    void skip(uint64_t) override {}
    void seek(uint64_t) override {}
    uint64_t tell() override { return bytes.size(); }
    void flush() override {}
    std::string bytes;
};

struct GeneratedLevel
{
    explicit GeneratedLevel(int placements)
    {
        TypeInfo::initializeAll();
        root = keep(test::makeLevelData<LevelData>(true));
        for (int i = 0; i < placements; ++i)
        {
            auto* blueprint = keep(test::makeLevelData<ObjectBlueprint>(true));
            blueprint->m_object.reset(keep(test::makeLevelData<GameObjectData>(true)));
            auto* placing = keep(test::makeLevelData<ReferenceObjectData>(true));
            placing->m_blueprint.reset(blueprint);
            root->m_objects.pushBack(placing);
            if (i % 16 == 0)
            {
                auto* sub = keep(test::makeLevelData<SubWorldReferenceObjectData>(true));
                sub->m_bundleName.assign(("Sub/" + std::to_string(i)).c_str());
                root->m_objects.pushBack(sub);
            }
        }
    }
    ~GeneratedLevel()
    {
        for (DataContainer* d : objects)
            d->release();
    }
    template <class T> T* keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    LevelData* root = nullptr;
    std::vector<DataContainer*> objects;
};

void BM_ComputeContentDigest(benchmark::State& state)
{
    GeneratedLevel data(int(state.range(0)));
    test::TestLevel level;
    LayerInclusionChoices choices;
    for (auto _ : state)
    {
        level.computeContentDigest(data.root, choices);
        benchmark::DoNotOptimize(level.contentDigest()[0]);
    }
}
BENCHMARK(BM_ComputeContentDigest)->Arg(100)->Arg(1000)->Arg(10000);

void BM_OpenSslMd5OfWalkBytes(benchmark::State& state)
{
    GeneratedLevel data(int(state.range(0)));
    test::TestLevel level;
    LayerInclusionChoices choices;
    CaptureStream capture;
    writeContentWalk(capture, data.root, choices, level);
    unsigned char digest[16];
    for (auto _ : state)
    {
        EVP_Digest(capture.bytes.data(), capture.bytes.size(), digest, nullptr, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(capture.bytes.size()));
}
BENCHMARK(BM_OpenSslMd5OfWalkBytes)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
