#include "Engine/Game/Streaming/ClientSpatialStreamingManager.h"

#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Game/Realm/ClientLevel.h"
#include "Engine/Game/Realm/GameRealm.h"
#include "Engine/Render/Terrain/TerrainStreaming.h"
#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/qvstl/Sort.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace km
{

namespace
{

const char* const kTerrainHoldName = "Spa-ClientSpatialStreamingManager";
const char* const kPlatformWord = "Win32";

// Where a wanted name of each slot goes: 0 load list A, 1 load list B, 2 the best-LOD set.
const uint8_t kSlotClass[StreamingNameSlots::kSlots] = {0, 1, 1, 2, 2, 1, 1};
const bool kSlotBlocks[StreamingNameSlots::kSlots] = {false, true,  true, false,
                                                      false, false, false};

// Stream-ins ask the realm for the static model group data of a sub-level only.
bool acceptStaticModelGroupData(const void*, const char* dataTypeName)
{
    return dataTypeName && equalsNoCase(dataTypeName, "StaticModelGroupEntityData");
}

int32_t classifyStreamedOutEntity(const void*, const char* entityTypeName)
{
    if (!entityTypeName)
        return 0;
    if (equalsNoCase(entityTypeName, "ClientStaticModelGroupEntity"))
        return 2;
    if (equalsNoCase(entityTypeName, "ClientStaticModelEntity"))
        return 1;
    return 0;
}

LoadGridEntry placeholderEntry()
{
    return LoadGridEntry::make(4, 0, 0, 0, 0);
}

} // namespace

void* StreamingListAllocator::allocate(size_t n, int)
{
    return m_allocator->Alloc(n, nullptr, 0);
}

void* StreamingListAllocator::allocateAligned(size_t n, size_t alignment, int)
{
    return m_allocator->Alloc(n, nullptr, 0, uint32_t(alignment));
}

void StreamingListAllocator::deallocate(void* block, size_t n)
{
    if (block)
        m_allocator->Free(block, n);
}

ClientSpatialStreamingManager::ClientSpatialStreamingManager(
    Qv::Allocator::ICoreAllocator* allocator)
    : m_current(StreamingListAllocator(allocator)), m_removed(StreamingListAllocator(allocator)),
      m_unload(StreamingListAllocator(allocator)), m_loadA(StreamingListAllocator(allocator)),
      m_loadB(StreamingListAllocator(allocator)), m_previous(StreamingListAllocator(allocator)),
      m_requested(StreamingListAllocator(allocator)), m_blocking(StreamingListAllocator(allocator)),
      m_bookmarkFocus(0, 0, false, "ClientSpatialStreamingManager::Bookmark"),
      m_allocator(allocator)
{
    m_current.reserve(32);
    m_removed.reserve(32);
    m_unload.reserve(224);
    m_loadA.reserve(32);
    m_loadB.reserve(224);
    m_previous.reserve(32);
    m_requested.reserve(224);
    m_blocking.reserve(14);
    void* block = allocator->Alloc(sizeof(SpatialStreamingFocusStack), nullptr, 0,
                                   alignof(SpatialStreamingFocusStack));
    m_focusStack = new (block) SpatialStreamingFocusStack(allocator);
}

ClientSpatialStreamingManager::~ClientSpatialStreamingManager()
{
    m_focusStack->~SpatialStreamingFocusStack();
    m_allocator->Free(m_focusStack, sizeof(SpatialStreamingFocusStack));
}

void ClientSpatialStreamingManager::enable()
{
    if (m_enableAllowed)
        m_enabled = true;
}

void ClientSpatialStreamingManager::disable()
{
    m_enabled = false;
}
void ClientSpatialStreamingManager::allowEnable()
{
    m_enableAllowed = true;
}
void ClientSpatialStreamingManager::forbidEnable()
{
    m_enableAllowed = false;
}

void ClientSpatialStreamingManager::reset()
{
    if (m_currentGrid)
        deactivateGrid(m_currentGrid);
    m_previous.clear();
    m_requested.clear();
    m_blocking.clear();
}

bool ClientSpatialStreamingManager::updateWithTopFocus(const char* levelName, bool force)
{
    if (!m_hasPosition)
        return false;
    return update(levelName, m_focusStack->top(), force);
}

void ClientSpatialStreamingManager::registerGrid(LoadGridResource* grid)
{
    if (!grid)
        return;
    for (uint32_t i = 0; i < m_gridCount; ++i)
        if (m_grids[i] == grid)
            return;
    if (m_gridCount < kMaxGrids)
        m_grids[m_gridCount++] = grid;
}

void ClientSpatialStreamingManager::unregisterGrid(LoadGridResource* grid)
{
    for (uint32_t i = 0; i < m_gridCount; ++i)
        if (m_grids[i] == grid)
        {
            if (m_currentGrid == grid)
            {
                m_currentGrid = nullptr;
                m_levelName[0] = 0;
            }
            for (uint32_t j = i + 1; j < m_gridCount; ++j)
                m_grids[j - 1] = m_grids[j];
            m_grids[--m_gridCount] = nullptr;
            return;
        }
}

bool ClientSpatialStreamingManager::isIdle() const
{
    return !m_realm || m_realm->isIdle();
}

void ClientSpatialStreamingManager::activateGrid(LoadGridResource* grid,
                                                 const LinearTransform& transform)
{
    if (!grid)
        return;
    setCurrentGrid(grid);
    m_lastX = transform.trans.x;
    m_lastZ = transform.trans.z;
    m_hasPosition = true;
}

void ClientSpatialStreamingManager::deactivateGrid(LoadGridResource* grid)
{
    if (grid && grid == m_currentGrid)
    {
        m_currentGrid = nullptr;
        m_levelName[0] = 0;
    }
}

void ClientSpatialStreamingManager::pushFocus(SpatialStreamingFocus* focus)
{
    m_focusStack->push(focus);
}

SpatialStreamingFocus* ClientSpatialStreamingManager::removeFocus(SpatialStreamingFocus* focus)
{
    return m_focusStack->remove(focus);
}

void ClientSpatialStreamingManager::updateFoci()
{
    m_focusStack->removeResettable();
    if (!m_currentGrid)
        pickLoadedGrid();
}

void ClientSpatialStreamingManager::pickLoadedGrid()
{
    for (uint32_t i = 0; i < m_gridCount; ++i)
        if (m_grids[i]->isLoaded())
        {
            setCurrentGrid(m_grids[i]);
            return;
        }
}

uint8_t ClientSpatialStreamingManager::buildNames(const LoadGridResource& grid,
                                                  const char* levelName, const LoadGridEntry& entry,
                                                  StreamingNameSlots& slots) const
{
    for (bool& present : slots.present)
        present = false;
    const LoadGridEntryInfo info = grid.describeEntry(entry);
    const char* level = levelName ? levelName : "";
    // Names longer than 255 characters are cut.
    switch (info.kind)
    {
    case 0:
        std::snprintf(slots.names[2], 256, "%s_stream_%s_%s", level, kPlatformWord, info.name);
        slots.present[2] = true;
        if (info.lod == 0 && !m_suppressLodChunks)
        {
            const char suffix[] = {'_', 'l', 'o', 'd', '_', char('0' + info.lod), '_', 'c', 'h',
                                   'u', 'n', 'k', 's', 0};
            std::memcpy(slots.names[3], slots.names[2], 256);
            const size_t used = std::strlen(slots.names[3]);
            std::snprintf(slots.names[3] + used, 256 - used, "%s", suffix);
            slots.present[3] = true;
        }
        break;
    case 1:
        std::snprintf(slots.names[5], 256, "%s", info.name);
        slots.present[5] = true;
        break;
    case 2:
        std::snprintf(slots.names[6], 256, "%s_%s", level, info.name);
        slots.present[6] = true;
        break;
    case 3:
        std::snprintf(slots.names[0], 256, "%s_%s", level, info.name);
        slots.present[0] = true;
        break;
    default:
        break;
    }
    return info.lod;
}

void ClientSpatialStreamingManager::makeTerrainLayoutName(char* out, uint32_t size,
                                                          const char* prefix, const char* path,
                                                          uint32_t platform)
{
    static const char* const kPlatforms[4] = {"Win32", "Xenon", "Ps3", "Linux"};
    const char* file = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            file = p + 1;
    std::snprintf(out, size, "%s%sterrainlayout_%s_%s", prefix, *prefix ? "_" : "", file,
                  platform < 4 ? kPlatforms[platform] : "");
}

void ClientSpatialStreamingManager::pushName(NameList& list, const char* name)
{
    list.push_back({});
    std::snprintf(list.back().text, sizeof(list.back().text), "%s", name);
}

int32_t ClientSpatialStreamingManager::findName(const NameList& list, const char* name)
{
    for (uint32_t i = 0; i < list.size(); ++i)
        if (equalsNoCase(list[i].text, name))
            return int32_t(i);
    return -1;
}

void ClientSpatialStreamingManager::removeAt(NameList& list, uint32_t i)
{
    list.erase(list.begin() + i);
}

bool ClientSpatialStreamingManager::requestStreamIn(const char* name, bool highPriority)
{
    if (findName(m_requested, name) >= 0)
        return false;
    if (m_realm)
    {
        SubLevelStreamInParams params;
        params.value = 2.5f;
        params.flag = 1;
        params.filter = &acceptStaticModelGroupData;
        m_realm->requestSubLevelStreamIn(name, 0, getClientLevel(), highPriority, &params);
    }
    pushName(m_requested, name);
    return true;
}

void ClientSpatialStreamingManager::requestStreamOut(const char* name)
{
    if (!m_realm)
        return;
    SubLevelStreamOutClassifier classifier;
    classifier.context = this;
    classifier.classify = &classifyStreamedOutEntity;
    m_realm->requestSubLevelStreamOut(name, 0, &classifier);
}

bool ClientSpatialStreamingManager::isNameReady(const char* name) const
{
    if (!m_realm)
        return false;
    const uint32_t h = hashStringNoCase(name);
    return m_realm->isSubLevelKnown(h) &&
           !m_realm->hasSubLevelRequest(h, false, SubLevelRequest_StreamIn) &&
           !m_realm->hasSubLevelRequest(h, true, SubLevelRequest_StreamOut);
}

void ClientSpatialStreamingManager::sortByPriority(float px, float pz, const LoadGridEntry& a,
                                                   const LoadGridEntry& b)
{
    const LoadGridResource& grid = *m_currentGrid;
    // Farther entries first within a kind; the bonuses (focus inside, containing entry) are
    // capped so they never carry into the next kind's band.
    auto key = [&](const LoadGridEntry& e) -> uint32_t
    {
        const LoadGridEntryInfo info = grid.describeEntry(e);
        const float dx = info.centreX - px, dz = info.centreZ - pz;
        float d = std::sqrt(dx * dx + dz * dz);
        uint32_t within = !(d < 8388607.0f) ? 8388607u : uint32_t(d);
        if (grid.areaContains(e, px, pz))
            within += 0x800000;
        if (e == a || e == b)
            within += 0x800000;
        if (within > 0xFFFFFF)
            within = 0xFFFFFF;
        return (info.kind << 24) + within;
    };
    qvstl::sort(m_current.begin(), m_current.end(),
                [&](const LoadGridEntry& e, const LoadGridEntry& f) { return key(f) < key(e); });
}

bool ClientSpatialStreamingManager::update(const char* levelName, SpatialStreamingFocus* focus,
                                           bool force)
{
    if (!m_currentGrid)
        pickLoadedGrid();
    bool terrainComplete = true;
    bool focusBlocks = true;
    if (m_enabled && levelName && m_currentGrid && m_realm)
    {
        std::snprintf(m_levelName, sizeof(m_levelName), "%s", levelName);
        if (focus && focus->isValid())
        {
            float px, pz;
            focus->getPosition(px, pz);
            if (!force && (std::fabs(px - m_lastX) > kJumpDistance ||
                           std::fabs(pz - m_lastZ) > kJumpDistance))
            {
                // A jump: recorded now, streamed for on the next update.
                m_lastX = px;
                m_lastZ = pz;
                return false;
            }
            focusBlocks = focus->blocksGame();
            m_lastX = px;
            m_lastZ = pz;
            m_hasPosition = true;
            m_current.clear();
            m_removed.clear();
            m_unload.clear();
            m_loadA.clear();
            m_loadB.clear();
            m_blocking.clear();
            const LoadGridResource& grid = *m_currentGrid;
            terrainComplete = grid.collectEntries(px, pz, m_current);

            auto byKey = [](const LoadGridEntry& e, const LoadGridEntry& f)
            { return loadGridEntryKey(f) < loadGridEntryKey(e); };
            qvstl::sort(m_current.begin(), m_current.end(), byKey);
            qvstl::sort(m_previous.begin(), m_previous.end(), byKey);
            // Ordered set difference of two descending runs.
            for (uint32_t i = 0, j = 0; i < m_previous.size();)
            {
                if (j == m_current.size() || byKey(m_previous[i], m_current[j]))
                    m_removed.push_back(m_previous[i++]);
                else if (byKey(m_current[j], m_previous[i]))
                    ++j;
                else
                    ++i, ++j;
            }
            for (const LoadGridEntry& e : m_removed)
            {
                buildNames(grid, m_levelName, e, m_slots);
                for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                    if (m_slots.present[s] && findName(m_requested, m_slots.names[s]) >= 0)
                        pushName(m_unload, m_slots.names[s]);
            }

            float qx, qz;
            focus->getLookAheadPosition(0.5f, qx, qz);
            LoadGridEntry containing[2] = {placeholderEntry(), placeholderEntry()};
            const float positions[2][2] = {{px, pz}, {qx, qz}};
            for (uint32_t k = 0; k < 2; ++k)
                for (const LoadGridEntry& e : m_current)
                {
                    if (!grid.areaContains(e, positions[k][0], positions[k][1]))
                        continue;
                    containing[k] = e;
                    buildNames(grid, m_levelName, e, m_slots);
                    for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                        if (m_slots.present[s] && kSlotBlocks[s])
                            pushName(m_blocking, m_slots.names[s]);
                }

            sortByPriority(px, pz, containing[0], containing[1]);

            uint32_t bestLod = 100;
            for (bool& present : m_bestLod.present)
                present = false;
            const bool loading = isGlobalLoadingCounterSet();
            for (const LoadGridEntry& e : m_current)
            {
                const uint8_t lod = buildNames(grid, m_levelName, e, m_slots);
                for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                {
                    if (!m_slots.present[s])
                        continue;
                    const char* name = m_slots.names[s];
                    const int32_t kept = findName(m_unload, name);
                    if (kept >= 0)
                        removeAt(m_unload, uint32_t(kept));
                    if (kSlotClass[s] == 2 || findName(m_requested, name) >= 0)
                        continue;
                    if (kSlotClass[s] == 0)
                        pushName(m_loadA, name);
                    else if (s != 6 || loading)
                        pushName(m_loadB, name);
                }
                if (lod < bestLod)
                {
                    bool written = false;
                    for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                        if (kSlotClass[s] == 2 && m_slots.present[s] &&
                            findName(m_requested, m_slots.names[s]) < 0)
                        {
                            std::memcpy(m_bestLod.names[s], m_slots.names[s], 256);
                            m_bestLod.present[s] = true;
                            written = true;
                        }
                    if (written)
                        bestLod = lod;
                }
            }
            for (const StreamingName& n : m_blocking)
                m_loadA.push_back(n);
            issueRequests();
            m_previous.assign(m_current.begin(), m_current.end());
        }
    }
    if (m_settleCountdown > 0)
        --m_settleCountdown;
    if (terrainComplete)
        terrainStreamingRemoveHold(kTerrainHoldName);
    else
        terrainStreamingAddHold(kTerrainHoldName);
    if (!focusBlocks)
        return false;
    for (const StreamingName& n : m_blocking)
        if (!isNameReady(n.text))
            return true;
    return false;
}

void ClientSpatialStreamingManager::issueRequests()
{
    uint32_t unloadLeft = uint32_t(m_unload.size());
    uint32_t nextLoad = 0;
    while (unloadLeft > 0 || nextLoad < m_loadA.size())
    {
        if (unloadLeft > 0)
        {
            const char* name = m_unload[--unloadLeft].text;
            const int32_t at = findName(m_requested, name);
            if (at >= 0)
                removeAt(m_requested, uint32_t(at));
            requestStreamOut(name);
        }
        if (nextLoad < m_loadA.size())
            requestStreamIn(m_loadA[nextLoad++].text, false);
    }
    uint32_t pending = 0;
    for (const StreamingName& n : m_requested)
        if (m_realm &&
            m_realm->hasSubLevelRequest(hashStringNoCase(n.text), false, SubLevelRequest_StreamIn))
            ++pending;
    if (m_loadB.empty())
    {
        if (pending == 0 && isIdle())
            for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                if (m_bestLod.present[s])
                    requestStreamIn(m_bestLod.names[s], true);
        return;
    }
    const uint32_t budget = pending >= kRequestBudget ? 0 : kRequestBudget - pending;
    for (uint32_t i = 0; i < budget && i < m_loadB.size(); ++i)
        requestStreamIn(m_loadB[i].text, false);
}

void ClientSpatialStreamingManager::setCurrentGrid(LoadGridResource* grid)
{
    if (grid == m_currentGrid)
        return;
    ClientLevel* level = getClientLevel();
    m_suppressLodChunks = level ? level->suppressesLodChunks() : 0;
    if (m_currentGrid)
    {
        m_current.clear();
        m_unload.clear();
        if (grid && m_hasPosition)
            grid->collectEntries(m_lastX, m_lastZ, m_current);
        // The names still wanted at the last position are kept; every other requested name
        // streams out.
        for (const LoadGridEntry& e : m_current)
        {
            buildNames(*grid, m_levelName, e, m_slots);
            for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
                if (m_slots.present[s])
                    pushName(m_unload, m_slots.names[s]);
        }
        for (uint32_t i = uint32_t(m_requested.size()); i-- > 0;)
            if (findName(m_unload, m_requested[i].text) < 0)
            {
                requestStreamOut(m_requested[i].text);
                removeAt(m_requested, i);
            }
        m_previous.assign(m_current.begin(), m_current.end());
        m_currentGrid = nullptr;
        m_levelName[0] = 0;
    }
    m_currentGrid = grid;
    m_blocking.clear();
}

bool ClientSpatialStreamingManager::isEntryReady(const LoadGridEntry& entry, uint32_t slotMask)
{
    if (!m_currentGrid)
        return false;
    buildNames(*m_currentGrid, m_levelName, entry, m_slots);
    for (uint32_t s = 0; s < StreamingNameSlots::kSlots; ++s)
        if (m_slots.present[s] && (slotMask & (1u << s)) && !isNameReady(m_slots.names[s]))
            return false;
    return true;
}

uint32_t ClientSpatialStreamingManager::queryPointsReady(const float* points, bool* results,
                                                         uint32_t count, uint32_t slotMask)
{
    if (count > kMaxQueryPoints)
        count = kMaxQueryPoints;
    if (count == 0)
        return 0;
    bool marked[kMaxQueryPoints] = {};
    for (uint32_t i = 0; i < count; ++i)
        results[i] = false;
    if (!m_currentGrid)
        return count;
    uint32_t markedCount = 0;
    for (const LoadGridEntry& e : m_previous)
    {
        if (!e.hasArea())
            continue;
        bool newly[kMaxQueryPoints] = {};
        bool any = false;
        for (uint32_t i = 0; i < count; ++i)
            if (!marked[i] && m_currentGrid->areaContains(e, points[2 * i], points[2 * i + 1]))
            {
                marked[i] = newly[i] = any = true;
                ++markedCount;
            }
        if (any)
        {
            const bool ready = isEntryReady(e, slotMask);
            for (uint32_t i = 0; i < count; ++i)
                if (newly[i])
                    results[i] = ready;
        }
        if (markedCount == count)
            break;
    }
    return count;
}

bool ClientSpatialStreamingManager::isPointReady(float x, float z, uint32_t slotMask)
{
    const float point[2] = {x, z};
    bool result = false;
    queryPointsReady(point, &result, 1, slotMask);
    return result;
}

bool ClientSpatialStreamingManager::applyBookmark(bool valid, float x, float z)
{
    if (!valid)
    {
        m_bookmarkActive = false;
        m_settleCountdown = 0;
        return false;
    }
    globalCounterAdd(1);
    m_bookmarkFocus.setPosition(x, z);
    m_bookmarkActive = true;
    m_focusStack->push(&m_bookmarkFocus);
    m_settleCountdown = 3;
    return true;
}

void ClientSpatialStreamingManager::releaseBookmark()
{
    if (!m_bookmarkActive)
        return;
    m_focusStack->remove(&m_bookmarkFocus);
    m_bookmarkActive = false;
    globalCounterAdd(-1);
}

bool ClientSpatialStreamingManager::isBookmarkReady() const
{
    return !m_bookmarkActive || isSettled();
}

bool ClientSpatialStreamingManager::isSettled() const
{
    return m_settleCountdown == 0 && isIdle();
}

} // namespace km
