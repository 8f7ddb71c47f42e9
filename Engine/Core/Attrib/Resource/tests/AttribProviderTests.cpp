// The attribute provider driven by a fake resource system: registration of its kind, payload
// reading, main and sub-vault binding, the bind pass, resource release and the manager's life.
#include "Engine/Core/Attrib/Resource/AttribResource.h"

#include "Engine/Core/Attrib/Class.h"
#include "Engine/Core/Attrib/Database.h"
#include "Engine/Core/Attrib/Memory.h"
#include "Engine/Core/Attrib/TypeLibrary.h"
#include "Engine/Core/Attrib/VaultMemory.h"
#include "Engine/Core/Attrib/tests/VaultImage.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace km;
using namespace km::Attrib;
using vaulttest::Bytes;
using vaulttest::DatabaseVault;
using vaulttest::ImageBuilder;

// Counts its live blocks.
class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        const size_t a = alignment < 16 ? 16 : alignment;
        void* block = std::aligned_alloc(a, (size + a - 1) / a * a);
        if (block)
            ++live;
        return block;
    }
    void freeRaw(void* block, uint32_t) override
    {
        if (block)
            --live;
        std::free(block);
    }
    int live = 0;
};

// The resource system as the provider sees it: kinds registered by key, streams handed over.
class FakeResourceSystem final : public NamedResourceRegistry
{
public:
    bool registerNamedResources(StreamLoaderBase& loader) override
    {
        uint32_t count = 0;
        const ResourceKind* kinds = loader.getResourceKinds(&count);
        for (uint32_t i = 0; i < count; ++i)
            loaders[resourceKindKey(kinds[i])] = &loader;
        return count > 0;
    }
    ResourceObject* load(const char* kind, const Bytes& payload, Allocator* allocator)
    {
        auto found = loaders.find(fieldNameHashNoCase(kind));
        if (found == loaders.end())
            return nullptr;
        MemoryInBuffer stream(payload.data.data(), payload.size(), "attrib");
        ResourceObject* object = found->second->createFromStream(allocator, 0, 0, 0, &stream, 0);
        if (object)
            object->addRef();
        return object;
    }
    void finish()
    {
        for (auto& [key, loader] : loaders)
            loader->finishLoading(0, 0, 0);
    }
    std::map<uint32_t, StreamLoaderBase*> loaders;
};

struct PayloadVault
{
    std::string name;
    std::vector<uint8_t> image;
    bool main;
    bool bindFirst;
};

Bytes payload(const std::vector<PayloadVault>& vaults)
{
    std::string names;
    std::vector<uint32_t> offsets;
    for (const auto& v : vaults)
    {
        offsets.push_back(uint32_t(names.size()));
        names += v.name;
        names.push_back(0);
    }
    Bytes b;
    b.u32(0).u32(uint32_t(vaults.size())).u32(uint32_t(names.size())).u32(0);
    for (size_t i = 0; i < vaults.size(); ++i)
        b.u32(uint32_t(vaults[i].image.size()))
            .u32(offsets[i])
            .u32(0)
            .u16(vaults[i].main)
            .u16(vaults[i].bindFirst);
    b.raw(names.data(), names.size());
    for (const auto& v : vaults)
        b.raw(v.image.data(), v.image.size());
    return b;
}

std::vector<uint8_t> emptyVault()
{
    ImageBuilder b;
    b.chunk(vaulttest::fourCC("Vers"), Bytes().u32(1).u32(0));
    b.end();
    return b.bytes.data;
}

class AttribProviderTest : public ::testing::Test
{
protected:
    CountingAllocator allocator;
    FakeResourceSystem system;
    AttribProvider* provider = nullptr;
    uint64_t memoryBefore = 0;
    uint64_t vaultBefore = 0;

    void SetUp() override
    {
        installTypeLibrary(&TypeLibrary::get());
        memoryBefore = currentMemory();
        vaultBefore = vaultBytesInUse();
        provider = new AttribProvider();
        ASSERT_TRUE(system.registerNamedResources(*provider));
    }
    void TearDown() override
    {
        delete provider;
        AttribManager::destroy();
        destroyExportManager();
        EXPECT_EQ(currentDatabase(), nullptr);
        EXPECT_EQ(allocator.live, 0);
        EXPECT_EQ(currentMemory(), memoryBefore);
        EXPECT_EQ(vaultBytesInUse(), vaultBefore);
        installTypeLibrary(nullptr);
    }
};

TEST_F(AttribProviderTest, OneKindNamedAfterTheResourceType)
{
    uint32_t count = 0;
    const ResourceKind* kinds = provider->getResourceKinds(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(kinds[0].type, &AttribSysDataObject::s_typeInfo);
    EXPECT_EQ(kinds[0].name, nullptr);
    EXPECT_STREQ(kinds[0].type->getName(), "AttribSysDataObject");
    EXPECT_EQ(system.loaders.count(fieldNameHashNoCase("attribsysdataobject")), 1u);
    EXPECT_EQ(provider->manager(), AttribManager::instance());
}

TEST_F(AttribProviderTest, ShortOrOverlongPayloadsGiveNoResource)
{
    Bytes shortHeader;
    shortHeader.u32(0).u32(1).u32(0);
    EXPECT_EQ(system.load("AttribSysDataObject", shortHeader, &allocator), nullptr);

    const std::vector<uint8_t> image = emptyVault();
    Bytes tooMany = payload({{"a", image, true, false},
                             {"b", image, false, false},
                             {"c", image, false, false},
                             {"d", image, false, false},
                             {"e", image, false, false}});
    EXPECT_EQ(system.load("AttribSysDataObject", tooMany, &allocator), nullptr);

    Bytes cut = payload({{"a", image, true, false}});
    cut.data.resize(cut.size() - 1);
    EXPECT_EQ(system.load("AttribSysDataObject", cut, &allocator), nullptr);

    Bytes badName = payload({{"a", image, true, false}});
    badName.data[16 + 4] = 200; // name offset past the name table
    EXPECT_EQ(system.load("AttribSysDataObject", badName, &allocator), nullptr);
    EXPECT_EQ(AttribManager::instance()->vaultCount(), 0u);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(AttribProviderTest, MainVaultAndItsSubVaultBecomeTheDatabase)
{
    DatabaseVault dv(false);
    Bytes data = payload({{"main", dv.main.bytes.data, true, false},
                          {"Sub", dv.sub.bytes.data, false, false},
                          {"sub", dv.sub.bytes.data, false, false}}); // case differs: no match
    ResourceObject* object = system.load("AttribSysDataObject", data, &allocator);
    ASSERT_NE(object, nullptr);
    auto* resource = static_cast<AttribSysDataObject*>(object);
    EXPECT_EQ(resource->referenceCount(), 1u);
    EXPECT_EQ(resource->blocks()->count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(inVaultRegion(resource->blocks()->at(i)));

    AttribManager* manager = AttribManager::instance();
    const Key key = fieldNameHash("main");
    Vault* vault = manager->findVault(key);
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->boundCount(), 2u);
    EXPECT_EQ(vault->dependencyBlock(0).address, resource->blocks()->at(1));
    EXPECT_EQ(manager->pendingCount(), 1u);
    EXPECT_EQ(currentDatabase(), nullptr); // nothing is bound before the pass ends

    system.finish();
    EXPECT_EQ(manager->pendingCount(), 0u);
    ASSERT_NE(currentDatabase(), nullptr);
    EXPECT_NE(currentDatabase()->findClass(DatabaseVault::kClass), nullptr);
    EXPECT_EQ(resource->blocks()->count(), 2u); // the main image went after the bind

    // Releasing the resource frees its bookkeeping and the image no vault took; the sub-vault's
    // image stays with its vault.
    object->release();
    EXPECT_EQ(allocator.live, 1); // the block list, which still holds the sub-vault image
    EXPECT_GT(vaultBytesInUse(), vaultBefore);
    manager->unloadVault(key);
    EXPECT_EQ(manager->findVault(key), nullptr);
    EXPECT_EQ(currentDatabase(), nullptr);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(AttribProviderTest, ASecondImageForABoundDependencyIsNotTaken)
{
    DatabaseVault dv(false);
    Bytes data = payload({{"main", dv.main.bytes.data, true, false},
                          {"Sub", dv.sub.bytes.data, false, false},
                          {"Sub", dv.sub.bytes.data, false, false}});
    ResourceObject* object = system.load("AttribSysDataObject", data, &allocator);
    ASSERT_NE(object, nullptr);
    auto* resource = static_cast<AttribSysDataObject*>(object);
    AttribManager* manager = AttribManager::instance();
    Vault* vault = manager->findVault(fieldNameHash("main"));
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->dependencyBlock(0).address, resource->blocks()->at(1));
    EXPECT_EQ(vault->boundCount(), 2u);
    system.finish();
    object->release(); // frees the second image, which no vault holds
    manager->unloadVault(fieldNameHash("main"));
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(AttribProviderTest, BindFirstVaultsAreBoundFirst)
{
    const std::vector<uint8_t> image = emptyVault();
    ResourceObject* first =
        system.load("AttribSysDataObject", payload({{"early", image, true, false}}), &allocator);
    ResourceObject* second =
        system.load("AttribSysDataObject", payload({{"late", image, true, true}}), &allocator);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    AttribManager* manager = AttribManager::instance();
    ASSERT_EQ(manager->pendingCount(), 2u);
    EXPECT_EQ(manager->pendingAt(0), manager->findVault(fieldNameHash("late")));
    EXPECT_EQ(manager->pendingAt(1), manager->findVault(fieldNameHash("early")));
    system.finish();
    EXPECT_TRUE(manager->findVault(fieldNameHash("late"))->bound());
    first->release();
    second->release();
    manager->unloadVault(fieldNameHash("early"));
    manager->unloadVault(fieldNameHash("late"));
}

TEST_F(AttribProviderTest, SubVaultWithoutAMainVaultIsIgnored)
{
    const std::vector<uint8_t> image = emptyVault();
    ResourceObject* object =
        system.load("AttribSysDataObject", payload({{"orphan", image, false, false}}), &allocator);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(AttribManager::instance()->vaultCount(), 0u);
    object->release();
}

TEST_F(AttribProviderTest, MoreVaultsThanTheManagerHoldsAreRefused)
{
    const std::vector<uint8_t> image = emptyVault();
    std::vector<ResourceObject*> objects;
    for (int i = 0; i < 10; ++i)
    {
        const std::string name = "vault" + std::to_string(i);
        objects.push_back(
            system.load("AttribSysDataObject", payload({{name, image, true, false}}), &allocator));
        ASSERT_NE(objects.back(), nullptr);
    }
    EXPECT_EQ(
        system.load("AttribSysDataObject", payload({{"eleventh", image, true, false}}), &allocator),
        nullptr);
    AttribManager* manager = AttribManager::instance();
    EXPECT_EQ(manager->vaultCount(), 10u);
    EXPECT_EQ(manager->pendingCount(), 10u);
    system.finish();
    for (int i = 0; i < 10; ++i)
    {
        objects[i]->release();
        manager->unloadVault(fieldNameHash(("vault" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(manager->vaultCount(), 0u);
}

TEST(AttribManagerLife, DestroyingTwiceIsHarmless)
{
    AttribManager::destroy();
    ASSERT_NE(AttribManager::getOrCreate(), nullptr);
    EXPECT_EQ(AttribManager::getOrCreate(), AttribManager::instance());
    AttribManager::destroy();
    EXPECT_EQ(AttribManager::instance(), nullptr);
    AttribManager::destroy();
    EXPECT_EQ(AttribManager::instance(), nullptr);
}

TEST(AttribVaultKey, EngineNameHashKeepsCase)
{
    uint32_t h = 5381;
    for (const char* p = "Main"; *p; ++p)
        h = (h * 33u) ^ uint8_t(*p);
    EXPECT_EQ(vaultKey("Main"), h);
    EXPECT_NE(vaultKey("Main"), vaultKey("main"));
}

} // namespace

TEST(AttribProviderFuzzSeeds, TheTargetHasSeeds)
{
#ifdef KM_FUZZ_CORPUS_DIR
    const std::filesystem::path dir =
        std::filesystem::path(KM_FUZZ_CORPUS_DIR) / "AttribPayloadFuzz";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    EXPECT_FALSE(std::filesystem::is_empty(dir)) << dir;
#endif
}
