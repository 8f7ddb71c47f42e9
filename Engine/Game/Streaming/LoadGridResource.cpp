// Load-grid loading, validation and lookups. Every read of the block goes through the offset
// helpers below; `validate` has proved at load time that each one the lookups can reach fits.
#include "Engine/Game/Streaming/LoadGridResource.h"

#include "Engine/Core/Math/Geometry.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Game/Streaming/StreamerRenderSettings.h"

#include <cmath>
#include <cstring>
#include <new>

namespace km
{

KM_CLASS(LoadGridResource, LoadGridResource, GameStreaming)

bool LoadGridEntry::operator==(const LoadGridEntry& o) const
{
    return loadGridEntryKey(*this) == loadGridEntryKey(o);
}

uint64_t loadGridEntryKey(const LoadGridEntry& e)
{
    return (uint64_t(e.kindAndName) << 32) | (uint64_t(e.lod) << 24) |
           (uint64_t(e.pointCountPlusOne) << 16) | uint64_t(e.areaOffset);
}

uint32_t interleaveBits(uint32_t x, uint32_t z)
{
    uint32_t code = 0;
    for (uint32_t i = 0; i < 16; ++i)
        code |= ((x >> i) & 1u) << (2 * i) | ((z >> i) & 1u) << (2 * i + 1);
    return code;
}

LoadGridResource::~LoadGridResource()
{
    clear();
}

void LoadGridResource::clear()
{
    if (m_block && m_allocator)
        m_allocator->free(m_block);
    m_block = nullptr;
    std::memset(m_header, 0, sizeof(m_header));
    m_entries = m_listStarts = m_listItems = m_blocks = m_cells = m_cellCount = 0;
}

void LoadGridResource::addRef()
{
    m_refCount.fetch_add(1);
}

void LoadGridResource::release()
{
    if (m_refCount.fetch_sub(1) != 1)
        return;
    if (Allocator* allocator = m_objectAllocator)
    {
        this->~LoadGridResource();
        allocator->free(this);
        return;
    }
    delete this;
}

LoadGridResource* LoadGridResource::create(Allocator& allocator, Stream& stream)
{
    void* memory = allocator.alloc(uint32_t(sizeof(LoadGridResource)), 16);
    if (!memory)
        return nullptr;
    auto* grid = new (memory) LoadGridResource();
    grid->m_refCount.store(0);
    grid->m_objectAllocator = &allocator;
    if (grid->load(stream, allocator))
        return grid;
    grid->~LoadGridResource();
    allocator.free(memory);
    return nullptr;
}

// ---- LoadGridLoader ---------------------------------------------------------------------------

void LoadGridLoader::post(const ProviderRequest& request)
{
    // Nothing to do for a pass: the loader is done with it at once.
    if (request.outstanding)
        request.outstanding->fetch_sub(1);
}

const ResourceTypeRecord* LoadGridLoader::typeTable(uint32_t* count)
{
    static const ResourceTypeRecord s_types[1] = {
        {&LoadGridResource::s_typeInfo, nullptr, 0, 0, 0}};
    if (count)
        *count = 1;
    return s_types;
}

ResourceObject* LoadGridLoader::createFromStream(Allocator* allocator, uint32_t, const char*,
                                                 const uint8_t*, Stream& stream, ResourceHandle*)
{
    return allocator ? LoadGridResource::create(*allocator, stream) : nullptr;
}

bool LoadGridResource::isLoaded() const
{
    return m_header[Usable] != 0;
}

float LoadGridResource::headerFloat(uint32_t i) const
{
    float f;
    const uint32_t w = headerWord(i);
    std::memcpy(&f, &w, 4);
    return f;
}

bool LoadGridResource::load(Stream& stream, Allocator& allocator)
{
    clear();
    m_allocator = &allocator;
    uint32_t header[kLoadGridHeaderWords];
    for (uint32_t i = 0; i < kLoadGridHeaderWords; ++i)
    {
        uint8_t bytes[4];
        if (stream.read(bytes, 4) != 0)
            return false;
        header[i] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                    uint32_t(bytes[3]) << 24;
    }
    const uint32_t size = header[BlockSize];
    uint8_t* block = nullptr;
    // A block larger than what the stream still holds cannot be read: refuse before allocating.
    if (stream.remaining() < size)
        return false;
    if (size)
    {
        block = static_cast<uint8_t*>(allocator.alloc(size, 16));
        if (!block)
            return false;
        if (stream.read(block, size) != 0)
        {
            allocator.free(block);
            return false;
        }
    }
    std::memcpy(m_header, header, sizeof(header));
    m_block = block;
    m_entries = 0;
    m_listStarts = 0;
    const uint64_t listStarts = uint64_t(header[EntryCount]) * 8;
    const uint64_t listItems = listStarts + uint64_t(header[ListStartCount]) * 4;
    const uint64_t blocks = listItems + uint64_t(header[ListItemCount]) * 2;
    const uint64_t cells = blocks + uint64_t(header[BlockCount]) * 2;
    if (cells > size)
    {
        clear();
        return false;
    }
    m_listStarts = uint32_t(listStarts);
    m_listItems = uint32_t(listItems);
    m_blocks = uint32_t(blocks);
    m_cells = uint32_t(cells);
    m_cellCount = (size - m_cells) / 2;
    if (!validate())
    {
        clear();
        return false;
    }
    return true;
}

uint16_t LoadGridResource::u16At(uint32_t offset) const
{
    uint16_t v;
    std::memcpy(&v, m_block + offset, 2);
    return v;
}

uint32_t LoadGridResource::u32At(uint32_t offset) const
{
    uint32_t v;
    std::memcpy(&v, m_block + offset, 4);
    return v;
}

float LoadGridResource::floatAt(uint32_t offset) const
{
    float v;
    std::memcpy(&v, m_block + offset, 4);
    return v;
}

LoadGridEntry LoadGridResource::entryAt(uint32_t index) const
{
    LoadGridEntry e;
    std::memcpy(&e, m_block + m_entries + index * 8u, 8);
    return e;
}

uint32_t LoadGridResource::areaStart(const LoadGridEntry& entry) const
{
    return m_header[AreaTableOffset] + entry.areaOffset;
}

bool LoadGridResource::validate() const
{
    const uint32_t size = m_header[BlockSize];
    const uint32_t shift = m_header[BlockShift];
    if (shift > 15)
        return false;
    const uint64_t cellsPerBlock = uint64_t(1) << (2 * shift);
    if (uint64_t(m_header[WidthInBlocks]) * m_header[DepthInBlocks] > m_header[BlockCount])
        return false;
    // Present blocks name whole runs of cells; their cells name list starts.
    // Blocks may share a run of cells: each run is checked once, so the work stays within the
    // size of the cell table.
    const uint32_t gridBlocks = m_header[WidthInBlocks] * m_header[DepthInBlocks];
    uint64_t checkedRuns[65536 / 64] = {};
    for (uint32_t b = 0; b < gridBlocks; ++b)
    {
        const uint16_t value = u16At(m_blocks + b * 2);
        if (value == 0xFFFF || (checkedRuns[value / 64] >> (value % 64)) & 1u)
            continue;
        checkedRuns[value / 64] |= uint64_t(1) << (value % 64);
        if ((uint64_t(value) + 1) * cellsPerBlock > m_cellCount)
            return false;
        for (uint64_t c = 0; c < cellsPerBlock; ++c)
        {
            const uint16_t cell = u16At(m_cells + uint32_t((value * cellsPerBlock + c) * 2));
            if (cell != 0xFFFF && cell >= m_header[ListStartCount])
                return false;
        }
    }
    // Every list must end inside the item table; items up to the last end name real entries.
    int64_t lastEnd = -1;
    for (uint32_t i = 0; i < m_header[ListItemCount]; ++i)
    {
        const uint16_t item = u16At(m_listItems + i * 2);
        if (item & kLoadGridItemLast)
            lastEnd = i;
    }
    for (int64_t i = 0; i <= lastEnd; ++i)
        if ((u16At(m_listItems + uint32_t(i) * 2) & kLoadGridItemEntryMask) >= m_header[EntryCount])
            return false;
    for (uint32_t i = 0; i < m_header[ListStartCount]; ++i)
        if (int64_t(u32At(m_listStarts + i * 4)) > lastEnd)
            return false;
    // Names end inside the block (a name is terminated when a zero byte lies at or after its
    // start); areas hold their centre and points inside it.
    int64_t lastZero = -1;
    for (uint32_t i = size; i-- > 0;)
        if (m_block[i] == 0)
        {
            lastZero = i;
            break;
        }
    for (uint32_t i = 0; i < m_header[EntryCount]; ++i)
    {
        const LoadGridEntry e = entryAt(i);
        const uint64_t name = uint64_t(m_header[NameTableOffset]) + e.nameOffset();
        if (int64_t(name) > lastZero)
            return false;
        if (e.hasArea())
        {
            const uint64_t area = uint64_t(m_header[AreaTableOffset]) + e.areaOffset;
            if (e.pointCountPlusOne == 0 || area + uint64_t(e.pointCountPlusOne) * 8 > size)
                return false;
        }
    }
    return true;
}

int32_t LoadGridResource::findCellList(float x, float z) const
{
    if (!m_block)
        return -1;
    const float dx = float(double(x) - double(headerFloat(BaseX)));
    const float dz = float(double(z) - double(headerFloat(BaseZ)));
    const float inverse = headerFloat(InverseCellSize);
    const float tx = dx * inverse, tz = dz * inverse;
    // Positions beyond any cell index (or not numbers) are outside.
    if (!(std::fabs(tx) < 2147483520.0f) || !(std::fabs(tz) < 2147483520.0f))
        return -1;
    // The integer part, then one less for a negative offset (stored grids rely on this rule).
    const int64_t ix = int64_t(int32_t(tx)) - (dx < 0 ? 1 : 0);
    const int64_t iz = int64_t(int32_t(tz)) - (dz < 0 ? 1 : 0);
    const int64_t firstX = int32_t(m_header[FirstCellX]), firstZ = int32_t(m_header[FirstCellZ]);
    if (ix < firstX || iz < firstZ)
        return -1;
    const uint32_t shift = m_header[BlockShift];
    const uint64_t cx = uint64_t(ix - firstX), cz = uint64_t(iz - firstZ);
    if (cx >= (uint64_t(m_header[WidthInBlocks]) << shift) ||
        cz >= (uint64_t(m_header[DepthInBlocks]) << shift))
        return -1;
    const uint64_t blockIndex = (cz >> shift) * m_header[WidthInBlocks] + (cx >> shift);
    const uint16_t b = u16At(m_blocks + uint32_t(blockIndex * 2));
    if (b == 0xFFFF)
        return -1;
    const uint32_t mask = (1u << shift) - 1;
    const uint64_t cellIndex =
        (uint64_t(b) << (2 * shift)) + interleaveBits(uint32_t(cx) & mask, uint32_t(cz) & mask);
    const uint16_t c = u16At(m_cells + uint32_t(cellIndex * 2));
    if (c == 0xFFFF)
        return -1;
    return int32_t(u32At(m_listStarts + uint32_t(c) * 4));
}

LoadGridResource::ListItem LoadGridResource::nextListItem(int32_t index) const
{
    ListItem out;
    const uint16_t item = u16At(m_listItems + uint32_t(index) * 2);
    out.entry = entryAt(item & kLoadGridItemEntryMask);
    out.streamed = (item & kLoadGridItemStreamed) != 0;
    out.complete = (item & kLoadGridItemComplete) != 0;
    out.next = (item & kLoadGridItemLast) ? -1 : index + 1;
    return out;
}

LoadGridEntryInfo LoadGridResource::describeEntry(const LoadGridEntry& entry) const
{
    LoadGridEntryInfo info;
    info.kind = entry.kind();
    info.lod = entry.lod;
    if (m_block)
        info.name =
            reinterpret_cast<const char*>(m_block + m_header[NameTableOffset] + entry.nameOffset());
    if (entry.hasArea() && m_block)
    {
        const uint32_t area = areaStart(entry);
        info.centreX = floatAt(area);
        info.centreZ = floatAt(area + 4);
        info.pointCount = entry.pointCountPlusOne - 1u;
    }
    return info;
}

void LoadGridResource::vertex(const LoadGridEntry& entry, uint32_t i, float& x, float& z) const
{
    const uint32_t at = areaStart(entry) + 8 + i * 8;
    x = floatAt(at);
    z = floatAt(at + 4);
}

bool LoadGridResource::areaContains(const LoadGridEntry& entry, float x, float z) const
{
    if (!entry.hasArea() || !m_block || entry.pointCountPlusOne < 4)
        return false;
    // The vertices may sit at any byte offset in the block: copy them into aligned storage.
    float points[2 * 255];
    const uint32_t n = entry.pointCountPlusOne - 1u;
    std::memcpy(points, m_block + areaStart(entry) + 8, n * 8u);
    return isPointInPolygon(x, z, points, n);
}

} // namespace km
