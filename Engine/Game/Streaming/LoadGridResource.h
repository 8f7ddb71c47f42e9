// The load grid of a streamed level: maps a world position (x, z) to the short list of grid
// entries (sub-level pieces, their kind, LOD and area) that matter there.
//
// The file is an 84-byte header of 21 little-endian 32-bit words followed by one data block
// holding the entry, list-start, list-item, block and cell tables, the name table and the area
// table. The loaded grid keeps byte offsets into its block, never raw pointers, and `load`
// checks every table, index and offset against the block, so every lookup stays inside it.
#pragma once

#include "Engine/Core/Partition/ResourceCompartment.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace km
{

class Allocator;
class Stream;

// One grid entry as stored (8 bytes): word 0 is kind << 24 | name offset.
struct LoadGridEntry
{
    uint32_t kindAndName = 0;
    uint8_t lod = 0;
    uint8_t pointCountPlusOne = 0;
    uint16_t areaOffset = 0;

    static LoadGridEntry make(uint32_t kind, uint32_t nameOffset, uint8_t lod,
                              uint8_t pointCountPlusOne, uint16_t areaOffset)
    {
        return {(kind << 24) | (nameOffset & 0xFFFFFFu), lod, pointCountPlusOne, areaOffset};
    }
    uint32_t kind() const { return kindAndName >> 24; }
    uint32_t nameOffset() const { return kindAndName & 0xFFFFFFu; }
    bool hasArea() const { return areaOffset != kLoadGridNoArea; }
    bool operator==(const LoadGridEntry& o) const;

    static constexpr uint16_t kLoadGridNoArea = 0xFFFF;
};
static_assert(sizeof(LoadGridEntry) == 8);
static_assert(offsetof(LoadGridEntry, lod) == 4 && offsetof(LoadGridEntry, areaOffset) == 6);

// The 64-bit order key: word 0, LOD, point count and area offset from high to low.
uint64_t loadGridEntryKey(const LoadGridEntry& entry);

// List item bits.
constexpr uint16_t kLoadGridItemStreamed = 0x8000;
constexpr uint16_t kLoadGridItemComplete = 0x4000;
constexpr uint16_t kLoadGridItemLast = 0x2000;
constexpr uint16_t kLoadGridItemEntryMask = 0x1FFF;

constexpr uint32_t kLoadGridHeaderWords = 21;
constexpr uint32_t kLoadGridHeaderSize = kLoadGridHeaderWords * 4;

// What an entry says about itself; vertices are read with LoadGridResource::vertex.
struct LoadGridEntryInfo
{
    uint32_t kind = 0;
    uint8_t lod = 0;
    float centreX = 0, centreZ = 0;
    uint32_t pointCount = 0;
    const char* name = "";
};

class LoadGridResource : public ResourceObject
{
public:
    KM_REFLECTED_STATICS_(LoadGridResource, ClassInfo, ClassInfoData)
    virtual ClassInfo* getType() const { return &s_typeInfo; }

    // Header word indices.
    enum HeaderWord : uint32_t
    {
        BlockSize = 1,
        EntryCount = 4,
        ListStartCount = 5,
        ListItemCount = 6,
        BlockCount = 7,
        BlockShift = 8,
        InverseCellSize = 9,
        BaseX = 10,
        BaseZ = 11,
        FirstCellX = 12,
        FirstCellZ = 13,
        WidthInBlocks = 14,
        DepthInBlocks = 15,
        NameTableOffset = 16,
        AreaTableOffset = 18,
        Usable = 20,
    };

    LoadGridResource() = default;
    LoadGridResource(const LoadGridResource&) = delete;
    LoadGridResource& operator=(const LoadGridResource&) = delete;
    ~LoadGridResource() override;

    // A grid read from the stream into an object of the allocator (16-byte aligned) with no
    // reference yet, which the last release frees there; null when the load is refused or
    // there is no memory.
    static LoadGridResource* create(Allocator& allocator, Stream& stream);

    void addRef() override;
    // Frees the block and destroys the object when the last reference goes: an object from
    // create goes back to its allocator, any other must have come from new.
    void release() override;
    // Header word 20 is non-zero.
    virtual bool isLoaded() const;

    // Reads the header and block from the stream; false (and nothing kept) when the stream ends
    // early, the block cannot be allocated or any table, index or offset does not fit the block.
    bool load(Stream& stream, Allocator& allocator);

    // Index of the first list item of the cell at (x, z), or -1.
    int32_t findCellList(float x, float z) const;
    struct ListItem
    {
        LoadGridEntry entry;
        bool streamed = false;
        bool complete = false;
        int32_t next = -1;
    };
    ListItem nextListItem(int32_t index) const;

    // Appends the entries streamed in the cell at (x, z) to out (anything with pushBack or
    // push_back of a LoadGridEntry); false when an item of the cell lacks the complete bit.
    template <class Out> bool collectEntries(float x, float z, Out& out) const
    {
        bool complete = true;
        for (int32_t i = findCellList(x, z); i != -1;)
        {
            const ListItem item = nextListItem(i);
            complete = complete && item.complete;
            if (item.streamed)
                out.push_back(item.entry);
            i = item.next;
        }
        return complete;
    }

    LoadGridEntryInfo describeEntry(const LoadGridEntry& entry) const;
    // Vertex i (x, z) of an entry's area; i below describeEntry(entry).pointCount.
    void vertex(const LoadGridEntry& entry, uint32_t i, float& x, float& z) const;
    // Whether (x, z) lies in the entry's area (even-odd rule); no area contains nothing.
    bool areaContains(const LoadGridEntry& entry, float x, float z) const;

    uint32_t headerWord(uint32_t i) const { return i < kLoadGridHeaderWords ? m_header[i] : 0; }
    float headerFloat(uint32_t i) const;
    uint32_t refCount() const { return m_refCount.load(); }

private:
    bool validate() const;
    void clear();
    uint16_t u16At(uint32_t offset) const;
    uint32_t u32At(uint32_t offset) const;
    float floatAt(uint32_t offset) const;
    LoadGridEntry entryAt(uint32_t index) const;
    uint32_t areaStart(const LoadGridEntry& entry) const;

    std::atomic<uint32_t> m_refCount{1};
    Allocator* m_objectAllocator = nullptr; // set by create
    uint8_t* m_block = nullptr;
    Allocator* m_allocator = nullptr;
    uint32_t m_header[kLoadGridHeaderWords] = {};
    // Byte offsets of the tables inside the block.
    uint32_t m_entries = 0, m_listStarts = 0, m_listItems = 0, m_blocks = 0, m_cells = 0;
    uint32_t m_cellCount = 0;
};

// The resource provider of load grids: one type (LoadGridResource, no scattered reads), each
// grid made from a stream holding its file. It takes no part in the compartments' passes.
class LoadGridLoader : public ResourceProvider
{
public:
    LoadGridLoader() : ResourceProvider(0) {}
    void post(const ProviderRequest& request) override;
    const ResourceTypeRecord* typeTable(uint32_t* count) override;
    ResourceObject* createFromStream(Allocator* allocator, uint32_t typeHash, const char* name,
                                     const uint8_t* metadata, Stream& stream,
                                     ResourceHandle* entry) override;
};

// Morton code: bit i of x to bit 2i, bit i of z to bit 2i + 1.
uint32_t interleaveBits(uint32_t x, uint32_t z);

} // namespace km
