#include "LevelFakes.h"

#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Entity/NetworkIdRegistry.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace km
{
namespace
{

using test::makeLevelData;
using test::MapPartitionFinder;
using test::RecordingBundleSource;
using test::TestLevel;

std::vector<std::string> names(const Array<CString>& parts)
{
    std::vector<std::string> out;
    for (const CString& p : parts)
        out.emplace_back(p.c_str());
    return out;
}

TEST(ParseSubLevelList, SplitsAtSemicolonsSkippingEmptyParts)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {";;;", {}},
        {"A", {"A"}},
        {"A;;B", {"A", "B"}},
        {";Levels/Sub1;levels/sub2;", {"Levels/Sub1", "levels/sub2"}},
    };
    for (const Case& c : cases)
    {
        Array<CString> parts;
        parseSubLevelList(c.text, &parts);
        EXPECT_EQ(names(parts), c.expected) << c.text;
    }
}

TEST(ParseSubLevelList, KeepsAtMost128PartsAndLongNamesWhole)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "p" + std::to_string(i) + ";";
    const std::string longName(2000, 'n');
    Array<CString> parts;
    parseSubLevelList(text.c_str(), &parts);
    ASSERT_EQ(parts.size(), 128u);
    EXPECT_STREQ(parts.data()[127].c_str(), "p127");

    Array<CString> one;
    parseSubLevelList((longName + ";x").c_str(), &one);
    EXPECT_EQ(names(one), (std::vector<std::string>{longName, "x"}));
}

class LevelTest : public ::testing::Test
{
protected:
    void SetUp() override { TypeInfo::initializeAll(); }
    void TearDown() override
    {
        for (DataContainer* d : objects)
            d->release();
    }
    template <class T> T* make(bool withGuid = false)
    {
        T* d = makeLevelData<T>(withGuid);
        objects.push_back(d);
        return d;
    }
    SubWorldReferenceObjectData* subWorld(const char* bundle, StreamRealm realm, bool autoLoad,
                                          bool withGuid = false)
    {
        auto* r = make<SubWorldReferenceObjectData>(withGuid);
        r->m_bundleName.assign(bundle);
        r->m_streamRealm = realm;
        r->m_autoLoad = autoLoad;
        return r;
    }
    std::vector<DataContainer*> objects;
};

TEST_F(LevelTest, LevelLivesInCompartmentThree)
{
    TestLevel level;
    ASSERT_NE(level.owner(), nullptr);
    EXPECT_EQ(level.owner()->compartment(), 3);
    EXPECT_EQ(level.findByCompartment(3), level.owner());
    EXPECT_NE(level.levelTable(), nullptr);
}

TEST_F(LevelTest, ReleaseLoadResourcesAndDestructionFreeWhatTheLevelOwns)
{
    auto* gridData = make<MaterialGridData>();
    auto* busData = make<EntityBusData>();
    {
        TestLevel level;
        level.createMaterialGrid(gridData);
        ASSERT_NE(level.materialGrid(), nullptr);
        level.createMaterialGrid(gridData); // replaces the first
        level.shaderDatabases().pushBack(ResourceRef());
        level.releaseLoadResources();
        EXPECT_EQ(level.materialGrid(), nullptr);
        EXPECT_EQ(level.shaderDatabases().size(), 0u);

        level.createMaterialGrid(gridData);
        EntityBus* bus = EntityBus::createFor(level.owner(), nullptr, nullptr, busData);
        bus->addRef();
        level.setRootBus(bus);
        EXPECT_EQ(level.owner()->liveBusCount(), 2u);
        // The destructor drops the root bus and the grid before the owner goes.
    }
    EXPECT_EQ(gridData->getRefCount(), 1);
}

TEST_F(LevelTest, LevelRegistryIsNumberedInCompartmentThree)
{
    NetworkIdRegistry& registry = NetworkIdRegistry::instance();
    registry.acquire();
    auto* root = make<LevelData>();
    EXPECT_FALSE(registerLevelRegistry(root));
    auto* container = make<RegistryContainer>();
    auto* placed = make<ReferenceObjectData>();
    container->m_referenceObjectRegistry.pushBack(placed);
    root->m_registryContainer.reset(container);
    EXPECT_TRUE(registerLevelRegistry(root));
    const uint32_t id = registry.findId(NetworkIdRegistry::spaceOf(placed), placed);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(registry.compartmentOfId(id), 3u);
    registry.release();
}

TEST_F(LevelTest, FindByCompartmentIsDepthFirst)
{
    TestLevel level;
    // Children are linked at the head of their parent's list: create B first so A comes first.
    EntityOwner* b =
        EntityOwner::create("B", level.owner(), &g_defaultAllocator, &g_defaultAllocator, 0);
    EntityOwner* a =
        EntityOwner::create("A", level.owner(), &g_defaultAllocator, &g_defaultAllocator, 0);
    EntityOwner* a1 = EntityOwner::create("A1", a, &g_defaultAllocator, &g_defaultAllocator, 0);
    a->setCompartment(5);
    a1->setCompartment(7);
    b->setCompartment(7);
    ASSERT_EQ(level.owner()->firstChild(), a);
    EXPECT_EQ(level.findByCompartment(7), a1);
    EXPECT_EQ(level.findByCompartment(5), a);
    EXPECT_EQ(level.findByCompartment(9), nullptr);
    a1->release();
    a->release();
    b->release();
}

void appendGuid(std::string& bytes, const Guid& g)
{
    const uint8_t le[8] = {uint8_t(g.data1),       uint8_t(g.data1 >> 8), uint8_t(g.data1 >> 16),
                           uint8_t(g.data1 >> 24), uint8_t(g.data2),      uint8_t(g.data2 >> 8),
                           uint8_t(g.data3),       uint8_t(g.data3 >> 8)};
    bytes.append(reinterpret_cast<const char*>(le), 8);
    bytes.append(reinterpret_cast<const char*>(g.data4), 8);
}

void appendName(std::string& bytes, const char* name)
{
    bytes.append(name, std::strlen(name) + 1);
}

TEST_F(LevelTest, ContentDigestIsMd5OfTheWalkBytes)
{
    TestLevel level;
    auto* root = make<LevelData>(true);
    auto* blueprint = make<ObjectBlueprint>(true);
    auto* object = make<GameObjectData>();
    blueprint->m_object.reset(object);
    auto* placing = make<ReferenceObjectData>(true);
    placing->m_blueprint.reset(blueprint);
    auto* accepted = subWorld("Sub/Accepted", StreamRealm_Both, true, true);
    accepted->setInstanceGuid(Guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}});
    auto* rejected = subWorld("Sub/Rejected", StreamRealm_Both, true);
    level.rejected.insert("Sub/Rejected");
    root->m_objects.pushBack(placing);
    root->m_objects.pushBack(accepted);
    root->m_objects.pushBack(rejected);

    std::string bytes;
    appendName(bytes, "LevelData");
    appendGuid(bytes, *root->getInstanceGuid());
    appendName(bytes, "ReferenceObjectData");
    appendGuid(bytes, *placing->getInstanceGuid());
    appendName(bytes, "ObjectBlueprint");
    appendGuid(bytes, *blueprint->getInstanceGuid());
    appendName(bytes, "GameObjectData");
    appendName(bytes, "SubWorldReferenceObjectData");
    appendGuid(bytes, *accepted->getInstanceGuid());
    appendName(bytes, "SubWorldData");
    appendGuid(bytes, *accepted->getInstanceGuid());
    appendName(bytes, "SubWorldReferenceObjectData");
    // Spot-check the Guid layout against the bytes written above.
    EXPECT_EQ(bytes.find(std::string("\x04\x03\x02\x01\x06\x05\x08\x07\x09", 9)) !=
                  std::string::npos,
              true);

    uint8_t expected[16];
    EVP_Digest(bytes.data(), bytes.size(), expected, nullptr, EVP_md5(), nullptr);
    LayerInclusionChoices choices;
    level.computeContentDigest(root, choices);
    EXPECT_EQ(std::memcmp(level.contentDigest(), expected, 16), 0);
}

TEST_F(LevelTest, SaveGameLoadsNamedAndDynamicSubLevels)
{
    TestLevel level;
    auto* root = make<LevelData>();
    root->m_objects.pushBack(subWorld("Sub/Auto", StreamRealm_Both, true));
    root->m_objects.pushBack(subWorld("Sub/Saved", StreamRealm_Both, false));
    root->m_objects.pushBack(subWorld("Sub/saved2", StreamRealm_Client, false));
    root->m_objects.pushBack(subWorld("Sub/Dynamic", StreamRealm_Client, false));
    level.setRootData(root);
    level.setup().IsSaveGame = true;
    parseSubLevelList("Sub/Saved;Sub/Saved2", &level.setup().SubLevels);
    level.setup().DynamicSubLevels.pushBack(CString(""));
    level.setup().DynamicSubLevels.pushBack(CString("SUB/DYNAMIC"));

    RecordingBundleSource source;
    Array<LoadedSubLevel> loaded;
    LayerInclusionChoices choices;
    ASSERT_TRUE(level.loadSubLevelsForLevel(loaded, nullptr, choices, source));
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0], std::make_tuple(std::string("Sub/Saved"), 3u, 1u));
    EXPECT_EQ(source.calls[1], std::make_tuple(std::string("Sub/Dynamic"), 3u, 2u));
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.data()[1].streamRealm, StreamRealm_Client);
}

TEST_F(LevelTest, NormalLoadTakesAutoLoadAcceptedAndDynamic)
{
    struct Case
    {
        uint32_t realm;
        std::vector<std::string> expected;
    } cases[] = {
        {0, {"Sub/Auto", "Sub/ClientAuto", "Sub/Dyn"}},
        {1, {"Sub/Auto", "Sub/Dyn"}},
    };
    for (const Case& c : cases)
    {
        TestLevel level(c.realm);
        auto* root = make<LevelData>();
        root->m_objects.pushBack(subWorld("Sub/Auto", StreamRealm_Both, true));
        root->m_objects.pushBack(subWorld("Sub/NoAuto", StreamRealm_Both, false));
        root->m_objects.pushBack(subWorld("Sub/Refused", StreamRealm_Both, true));
        root->m_objects.pushBack(subWorld("Sub/ClientAuto", StreamRealm_Client, true));
        root->m_objects.pushBack(subWorld("Sub/Dyn", StreamRealm_Both, false));
        level.rejected.insert("Sub/Refused");
        level.setRootData(root);
        level.setup().DynamicSubLevels.pushBack(CString("sub/dyn"));

        RecordingBundleSource source;
        Array<LoadedSubLevel> loaded;
        LayerInclusionChoices choices;
        ASSERT_TRUE(level.loadSubLevelsForLevel(loaded, nullptr, choices, source));
        std::vector<std::string> got;
        for (const LoadedSubLevel& l : loaded)
            got.emplace_back(l.bundleName.c_str());
        EXPECT_EQ(got, c.expected) << "realm " << c.realm;
    }
}

TEST_F(LevelTest, NestedSubLevelsRecurseAndNoCompartmentFailsTheWalk)
{
    TestLevel level;
    MapPartitionFinder finder;
    level.setPartitionFinder(&finder);
    auto* root = make<LevelData>();
    root->m_objects.pushBack(subWorld("Outer", StreamRealm_Both, true));
    auto* outer = make<SubWorldData>();
    outer->m_objects.pushBack(subWorld("Inner", StreamRealm_Client, true));
    level.setRootData(root);

    RecordingBundleSource source;
    source.compartments["Outer"] = 5;
    finder.partitions[{5, "Outer"}] = outer;
    Array<LoadedSubLevel> loaded;
    LayerInclusionChoices choices;
    ASSERT_TRUE(level.loadSubLevelsForLevel(loaded, nullptr, choices, source));
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[1], std::make_tuple(std::string("Inner"), 5u, 2u));

    RecordingBundleSource refusing;
    refusing.compartments["Outer"] = 5;
    refusing.refused.insert("Inner");
    Array<LoadedSubLevel> again;
    EXPECT_FALSE(level.loadSubLevelsForLevel(again, nullptr, choices, refusing));
}

TEST_F(LevelTest, SubLevelReferringBackToAnAncestorIsRefused)
{
    TestLevel level;
    MapPartitionFinder finder;
    level.setPartitionFinder(&finder);
    auto* root = make<LevelData>();
    root->m_objects.pushBack(subWorld("A", StreamRealm_Both, true));
    auto* a = make<SubWorldData>();
    a->m_objects.pushBack(subWorld("B", StreamRealm_Both, true));
    auto* b = make<SubWorldData>();
    b->m_objects.pushBack(subWorld("a", StreamRealm_Both, true));
    level.setRootData(root);

    RecordingBundleSource source;
    source.compartments["A"] = 5;
    source.compartments["B"] = 6;
    source.compartments["a"] = 5;
    finder.partitions[{5, "A"}] = a;
    finder.partitions[{5, "a"}] = a;
    finder.partitions[{6, "B"}] = b;
    Array<LoadedSubLevel> loaded;
    LayerInclusionChoices choices;
    EXPECT_FALSE(level.loadSubLevelsForLevel(loaded, nullptr, choices, source));
    EXPECT_EQ(source.calls.size(), 2u);
}

TEST_F(LevelTest, QuitFlagStopsTheWalkBeforeLoading)
{
    TestLevel level;
    auto* root = make<LevelData>();
    root->m_objects.pushBack(subWorld("A", StreamRealm_Both, true));
    level.setRootData(root);
    RecordingBundleSource source;
    Array<LoadedSubLevel> loaded;
    LayerInclusionChoices choices;
    g_quitFlag.store(1);
    EXPECT_FALSE(level.loadSubLevelsForLevel(loaded, nullptr, choices, source));
    g_quitFlag.store(0);
    EXPECT_TRUE(source.calls.empty());
}

} // namespace
} // namespace km

#ifdef KM_FUZZ_CORPUS_DIR
#include <fstream>
#include <iterator>

namespace km
{
namespace
{

TEST(SubLevelListFuzzCorpus, SeedsParse)
{
    for (const char* seed : {"two", "empty", "many"})
    {
        std::ifstream in(std::string(KM_FUZZ_CORPUS_DIR) + "/SubLevelListFuzz/" + seed);
        ASSERT_TRUE(in.good()) << seed;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Array<CString> parts;
        parseSubLevelList(text.c_str(), &parts);
        EXPECT_LE(parts.size(), 128u);
    }
}

} // namespace
} // namespace km
#endif
