// The resource manager: static compartments, slot ranges and reuse, name hashes, the allocator
// rule, named lookups through the ancestors, the type registry and the disabled list, clients
// with their shared countdown, and references by name.
#include "Engine/Core/Resource/ResourceManager.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km
{
namespace
{

class CountedResource final : public ResourceObject
{
public:
    void addRef() override { ++count; }
    void release() override { --count; }
    int count = 0;
};

class TypedProvider final : public ResourceProvider
{
public:
    TypedProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest&) override {}
    void onLoaded(ResourceObject* object, ResourceHandle*, uint32_t flag) override
    {
        loaded.push_back(object);
        lastFlag = flag;
    }
    const ResourceTypeRecord* typeTable(uint32_t* count) override
    {
        *count = uint32_t(records.size());
        return records.data();
    }
    std::vector<ResourceTypeRecord> records;
    std::vector<ResourceObject*> loaded;
    uint32_t lastFlag = 0;
};

class Resources : public ::testing::Test
{
protected:
    void SetUp() override { manager = std::make_unique<ResourceManager>(nullptr, "test"); }
    void TearDown() override { manager.reset(); }

    // A handle for name in the compartment, holding object.
    ResourceHandle* put(int32_t slot, const char* name, ResourceObject* object,
                        ResourceProvider* provider)
    {
        ResourceCompartment* c = manager->compartment(slot);
        c->lock().lock();
        ResourceHandle* handle = c->findOrCreateHandle(name, provider, nullptr);
        c->lock().unlock();
        handle->setObject(object);
        return handle;
    }

    std::unique_ptr<ResourceManager> manager;
};

} // namespace

TEST_F(Resources, TheFiveStaticCompartmentsExistFromTheStart)
{
    EXPECT_EQ(ResourceManager::instance(), manager.get());
    const char* names[] = {"Static", "Frontend", "LoadingScreen", "Game", "HUD"};
    for (int32_t slot = 0; slot < 5; ++slot)
    {
        ResourceCompartment* c = manager->compartment(slot);
        ASSERT_NE(c, nullptr) << slot;
        EXPECT_EQ(c->parentId(), slot == 0 ? kNoResourceSlot : 0);
        EXPECT_EQ(manager->slotNameHash(slot),
                  hashStringNoCase(names[slot]) ^ hashStringNoCase("NonDynamic"));
        EXPECT_EQ(manager->findCompartmentByHash(manager->slotNameHash(slot)), slot);
    }
    EXPECT_EQ(manager->compartment(5), nullptr);
    EXPECT_EQ(manager->getCompartmentDatabase(5), nullptr);
    EXPECT_EQ(manager->findCompartmentByHash(12345), kNoResourceSlot);
    EXPECT_STREQ(manager->outputPath().c_str(), "Output/Win32/");
    ASSERT_NE(manager->settings(), nullptr);
    EXPECT_EQ(manager->settings()->CasBundleReadBufferSizeKb, 256);
    EXPECT_EQ(manager->settings()->CasBundleDecompressBufferCount, 4);
    EXPECT_TRUE(manager->settings()->SPUDecompressEnable);
}

TEST_F(Resources, KindRangesFillInOrderAndReuseTheLowestFreeSlot)
{
    Allocator* allocator = nullptr;
    EXPECT_EQ(manager->createCompartment("a", 3, &allocator, 1, -1), 5);
    EXPECT_NE(allocator, nullptr);
    EXPECT_EQ(manager->createCompartment("b", 3, nullptr, 1, -1), 6);
    EXPECT_EQ(manager->createCompartment("c", 3, nullptr, 1, -1), 7);
    EXPECT_EQ(manager->createCompartment("d", 3, nullptr, 2, -1), 96);
    setCompartmentWord(6, 1);
    manager->destroyCompartment(6);
    EXPECT_EQ(getCompartmentWord(6), 0u);
    EXPECT_EQ(manager->createCompartment("e", 3, nullptr, 1, -1), 6);
    EXPECT_EQ(manager->createCompartment("f", 3, nullptr, 1, -1), 8);
    EXPECT_STREQ(ResourceCompartment::idName(95), "<illegal>");
}

TEST_F(Resources, FullRangesAndBadSlotsAnswerNone)
{
    for (int32_t i = 0; i < 90; ++i)
        ASSERT_EQ(manager->createCompartment("s", 0, nullptr, 1, -1), 5 + i);
    EXPECT_EQ(manager->createCompartment("s", 0, nullptr, 1, -1), kNoResourceSlot);
    EXPECT_EQ(manager->compartment(95), nullptr);

    struct Case
    {
        uint32_t kind;
        int32_t slot;
    };
    for (const Case& c : {Case{0, -1}, Case{0, 95}, Case{2, 216}, Case{2, 300}, Case{2, -5},
                          Case{3, 100}, Case{0, 3}, Case{1, 5}})
        EXPECT_EQ(manager->createCompartment("x", 0, nullptr, c.kind, c.slot), kNoResourceSlot)
            << c.kind << " " << c.slot;
    // The occupied slot keeps its compartment.
    EXPECT_EQ(manager->slotNameHash(3), hashStringNoCase("Game") ^ hashStringNoCase("NonDynamic"));
    EXPECT_EQ(manager->createCompartment("free", 0, nullptr, 2, 150), 150);
}

TEST_F(Resources, NameHashesFoldCaseAndMixInTheKind)
{
    const int32_t a = manager->createCompartment("Level_01", 3, nullptr, 1, -1);
    const int32_t b = manager->createCompartment("LEVEL_01", 3, nullptr, 2, -1);
    EXPECT_EQ(manager->slotNameHash(a),
              hashStringNoCase("level_01") ^ hashStringNoCase("SynchronizedDynamic"));
    EXPECT_EQ(manager->slotNameHash(b),
              hashStringNoCase("level_01") ^ hashStringNoCase("NonsynchronizedDynamic"));
    EXPECT_NE(manager->slotNameHash(a), manager->slotNameHash(b));
    EXPECT_EQ(manager->findCompartmentByHash(manager->slotNameHash(b)), b);
    EXPECT_EQ(manager->kindHash(1), hashStringNoCase("SynchronizedDynamic"));
}

TEST_F(Resources, TheAllocatorFollowsTheSlotAndParent)
{
    Allocator* underFrontend = nullptr;
    Allocator* underGame = nullptr;
    manager->createCompartment("f", 1, &underFrontend, 1, -1);
    manager->createCompartment("g", 3, &underGame, 2, -1);
    EXPECT_EQ(underFrontend, &g_defaultAllocator);
    EXPECT_EQ(underGame, static_cast<Allocator*>(&g_levelAllocator));
    EXPECT_EQ(manager->compartment(3)->allocator(), static_cast<Allocator*>(&g_levelAllocator));
    for (int32_t slot : {0, 1, 2, 4})
        EXPECT_EQ(manager->compartment(slot)->allocator(), &g_defaultAllocator) << slot;
}

TEST_F(Resources, LookupsSearchTheAncestorsFirst)
{
    TypedProvider provider;
    CountedResource inStatic, inLevel, onlyLevel;
    const int32_t level = manager->createCompartment("level", 3, nullptr, 1, -1);
    ResourceHandle* s = put(0, "shared", &inStatic, &provider);
    put(level, "shared", &inLevel, &provider);
    ResourceHandle* own = put(level, "own", &onlyLevel, &provider);

    ResourceHandle* found = manager->findResource(level, "shared");
    EXPECT_EQ(found, s);
    EXPECT_EQ(inStatic.count, 2); // the handle's and the caller's
    EXPECT_EQ(found->flags() & ResourceHandle::Flag_Listed, 0u);
    EXPECT_TRUE(provider.loaded.empty());

    EXPECT_EQ(manager->findResource(level, "own"), own);
    EXPECT_EQ(own->flags() & 0x24u, 0x24u);
    ASSERT_EQ(provider.loaded.size(), 1u);
    EXPECT_EQ(provider.loaded[0], &onlyLevel);
    EXPECT_EQ(provider.lastFlag, 1u);
    // Initialised once.
    EXPECT_EQ(manager->findResource(level, "own"), own);
    EXPECT_EQ(provider.loaded.size(), 1u);
    EXPECT_EQ(onlyLevel.count, 3);

    EXPECT_EQ(manager->findResource(level, "missing"), nullptr);
    EXPECT_EQ(manager->findResource(level, ""), nullptr);
    EXPECT_EQ(manager->findResource(77, "own"), nullptr);

    ResourceRef ref;
    ref.assignByName(level, "own");
    EXPECT_EQ(ref.object(), &onlyLevel);
    EXPECT_EQ(onlyLevel.count, 4);
    {
        ResourceRef copy(ref);
        EXPECT_EQ(onlyLevel.count, 5);
    }
    ref.assignByName(level, "");
    EXPECT_TRUE(ref.empty());
    EXPECT_EQ(onlyLevel.count, 3);
    manager->destroyCompartment(level);
    EXPECT_EQ(onlyLevel.count, 2); // the two references the lookups handed out
    manager.reset();               // before the objects the handles hold go
    EXPECT_EQ(inStatic.count, 1);
}

TEST_F(Resources, AnEmptyTypeListDisablesEveryType)
{
    const uint32_t mesh = hashStringNoCase("MeshSet");
    const uint32_t texture = hashStringNoCase("Texture");
    EXPECT_TRUE(manager->isResourceTypeDisabled(mesh));
    EXPECT_EQ(manager->findResourceType(mesh), nullptr);

    TypedProvider provider;
    provider.records.push_back({nullptr, "MeshSet", 1, 7, 0});
    provider.records.push_back({&ResourceManagerSettings::s_typeInfo, nullptr, 0, 0, 3});
    manager->registerNamedResources(&provider);
    EXPECT_FALSE(manager->isResourceTypeDisabled(mesh));
    uint32_t scatter = 9, word2 = 9, parts = 9;
    EXPECT_EQ(manager->findResourceType(mesh, &scatter, &word2, &parts), &provider);
    EXPECT_EQ(scatter, 1u);
    EXPECT_EQ(word2, 7u);
    EXPECT_EQ(parts, 1u); // 0 reads as 1
    EXPECT_EQ(manager->findResourceType(hashStringNoCase("resourcemanagersettings"), nullptr,
                                        nullptr, &parts),
              &provider);
    EXPECT_EQ(parts, 3u);
    EXPECT_EQ(manager->providerOfType("meshset"), &provider);
    ResourceProvider* const* list = nullptr;
    EXPECT_EQ(manager->providersOfClass(&ResourceManagerSettings::s_typeInfo, &list), 1u);
    EXPECT_EQ(list[0], &provider);
    EXPECT_EQ(manager->allProviders(&list), 1u);

    manager->disableResourceType("MESHSET");
    EXPECT_TRUE(manager->isResourceTypeDisabled(mesh));
    EXPECT_FALSE(manager->isResourceTypeDisabled(texture));
    manager->disableResourceTypeOf(&ResourceManagerSettings::s_typeInfo);
    EXPECT_TRUE(manager->isResourceTypeDisabled(hashStringNoCase("ResourceManagerSettings")));

    // Registering again drops the provider's first entry and appends its table.
    provider.records.erase(provider.records.begin());
    manager->registerNamedResources(&provider);
    EXPECT_EQ(manager->findResourceType(mesh), nullptr);
    manager->unregisterNamedResources(&provider);
    manager->unregisterNamedResources(&provider);
    EXPECT_EQ(manager->findResourceType(hashStringNoCase("ResourceManagerSettings")), nullptr);
    EXPECT_TRUE(manager->isResourceTypeDisabled(texture));
}

TEST_F(Resources, ClientsShareACountdown)
{
    const TypeInfo* key = &ResourceManagerSettings::s_typeInfo;
    auto a = std::make_unique<ResourceSystem>(key, nullptr);
    auto b = std::make_unique<ResourceSystem>(key, nullptr);
    ResourceSystem other(nullptr, this);
    Array<ResourceSystem*> clients;
    EXPECT_EQ(manager->getClients(key, clients), 2u);

    ResourceCountdown countdown;
    EXPECT_EQ(manager->broadcastBundleMode(ResourceOperation_EnterBundleMode, &countdown), 3u);
    EXPECT_TRUE(manager->bundleMode());
    EXPECT_EQ(countdown.read(), 3);
    EXPECT_EQ(a->pendingOperation(), uint32_t(ResourceOperation_EnterBundleMode));
    EXPECT_EQ(a->pending().slot, kNoResourceSlot);
    a->completeOperation();
    b->completeOperation();
    EXPECT_EQ(a->pendingOperation(), 0u);
    EXPECT_EQ(countdown.read(), 1);
    other.completeOperation();
    EXPECT_EQ(countdown.read(), 0);
    // A client with nothing pending leaves the countdown alone.
    other.completeOperation();
    EXPECT_EQ(countdown.read(), 0);

    a.reset();
    EXPECT_EQ(manager->getClients(key, clients), 1u);
    EXPECT_EQ(clients[0], b.get());
    b.reset();
    EXPECT_EQ(manager->getClients(key, clients), 0u);
    EXPECT_EQ(manager->broadcastBundleMode(ResourceOperation_LeaveBundleMode, &countdown), 1u);
    EXPECT_FALSE(manager->bundleMode());
}

TEST(ResourceCounters, TheLoadingCounterAnswersItsPreviousValue)
{
    EXPECT_FALSE(isGlobalLoadingCounterSet());
    EXPECT_EQ(globalCounterAdd(1), 0);
    EXPECT_TRUE(isGlobalLoadingCounterSet());
    EXPECT_EQ(globalCounterAdd(-1), 1);
    EXPECT_FALSE(isGlobalLoadingCounterSet());
    setCompartmentWord(300, 1);
    EXPECT_EQ(getCompartmentWord(300), 0u);
}

} // namespace km
