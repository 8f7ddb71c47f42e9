// The client spatial streaming manager: each frame it looks the focus up in the current load
// grid, turns the grid entries there into sub-level names (up to seven slots per entry), and
// asks the game realm to stream names in and out; it holds terrain streaming while the focus
// cell is incomplete and answers whether the game must pause for content at the focus. It also
// streams around an applied bookmark and reports when that has settled.
//
// Every list is reserved at construction through the allocator given then and only grows (by
// doubling) when a level needs more than the reserve, so a normal update allocates nothing.
// Game loop thread only.
#pragma once

#include "Engine/Game/Bookmark/LocalBookmark.h"
#include "Engine/Game/Streaming/LoadGridResource.h"
#include "Engine/Game/Streaming/SpatialStreamingFocus.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace Qv::Allocator
{
class ICoreAllocator;
}

namespace km
{

class GameRealm;

// The containers' allocator over the maker's interface: blocks without a name, freed with size.
class StreamingListAllocator
{
public:
    StreamingListAllocator() = default;
    explicit StreamingListAllocator(Qv::Allocator::ICoreAllocator* a) : m_allocator(a) {}
    void* allocate(size_t n, int = 0);
    void* allocateAligned(size_t n, size_t alignment, int = 0);
    void deallocate(void* block, size_t n);
    bool operator==(const StreamingListAllocator& o) const { return m_allocator == o.m_allocator; }

private:
    Qv::Allocator::ICoreAllocator* m_allocator = nullptr;
};

struct StreamingName
{
    char text[256];
};

// The seven name slots of one entry.
struct StreamingNameSlots
{
    static constexpr uint32_t kSlots = 7;
    bool present[kSlots] = {};
    char names[kSlots][256] = {};
};

class ClientSpatialStreamingManager : public LocalBookmarkCustomer
{
public:
    static constexpr uint32_t kMaxGrids = 10;
    static constexpr uint32_t kMaxQueryPoints = 128;
    static constexpr float kJumpDistance = 400.0f;
    static constexpr uint32_t kRequestBudget = 3;

    explicit ClientSpatialStreamingManager(Qv::Allocator::ICoreAllocator* allocator);
    virtual ~ClientSpatialStreamingManager();
    ClientSpatialStreamingManager(const ClientSpatialStreamingManager&) = delete;
    ClientSpatialStreamingManager& operator=(const ClientSpatialStreamingManager&) = delete;

    virtual void enable();
    virtual void disable();
    virtual void allowEnable();
    virtual void forbidEnable();
    // Deactivates the current grid and forgets previous entries, requested and blocking names
    // without sending stream-outs.
    virtual void reset();
    virtual bool updateWithTopFocus(const char* levelName, bool force);
    // The per-frame step; true while the game must wait for content at the focus.
    virtual bool update(const char* levelName, SpatialStreamingFocus* focus, bool force);
    virtual void registerGrid(LoadGridResource* grid);
    virtual void unregisterGrid(LoadGridResource* grid);
    virtual bool isEnabled() const { return m_enabled; }
    virtual bool hasGrid() const { return m_currentGrid != nullptr; }
    // The realm has no sub-level request in flight and none queued.
    virtual bool isIdle() const;
    virtual void activateGrid(LoadGridResource* grid, const LinearTransform& transform);
    virtual void deactivateGrid(LoadGridResource* grid);
    virtual void pushFocus(SpatialStreamingFocus* focus);
    virtual SpatialStreamingFocus* removeFocus(SpatialStreamingFocus* focus);
    virtual void updateFoci();
    // points are (x, z) pairs; count is capped at 128; answers the count.
    virtual uint32_t queryPointsReady(const float* points, bool* results, uint32_t count,
                                      uint32_t slotMask);
    virtual bool isPointReady(float x, float z, uint32_t slotMask);

    // The bookmark customer's operations, also reached through LocalBookmarkCustomer: a
    // restore's first phase applies the bookmark (its teleport position's x and z), the fifth
    // releases it, and the restore may leave phase 2 once the bookmark is ready and phase 4
    // once streaming has settled.
    bool applyBookmark(bool valid, float x, float z);
    void releaseBookmark();
    bool isBookmarkReady() const;
    bool isSettled() const;
    bool restorePhase1(LocalBookmarkState* state, const LocalBookmarkRestoreRecord& record) override
    {
        (void)state;
        return applyBookmark(record.hasTeleport != 0, record.position[0], record.position[2]);
    }
    void restorePhase5(LocalBookmarkState* state) override
    {
        (void)state;
        releaseBookmark();
    }
    bool isReadyToLeavePhase2() override { return isBookmarkReady(); }
    bool isReadyToLeavePhase4() override { return isSettled(); }
    const char* getName() const override { return "ClientSpatialStreaming"; }

    void setGameRealm(GameRealm* realm) { m_realm = realm; }
    SpatialStreamingFocusStack& focusStack() { return *m_focusStack; }
    LoadGridResource* currentGrid() const { return m_currentGrid; }
    const char* levelName() const { return m_levelName; }

    // Fills the slots of one entry; answers its LOD byte.
    uint8_t buildNames(const LoadGridResource& grid, const char* levelName,
                       const LoadGridEntry& entry, StreamingNameSlots& slots) const;
    // prefix + "_" (when not empty) + "terrainlayout_" + file name of path + "_" + platform.
    static void makeTerrainLayoutName(char* out, uint32_t size, const char* prefix,
                                      const char* path, uint32_t platform);

    // Inspection for tests and debug display.
    uint32_t requestedCount() const { return uint32_t(m_requested.size()); }
    const char* requestedName(uint32_t i) const { return m_requested[i].text; }
    uint32_t blockingCount() const { return uint32_t(m_blocking.size()); }
    const char* blockingName(uint32_t i) const { return m_blocking[i].text; }
    bool isBookmarkActive() const { return m_bookmarkActive; }
    uint32_t settleCountdown() const { return m_settleCountdown; }

private:
    using EntryList = qvstl::vector<LoadGridEntry, StreamingListAllocator>;
    using NameList = qvstl::vector<StreamingName, StreamingListAllocator>;

    void setCurrentGrid(LoadGridResource* grid);
    void pickLoadedGrid();
    void issueRequests();
    bool requestStreamIn(const char* name, bool highPriority);
    void requestStreamOut(const char* name);
    bool isNameReady(const char* name) const;
    bool isEntryReady(const LoadGridEntry& entry, uint32_t slotMask);
    void sortByPriority(float px, float pz, const LoadGridEntry& a, const LoadGridEntry& b);
    static void pushName(NameList& list, const char* name);
    static int32_t findName(const NameList& list, const char* name);
    static void removeAt(NameList& list, uint32_t i);

    bool m_enabled = false;
    bool m_enableAllowed = true;
    LoadGridResource* m_grids[kMaxGrids] = {};
    uint32_t m_gridCount = 0;
    char m_levelName[256] = {};
    LoadGridResource* m_currentGrid = nullptr;
    bool m_hasPosition = false;
    float m_lastX = 0, m_lastZ = 0;
    EntryList m_current, m_removed;
    NameList m_unload, m_loadA, m_loadB;
    EntryList m_previous;
    NameList m_requested, m_blocking;
    GameRealm* m_realm = nullptr;
    SpatialStreamingFocusStack* m_focusStack = nullptr;
    bool m_bookmarkActive = false;
    PositionSpatialStreamingFocus m_bookmarkFocus;
    uint32_t m_settleCountdown = 0;
    uint8_t m_suppressLodChunks = 0;
    Qv::Allocator::ICoreAllocator* m_allocator;
    StreamingNameSlots m_slots;   // scratch of one entry's names
    StreamingNameSlots m_bestLod; // the best-LOD set
};

} // namespace km
