#include "Engine/Game/Level/Level.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/MaterialGrid.h"
#include "Engine/Entity/NetworkIdRegistry.h"
#include "Engine/Game/Level/SubWorldBlueprints.h"

#include <cstring>
#include <new>

namespace km
{

Level::Level(uint32_t realm, Allocator* allocator) : m_realm(realm)
{
    m_owner = EntityOwner::create("Level", nullptr, allocator, allocator, realm);
    if (m_owner)
        m_owner->setCompartment(kLevelCompartment);
    m_levelTable = new LevelTable();
    installSubWorldBlueprintSource();
}

Level::~Level()
{
    m_shaderDatabases.eraseRange(m_shaderDatabases.begin(), m_shaderDatabases.end());
    m_setup.DynamicSubLevels.eraseRange(m_setup.DynamicSubLevels.begin(),
                                        m_setup.DynamicSubLevels.end());
    m_setup.SubLevels.eraseRange(m_setup.SubLevels.begin(), m_setup.SubLevels.end());
    m_setup.InclusionOptions.eraseRange(m_setup.InclusionOptions.begin(),
                                        m_setup.InclusionOptions.end());
    m_setup.Name.clear();
    delete m_levelTable;
    m_levelTable = nullptr;
    if (m_rootBus)
        EntityBus::release(m_rootBus);
    m_rootBus = nullptr;
    delete m_materialGrid;
    m_materialGrid = nullptr;
    if (m_owner)
        m_owner->release();
}

void Level::releaseLoadResources()
{
    delete m_materialGrid;
    m_materialGrid = nullptr;
    m_shaderDatabases.eraseRange(m_shaderDatabases.begin(), m_shaderDatabases.end());
}

void Level::createMaterialGrid(MaterialGridData* data)
{
    MaterialGrid* grid = new MaterialGrid(data, m_owner);
    delete m_materialGrid;
    m_materialGrid = grid;
}

void Level::setRootData(LevelData* root)
{
    m_rootData = root;
    if (m_owner)
        m_owner->setDataObject(root);
}

void Level::setRootBus(EntityBus* bus)
{
    if (m_rootBus)
        EntityBus::release(m_rootBus);
    m_rootBus = bus;
}

void Level::lookUpRoot()
{
    DataContainer* found =
        m_partitions ? m_partitions->findPrimaryInstance(kLevelCompartment, m_setup.Name.c_str())
                     : nullptr;
    LevelData* root = nullptr;
    if (found && found->getType()->isKindOf(&LevelData::s_typeInfo))
        root = static_cast<LevelData*>(found);
    setRootData(root);
}

static EntityOwner* findOwnerByCompartment(EntityOwner* owner, uint32_t compartment)
{
    // Depth first without recursion: a child before its own later siblings' subtrees.
    while (owner)
    {
        if (uint32_t(owner->compartment()) == compartment)
            return owner;
        if (owner->firstChild())
        {
            if (EntityOwner* found = findOwnerByCompartment(owner->firstChild(), compartment))
                return found;
        }
        owner = owner->nextSibling();
    }
    return nullptr;
}

EntityOwner* Level::findByCompartment(uint32_t compartment) const
{
    if (!m_owner)
        return nullptr;
    if (uint32_t(m_owner->compartment()) == compartment)
        return m_owner;
    return findOwnerByCompartment(m_owner->firstChild(), compartment);
}

static void writeGuidLittleEndian(Stream& out, const Guid& guid)
{
    uint8_t bytes[16];
    bytes[0] = uint8_t(guid.data1);
    bytes[1] = uint8_t(guid.data1 >> 8);
    bytes[2] = uint8_t(guid.data1 >> 16);
    bytes[3] = uint8_t(guid.data1 >> 24);
    bytes[4] = uint8_t(guid.data2);
    bytes[5] = uint8_t(guid.data2 >> 8);
    bytes[6] = uint8_t(guid.data3);
    bytes[7] = uint8_t(guid.data3 >> 8);
    std::memcpy(bytes + 8, guid.data4, 8);
    out.writeBytes(bytes, sizeof(bytes));
}

static void writeNameAndGuid(Stream& out, const char* name, const DataContainer* object)
{
    out.writeBytes(name, std::strlen(name) + 1);
    if (const Guid* guid = object->getInstanceGuid())
        writeGuidLittleEndian(out, *guid);
}

void writeContentWalk(Stream& out, DataContainer* root, const LayerInclusionChoices& choices,
                      Level& level)
{
    DataContainer* q = root;
    while (q)
    {
        ClassInfo* type = q->getType();
        writeNameAndGuid(out, type->getName(), q);
        if (type->isKindOf(&ObjectBlueprint::s_typeInfo))
        {
            q = static_cast<ObjectBlueprint*>(q)->m_object.get();
            continue;
        }
        if (type->isKindOf(&PrefabBlueprint::s_typeInfo))
        {
            for (GameObjectData* child : static_cast<PrefabBlueprint*>(q)->m_objects)
                writeContentWalk(out, child, choices, level);
            return;
        }
        if (!type->isKindOf(&ReferenceObjectData::s_typeInfo))
            return;
        if (type->isKindOf(&SubWorldReferenceObjectData::s_typeInfo))
        {
            auto* reference = static_cast<SubWorldReferenceObjectData*>(q);
            if (choices.satisfies(reference->m_inclusionSettings) &&
                level.acceptsSubWorld(reference))
                writeNameAndGuid(out, "SubWorldData", q);
            return;
        }
        q = static_cast<ReferenceObjectData*>(q)->m_blueprint.get();
    }
}

void Level::computeContentDigest(DataContainer* root, const LayerInclusionChoices& choices)
{
    Md5StreamWriter stream(&g_defaultAllocator);
    writeContentWalk(stream, root, choices, *this);
    stream.flush();
    stream.rawBuffer().digest(m_contentDigest);
}

void Level::requestBlueprintBundlePreloads(BlueprintBundlePreloader& preloader)
{
    if (!m_rootData)
        return;
    for (const CString& name : m_rootData->m_preloadInfo.PreloadedBlueprintBundles)
        preloader.loadNow(name.c_str(), 1, kLevelCompartment, -1);
}

bool Level::loadSubLevelsForLevel(Array<LoadedSubLevel>& loaded, LoadProgress* progress,
                                  const LayerInclusionChoices& choices,
                                  SubLevelBundleSource& source)
{
    (void)progress;
    if (g_quitFlag.load() != 0)
        return false;
    return loadSubLevelsOf(m_rootData, kLevelCompartment, loaded, choices, source);
}

bool Level::loadSubLevelsOf(PrefabBlueprint* blueprint, uint32_t parentCompartment,
                            Array<LoadedSubLevel>& loaded, const LayerInclusionChoices& choices,
                            SubLevelBundleSource& source)
{
    Array<CString> path;
    return walkSubLevels(blueprint, parentCompartment, loaded, choices, source, path);
}

static bool containsExact(const Array<CString>& names, const char* name)
{
    for (const CString& entry : names)
        if (std::strcmp(entry.c_str(), name) == 0)
            return true;
    return false;
}

static bool containsNoCase(const Array<CString>& names, const char* name)
{
    for (const CString& entry : names)
        if (!entry.empty() && equalsNoCase(entry.c_str(), name))
            return true;
    return false;
}

bool Level::walkSubLevels(PrefabBlueprint* blueprint, uint32_t parentCompartment,
                          Array<LoadedSubLevel>& loaded, const LayerInclusionChoices& choices,
                          SubLevelBundleSource& source, Array<CString>& path)
{
    if (!blueprint)
        return true;
    for (GameObjectData* object : blueprint->m_objects)
    {
        if (!object || !object->getType()->isKindOf(&SubWorldReferenceObjectData::s_typeInfo))
            continue;
        auto* reference = static_cast<SubWorldReferenceObjectData*>(object);
        if (reference->m_streamRealm == StreamRealm_Client && m_realm == 1)
            continue;
        const char* name = reference->m_bundleName.c_str();
        bool load;
        if (m_setup.IsSaveGame)
            load = containsExact(m_setup.SubLevels, name);
        else
            load = reference->m_autoLoad && choices.satisfies(reference->m_inclusionSettings) &&
                   acceptsSubWorld(reference);
        if (!load)
            load = containsNoCase(m_setup.DynamicSubLevels, name);
        if (!load)
            continue;
        // A sub-level that refers back to a bundle on the current path would recurse forever.
        if (containsNoCase(path, name))
            return false;
        const uint32_t kind = reference->m_streamRealm == StreamRealm_Both ? 1 : 2;
        const uint32_t compartment = source.loadSubLevelBundle(name, parentCompartment, kind);
        if (compartment == kNoCompartment)
            return false;
        LoadedSubLevel entry;
        entry.bundleName.assign(name);
        entry.streamRealm = reference->m_streamRealm;
        loaded.pushBack(entry);

        DataContainer* sub =
            m_partitions ? m_partitions->findPrimaryInstance(compartment, name) : nullptr;
        if (sub && !sub->getType()->isKindOf(&SubWorldData::s_typeInfo))
            sub = nullptr;
        path.pushBack(reference->m_bundleName);
        const bool ok = walkSubLevels(static_cast<SubWorldData*>(sub), compartment, loaded, choices,
                                      source, path);
        path.eraseRange(path.end() - 1, path.end());
        if (!ok)
            return false;
    }
    return true;
}

bool registerLevelRegistry(const LevelData* root)
{
    if (!root || !root->m_registryContainer)
        return false;
    return NetworkIdRegistry::instance().registerSubWorld(root->m_registryContainer.get(),
                                                          kLevelCompartment);
}

void parseSubLevelList(const char* text, Array<CString>* parts)
{
    if (!text || !parts)
        return;
    uint32_t count = 0;
    const char* p = text;
    while (*p && count < kMaxSubLevelListParts)
    {
        const char* end = std::strchr(p, ';');
        const size_t length = end ? size_t(end - p) : std::strlen(p);
        if (length > 0)
        {
            CString part;
            part.assign(p, uint32_t(length));
            parts->pushBack(part);
            ++count;
        }
        if (!end)
            break;
        p = end + 1;
    }
}

} // namespace km
