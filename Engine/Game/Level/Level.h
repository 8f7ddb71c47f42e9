// The common base of the client and server levels: the root of a realm's tree of level and
// sub-level owners (compartment 3), with the level's setup, root data, root bus, material grid
// and shader database references. It decides which sub-levels load with the level (the realm
// loads them through SubLevelBundleSource) and digests the level's content so that two realms
// can tell that they loaded the same data. Used on the loading thread of its realm.
#pragma once

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h" // kNoCompartment
#include "Engine/Entity/EntityData.h"
#include "Engine/Game/Level/LevelData.h"
#include "Engine/Game/Level/LevelSetup.h"

#include <cstdint>

namespace km
{

class Allocator;
class DataContainer;
class EntityBus;
class EntityOwner;
class LoadProgress;
class MaterialGrid;
class Stream;

constexpr uint32_t kLevelCompartment = 3;
// parseSubLevelList keeps at most this many parts.
constexpr uint32_t kMaxSubLevelListParts = 128;

// Finds the primary instance of a partition in a compartment (the resource manager in the game).
class PartitionFinder
{
public:
    virtual ~PartitionFinder() = default;
    virtual DataContainer* findPrimaryInstance(uint32_t compartment, const char* partitionName) = 0;
};

// What the sub-level walk asks of its realm: load a sub-level bundle under a parent compartment
// as kind 1 (both realms) or 2 (client only); the compartment, or kNoCompartment.
class SubLevelBundleSource
{
public:
    virtual ~SubLevelBundleSource() = default;
    virtual uint32_t loadSubLevelBundle(const char* name, uint32_t parentCompartment,
                                        uint32_t kind) = 0;
};

// What the level asks of its realm's blueprint bundle manager.
class BlueprintBundlePreloader
{
public:
    virtual ~BlueprintBundlePreloader() = default;
    virtual void loadNow(const char* name, uint32_t kind, uint32_t parentCompartment,
                         int32_t priority) = 0;
};

struct LoadedSubLevel
{
    CString bundleName;
    StreamRealm streamRealm = StreamRealm_None;
};

// Filled by the game code that uses it.
struct LevelTable
{
    uint32_t words[17] = {};
    uint32_t count = 0;
};

class Level
{
public:
    // realm: 0 client, 1 server. The owner is created from the allocator with compartment 3.
    Level(uint32_t realm, Allocator* allocator);
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    virtual ~Level();
    // Whether a referenced sub-world belongs to this level's realm.
    virtual bool acceptsSubWorld(SubWorldReferenceObjectData* reference) = 0;

    // The resource start-up (LevelStartup.h): super-bundles, streaming memory, the level bundle
    // into compartment 3, the shader database and the root lookup. False when the level
    // bundle failed to load or the load was stopped; the root may still be null on true.
    bool mountSuperBundle(LoadProgress* progress, bool loadLevelBundles, bool skipUiSuperBundle);
    // Sizes the streaming pools and sets the streaming mode from the level list report.
    void applyLevelStreamingMemory();

    // Frees the material grid and empties the shader database references (storage kept).
    void releaseLoadResources();
    // Replaces the material grid with one over data.
    void createMaterialGrid(MaterialGridData* data);
    // The root LevelData of the partition named after the setup's name, made the owner data.
    void lookUpRoot();
    // This level's owner when its compartment matches, else the first match depth first.
    EntityOwner* findByCompartment(uint32_t compartment) const;
    // The MD5 of the content walk from root; see computeContentDigestOf.
    void computeContentDigest(DataContainer* root, const LayerInclusionChoices& choices);
    void requestBlueprintBundlePreloads(BlueprintBundlePreloader& preloader);
    // False at once when the engine is quitting; else the sub-level walk from the root data
    // with parent compartment 3.
    bool loadSubLevelsForLevel(Array<LoadedSubLevel>& loaded, LoadProgress* progress,
                               const LayerInclusionChoices& choices, SubLevelBundleSource& source);
    // One level of the walk and its loaded children. A bundle that is already on the path from
    // the root (a sub-level that refers back to an ancestor) fails the walk.
    bool loadSubLevelsOf(PrefabBlueprint* blueprint, uint32_t parentCompartment,
                         Array<LoadedSubLevel>& loaded, const LayerInclusionChoices& choices,
                         SubLevelBundleSource& source);

    EntityOwner* owner() const { return m_owner; }
    uint32_t compartment() const { return kLevelCompartment; }
    uint32_t realm() const { return m_realm; }
    const uint8_t* contentDigest() const { return m_contentDigest; }
    MaterialGrid* materialGrid() const { return m_materialGrid; }
    LevelData* rootData() const { return m_rootData; }
    void setRootData(LevelData* root);
    EntityBus* rootBus() const { return m_rootBus; }
    // Takes over one count of bus.
    void setRootBus(EntityBus* bus);
    LevelTable* levelTable() const { return m_levelTable; }
    LevelSetup& setup() { return m_setup; }
    const LevelSetup& setup() const { return m_setup; }
    Array<ResourceRef>& shaderDatabases() { return m_shaderDatabases; }
    void setPartitionFinder(PartitionFinder* finder) { m_partitions = finder; }
    PartitionFinder* partitionFinder() const { return m_partitions; }

protected:
    EntityOwner* m_owner = nullptr;
    uint32_t m_realm;
    uint8_t m_contentDigest[16] = {};
    MaterialGrid* m_materialGrid = nullptr;
    EntityBus* m_rootBus = nullptr;
    LevelData* m_rootData = nullptr;
    LevelTable* m_levelTable = nullptr;
    LevelSetup m_setup;
    Array<ResourceRef> m_shaderDatabases;
    PartitionFinder* m_partitions = nullptr;

private:
    bool walkSubLevels(PrefabBlueprint* blueprint, uint32_t parentCompartment,
                       Array<LoadedSubLevel>& loaded, const LayerInclusionChoices& choices,
                       SubLevelBundleSource& source, Array<CString>& path);
};

// Writes the content walk from root (class names with their NUL, instance Guids little-endian,
// the "SubWorldData" marker of each counted sub-world) to out. acceptsSubWorld decides, with the
// inclusion choices, which sub-world references count.
void writeContentWalk(Stream& out, DataContainer* root, const LayerInclusionChoices& choices,
                      Level& level);

// Registers the root's registry container with the entity framework for compartment 3 (both
// level loads call it); false without a registry or when the compartment got no id slot.
bool registerLevelRegistry(const LevelData* root);

// Called by a streaming manager when a forced load did not fit: each manager whose setting asks
// for it dumps its pool.
void dumpStreamingPoolsWhenAsked();

// Splits text at ";" into at most 128 non-empty parts and appends each to parts.
void parseSubLevelList(const char* text, Array<CString>* parts);

} // namespace km
