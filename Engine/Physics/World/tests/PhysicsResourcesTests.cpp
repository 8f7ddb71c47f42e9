#include "Engine/Physics/World/PhysicsResources.h"

#include "Engine/Physics/Kit/HavokMemory.h"
#include "PhysicsResourceFixture.h"
#include "Platform/Physics/Scripted/ScriptedPhysics.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceLoader.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Services/BlobRelocation.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace km;
using namespace km::test;
namespace pf = Platform::Physics::Packfile;

namespace
{

class PhysicsResources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setPhysicsKitBackEnd(&m_system));
        acquireHavokSystem(1);
    }
    void TearDown() override
    {
        releaseHavokSystem();
        EXPECT_TRUE(setPhysicsKitBackEnd(nullptr));
    }

    // Runs a batch through a loader as the resource manager would.
    std::vector<ResourceObject*> load(ResourceProvider& loader,
                                      const std::vector<ResourceImage>& images)
    {
        std::vector<ResourceMetadata> metadata;
        for (const ResourceImage& image : images)
            metadata.push_back(image.metadata);
        const ResourceBatch batch = makeBatch(metadata.data(), uint32_t(images.size()));
        std::vector<ResourceReadItem> items(kMaxReadItems);
        const uint32_t n = loader.fillReadItems(batch, items.data(), uint32_t(items.size()));
        fillRequests(images, items.data(), n);
        std::vector<ResourceObject*> results(images.size(), reinterpret_cast<ResourceObject*>(1));
        loader.finish(batch, items.data(), n, nullptr, results.data());
        return results;
    }

    Platform::Physics::ScriptedSystem m_system;
};

} // namespace

TEST_F(PhysicsResources, LoaderTables)
{
    HavokPhysicsDataLoader physics;
    RagdollResourceLoader ragdoll;
    uint32_t count = 0;
    const ResourceTypeRecord* kinds = physics.typeTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(kinds[0].type, &HavokPhysicsData::s_typeInfo);
    EXPECT_EQ(kinds[0].name, nullptr);
    EXPECT_EQ(kinds[0].scatter, 1u);
    EXPECT_EQ(kinds[0].word2, 0u);
    EXPECT_EQ(kinds[0].partsCount, 3u);
    kinds = ragdoll.typeTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(kinds[0].type, &RagdollResource::s_typeInfo);
    EXPECT_EQ(kinds[0].scatter, 1u);
    EXPECT_EQ(kinds[0].partsCount, 0u); // read as 1 by the resource loader
    EXPECT_STREQ(HavokPhysicsData::s_typeInfo.getName(), "HavokPhysicsData");
}

TEST_F(PhysicsResources, PrepareReadsLaysOutThreeRequests)
{
    HavokPhysicsDataLoader loader;
    const ResourceMetadata metadata[2] = {{{64, 37, 9, 20}}, {{48, 32, 0, 8}}};
    const ResourceBatch batch = test::makeBatch(metadata, 2);
    ResourceReadItem requests[6];
    ASSERT_EQ(loader.fillReadItems(batch, requests, 6), 6u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        const uint32_t* m = metadata[i].words;
        const uint32_t p16 = (m[1] + 15) & ~15u;
        const ResourceReadItem* r = requests + 3 * i;
        EXPECT_EQ(r[0].entry, i);
        EXPECT_EQ(r[1].entry, i);
        EXPECT_EQ(r[2].entry, i);
        EXPECT_EQ(r[0].offset, 0u);
        EXPECT_EQ(r[0].size, m[0]);
        EXPECT_EQ(r[1].offset, m[0]);
        EXPECT_EQ(r[1].size, m[1]);
        EXPECT_EQ(static_cast<uint8_t*>(r[0].destination),
                  static_cast<uint8_t*>(r[1].destination) + p16);
        EXPECT_EQ(r[2].offset, m[0] + m[1] + m[2]);
        EXPECT_EQ(r[2].size, m[3]);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r[1].destination) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r[2].destination) % 16, 0u);
        physicsResourceAllocator()->free(r[1].destination);
        physicsResourceAllocator()->free(r[2].destination);
    }
    // A capacity too small for a resource's three requests gives it none.
    ASSERT_EQ(loader.fillReadItems(batch, requests, 5), 3u);
    physicsResourceAllocator()->free(requests[1].destination);
    physicsResourceAllocator()->free(requests[2].destination);
}

TEST_F(PhysicsResources, CreatesPhysicsDataFromEngineBlockPackfileAndFixups)
{
    HavokPhysicsDataLoader loader;
    const std::vector<ResourceImage> images = {physicsDataImage(5, true),
                                               physicsDataImage(0, false)};
    std::vector<ResourceObject*> results = load(loader, images);
    for (int i = 0; i < 2; ++i)
    {
        auto* data = static_cast<HavokPhysicsData*>(results[size_t(i)]);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->m_refCount.load(), 0);
        EXPECT_EQ(data->m_allocator, physicsResourceAllocator());
        // The engine block follows the packfile at the next multiple of 16.
        const uint32_t p = images[size_t(i)].metadata.words[1];
        EXPECT_EQ(static_cast<uint8_t*>(data->m_engineBlock),
                  static_cast<uint8_t*>(data->m_packfileData) + ((p + 15) & ~15u));
        EXPECT_EQ(data->m_packfileSize, int32_t(p));
        ASSERT_EQ(data->m_entryCount, 2u);
        EXPECT_EQ(data->m_entryTable,
                  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data->m_engineBlock) + 48));
        EXPECT_EQ(data->m_entryTable[0], 7u);
        // Relocated word 0 reads as the entry array.
        EXPECT_EQ(relocatedTarget(data->m_engineBlock, 0), data->m_entryTable);
        EXPECT_EQ(data->m_flags, i == 0 ? 1u : 0u);
        ASSERT_NE(data->container(), nullptr);
        EXPECT_EQ(data->container()->shapes.count, 2u);
        EXPECT_EQ(data->container()->shapes.at(0)->shapeType, 4u);
        EXPECT_EQ(data->addReference(), 1);
        EXPECT_EQ(data->addReference(), 2);
        EXPECT_EQ(data->releaseReference(), 1); // still alive
        EXPECT_EQ(data->releaseReference(), 0);
    }
}

TEST_F(PhysicsResources, EmptyRelocationTableLeavesTheBlockUnchanged)
{
    ResourceImage image = physicsDataImage();
    // Drop the two table entries; word 11 then holds a self-relative offset already (48 - 44).
    image.bytes.resize(image.bytes.size() - 8);
    image.metadata.words[3] -= 8;
    const uint32_t w11 = 4, w0 = 0;
    std::memcpy(&image.bytes[44], &w11, 4);
    std::memcpy(&image.bytes[0], &w0, 4);
    HavokPhysicsDataLoader loader;
    std::vector<ResourceObject*> results = load(loader, {image});
    auto* data = static_cast<HavokPhysicsData*>(results[0]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_entryTable[1] >> 25 & 1, 1u);
    EXPECT_EQ(std::memcmp(data->m_engineBlock, image.bytes.data(), 64), 0);
    data->addReference();
    data->releaseReference();
}

TEST_F(PhysicsResources, RefusesDamagedPhysicsDataAndKeepsTheBatch)
{
    const ResourceImage good = physicsDataImage();
    const uint32_t a = good.metadata.words[0], p = good.metadata.words[1],
                   s = good.metadata.words[2];
    const size_t fixAt = a + p + s;
    auto setWord = [](ResourceImage& image, size_t at, uint32_t v)
    { std::memcpy(&image.bytes[at], &v, 4); };
    struct Case
    {
        const char* what;
        std::function<void(ResourceImage&)> damage;
    };
    const Case cases[] = {
        {"fix-up block shorter than 8", [&](auto& im) { im.metadata.words[3] = 4; }},
        {"fix-up tables beyond the block", [&](auto& im) { setWord(im, fixAt, 0x1000); }},
        {"misaligned table", [&](auto& im) { setWord(im, fixAt + 4, 2); }},
        {"relocation offset outside the block",
         [&](auto& im) { setWord(im, im.bytes.size() - 4, 64); }},
        {"relocation target outside the block", [&](auto& im) { setWord(im, 44, 4000); }},
        {"entry count 0", [&](auto& im) { setWord(im, 40, 0); }},
        {"entries beyond the block", [&](auto& im) { setWord(im, 40, 5); }},
        {"engine block too small for its words", [&](auto& im) { im.metadata.words[0] = 40; }},
        {"packfile fails validation", [&](auto& im) { setWord(im, a, 0x12345678); }},
        {"packfile fix-up out of range", [&](auto& im) { setWord(im, fixAt + 8, 0x7ffff0); }},
        {"no memory for the sizes", [&](auto& im) { im.metadata.words[1] = 0xF0000000u; }},
    };
    HavokPhysicsDataLoader loader;
    for (const Case& c : cases)
    {
        ResourceImage bad = good;
        c.damage(bad);
        std::vector<ResourceObject*> results = load(loader, {good, bad, good});
        EXPECT_EQ(results[1], nullptr) << c.what;
        for (size_t i : {size_t(0), size_t(2)})
        {
            ASSERT_NE(results[i], nullptr) << c.what;
            static_cast<HavokPhysicsData*>(results[i])->addReference();
            static_cast<HavokPhysicsData*>(results[i])->releaseReference();
        }
        if (results[1])
            results[1]->release();
    }
}

TEST_F(PhysicsResources, CreateEmpty)
{
    HavokPhysicsDataLoader loader;
    auto* data = static_cast<HavokPhysicsData*>(
        loader.createDefault(&g_defaultAllocator, "HavokPhysicsData"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_allocator, &g_defaultAllocator);
    EXPECT_EQ(data->m_packfileSize, 0);
    EXPECT_EQ(data->m_root, nullptr);
    data->addReference();
    EXPECT_EQ(data->releaseReference(), 0);
    RagdollResourceLoader ragdoll;
    EXPECT_EQ(ragdoll.createDefault(&g_defaultAllocator, "RagdollResource"), nullptr);
}

TEST_F(PhysicsResources, RagdollResources)
{
    RagdollResourceLoader loader;
    ResourceImage container;
    {
        pf::PackfileWriter w;
        w.addShape(pf::ShapeDesc{});
        w.setContainerRoot({0}, {});
        pf::PackfileBytes bytes;
        ASSERT_TRUE(w.write(bytes, true));
        container.bytes = bytes.packfile;
        container.metadata = {{uint32_t(container.bytes.size()), 0, 0, 0}};
    }
    ResourceImage broken = ragdollImage();
    broken.bytes[0] ^= 0xFF;
    ResourceImage empty;
    empty.metadata = {{0, 0, 0, 0}};

    const int32_t usersBefore = havokKitState().userCount;
    std::vector<ResourceObject*> results = load(loader, {ragdollImage(), broken, container, empty});
    auto* ragdoll = static_cast<RagdollResource*>(results[0]);
    ASSERT_NE(ragdoll, nullptr);
    ASSERT_NE(ragdoll->m_physicsData, nullptr);
    EXPECT_EQ(ragdoll->m_physicsData->systems.at(0)->bodies.count, 2u);
    EXPECT_EQ(results[1], nullptr);
    auto* noData = static_cast<RagdollResource*>(results[2]);
    ASSERT_NE(noData, nullptr);
    EXPECT_EQ(noData->m_physicsData, nullptr); // kept, but no template may be made of it
    EXPECT_EQ(results[3], nullptr);
    EXPECT_EQ(havokKitState().userCount, usersBefore + 2);

    EXPECT_EQ(ragdoll->addReference(), 1);
    EXPECT_EQ(ragdoll->addReference(), 2);
    EXPECT_EQ(ragdoll->releaseReference(), 1);
    EXPECT_EQ(ragdoll->releaseReference(), 0);
    noData->addRef();
    noData->release();
    EXPECT_EQ(havokKitState().userCount, usersBefore);
}

TEST(PhysicsResourceSeeds, SeedCorpusMatchesTheWriter)
{
#ifdef KM_FUZZ_CORPUS_DIR
    // KM_WRITE_FUZZ_SEEDS=1 rewrites the committed seeds from the packfile writer.
    const std::string dir = std::string(KM_FUZZ_CORPUS_DIR) + "/PhysicsResourceFuzz/";
    const std::pair<const char*, ResourceImage> seeds[] = {{"physicsdata", physicsDataImage()},
                                                           {"ragdoll", ragdollImage()}};
    for (const auto& [name, image] : seeds)
    {
        std::vector<uint8_t> bytes(1, name[0] == 'r' ? 1 : 0);
        bytes.resize(17);
        std::memcpy(&bytes[1], image.metadata.words, 16);
        bytes.insert(bytes.end(), image.bytes.begin(), image.bytes.end());
        if (std::getenv("KM_WRITE_FUZZ_SEEDS"))
            std::ofstream(dir + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ifstream in(dir + name, std::ios::binary);
        std::vector<uint8_t> read((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(read, bytes) << name;
    }
#endif
}

TEST_F(PhysicsResources, ThreadMemoryIsHeldAcrossTheBatchAndForUnloading)
{
    // On a thread of its own the loader's kit memory shows as init/quit pairs.
    HavokPhysicsDataLoader loader;
    std::vector<ResourceObject*> results;
    const int before = m_system.countOf(Platform::Physics::ScriptedOp::InitThreadMemory);
    std::thread worker(
        [&] {
            results = load(loader, {physicsDataImage(), physicsDataImage(), physicsDataImage()});
        });
    worker.join();
    EXPECT_EQ(m_system.countOf(Platform::Physics::ScriptedOp::InitThreadMemory), before + 1);
    ASSERT_EQ(results.size(), 3u);
    std::thread releaser(
        [&]
        {
            for (ResourceObject* r : results)
            {
                ASSERT_NE(r, nullptr);
                r->addRef();
                r->release();
            }
        });
    releaser.join();
    EXPECT_EQ(m_system.countOf(Platform::Physics::ScriptedOp::InitThreadMemory), before + 4);
}

namespace
{

// Reads a byte vector; what a stream-fed load hands a provider.
class BytesStream final : public Stream
{
public:
    explicit BytesStream(const std::vector<uint8_t>& bytes) : Stream(1), m_bytes(bytes) {}
    int readBytes(void* buffer, uint64_t count) override
    {
        if (count > m_bytes.size() - m_at)
            return -1;
        std::memcpy(buffer, m_bytes.data() + m_at, size_t(count));
        m_at += size_t(count);
        return 0;
    }
    uint64_t remaining() override { return m_bytes.size() - m_at; }
    void skip(uint64_t count) override { m_at += size_t(std::min<uint64_t>(count, remaining())); }
    int writeBytes(const void*, uint64_t) override { return -1; }
    void seek(uint64_t position) override
    {
        m_at = size_t(std::min<uint64_t>(position, m_bytes.size()));
    }
    uint64_t tell() override { return m_at; }
    void flush() override {}

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_at = 0;
};

} // namespace

TEST_F(PhysicsResources, RegisteredWithTheResourceManagerAsScatteredTypes)
{
    HavokPhysicsDataLoader physics;
    RagdollResourceLoader ragdoll;
    ResourceManager manager(nullptr, "test");
    manager.registerNamedResources(&physics);
    manager.registerNamedResources(&ragdoll);
    const struct
    {
        const char* name;
        ResourceProvider* provider;
        uint32_t parts;
    } cases[] = {{"HavokPhysicsData", &physics, 3}, {"RagdollResource", &ragdoll, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint32_t scatter = 0, word2 = 7, parts = 0;
        EXPECT_EQ(manager.findResourceType(hashStringNoCase(c.name), &scatter, &word2, &parts),
                  c.provider);
        EXPECT_EQ(scatter, 1u);
        EXPECT_EQ(word2, 0u);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(manager.findStreamLoader(hashStringNoCase(c.name)), nullptr);
        EXPECT_EQ(manager.providerOfType(c.name), c.provider);
    }
    manager.unregisterNamedResources(&ragdoll);
    manager.unregisterNamedResources(&physics);
}

TEST_F(PhysicsResources, StreamFedLoadBuildsBothKinds)
{
    HavokPhysicsDataLoader physics;
    const ResourceImage data = physicsDataImage();
    {
        BytesStream stream(data.bytes);
        ResourceObject* object = physics.createFromStream(
            &g_defaultAllocator, hashStringNoCase("HavokPhysicsData"), "data",
            reinterpret_cast<const uint8_t*>(data.metadata.words), stream, nullptr);
        auto* built = static_cast<HavokPhysicsData*>(object);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->m_entryCount, 2u);
        EXPECT_EQ(built->m_flags, 1u);
        ASSERT_NE(built->container(), nullptr);
        EXPECT_EQ(built->container()->shapes.count, 2u);
        built->addReference();
        EXPECT_EQ(built->releaseReference(), 0);
    }
    {
        // A refused resource: a fix-up block shorter than its two length words.
        ResourceImage broken = data;
        broken.metadata.words[3] = 4;
        BytesStream stream(broken.bytes);
        EXPECT_EQ(physics.createFromStream(&g_defaultAllocator, 0, "broken",
                                           reinterpret_cast<const uint8_t*>(broken.metadata.words),
                                           stream, nullptr),
                  nullptr);
    }
    RagdollResourceLoader ragdoll;
    const ResourceImage image = ragdollImage();
    BytesStream stream(image.bytes);
    ResourceObject* object = ragdoll.createFromStream(
        &g_defaultAllocator, hashStringNoCase("RagdollResource"), "ragdoll",
        reinterpret_cast<const uint8_t*>(image.metadata.words), stream, nullptr);
    auto* built = static_cast<RagdollResource*>(object);
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->m_physicsData, nullptr);
    EXPECT_EQ(built->m_dataSize, int32_t(image.bytes.size()));
    built->addReference();
    EXPECT_EQ(built->releaseReference(), 0);
}
