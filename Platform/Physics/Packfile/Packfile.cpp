#include "Platform/Physics/Packfile/Packfile.h"

#include <algorithm>
#include <vector>

namespace Platform::Physics::Packfile
{

namespace
{

uint32_t readWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Section
{
    uint32_t offset, size, localBytes, globalBytes;
};

struct Target
{
    uint32_t section, offset;
};

struct Fixup
{
    uint64_t key; // section << 32 | word offset
    Target target;
    bool used;
};

struct Region
{
    uint32_t section, start, end;
    bool operator<(const Region& o) const
    {
        return section != o.section ? section < o.section : start < o.start;
    }
};

enum class SlotType : uint8_t
{
    Object,
    Array,
    Text,
};

struct Slot
{
    uint32_t offset;
    SlotType type;
    ObjectKind element; // the object kind pointed to (Object, Array)
};

// The pointer words of each object kind.
const Slot kContainerSlots[] = {{0, SlotType::Array, ObjectKind::Shape},
                                {8, SlotType::Array, ObjectKind::ConstraintData}};
const Slot kPhysicsDataSlots[] = {{0, SlotType::Array, ObjectKind::System}};
const Slot kSystemSlots[] = {{0, SlotType::Array, ObjectKind::Body},
                             {8, SlotType::Array, ObjectKind::ConstraintData},
                             {16, SlotType::Text, ObjectKind::Body}};
const Slot kBodySlots[] = {{0, SlotType::Object, ObjectKind::Shape},
                           {48, SlotType::Text, ObjectKind::Body}};
const Slot kConstraintSlots[] = {{4, SlotType::Object, ObjectKind::Body},
                                 {8, SlotType::Object, ObjectKind::Body}};

struct SlotList
{
    const Slot* slots;
    uint32_t count;
};

SlotList slotsOf(ObjectKind kind)
{
    switch (kind)
    {
    case ObjectKind::Container:
        return {kContainerSlots, 2};
    case ObjectKind::PhysicsData:
        return {kPhysicsDataSlots, 1};
    case ObjectKind::System:
        return {kSystemSlots, 3};
    case ObjectKind::Body:
        return {kBodySlots, 2};
    case ObjectKind::ConstraintData:
        return {kConstraintSlots, 2};
    case ObjectKind::Shape:
        break;
    }
    return {nullptr, 0};
}

class Validator
{
public:
    Validator(const uint8_t* base, uint32_t size) : m_base(base), m_size(size) {}

    bool run(const uint8_t* fixups, uint32_t fixupBytes, bool appended);
    const std::vector<Section>& sections() const { return m_sections; }
    const std::vector<Fixup>& fixups() const { return m_fixups; }

private:
    bool readTables(bool appended, const uint8_t*& fixups, uint32_t& fixupBytes);
    bool readFixups(const uint8_t* fixups, uint32_t fixupBytes);
    Fixup* findFixup(uint32_t section, uint32_t offset);
    bool isObject(const Target& t, ObjectKind kind) const;
    bool checkSlot(uint32_t section, uint32_t objectOffset, const Slot& slot);
    bool addRegion(uint32_t section, uint32_t start, uint64_t end);

    const uint8_t* m_base;
    uint32_t m_size;
    uint32_t m_objectCount = 0;
    uint32_t m_objectTable = 0;
    std::vector<Section> m_sections;
    std::vector<Fixup> m_fixups;
    std::vector<std::pair<uint64_t, ObjectKind>> m_objects; // sorted by section << 32 | offset
    std::vector<Region> m_regions;
    std::vector<Region> m_arrays; // array regions already checked
};

bool Validator::readTables(bool appended, const uint8_t*& fixups, uint32_t& fixupBytes)
{
    if (m_size < kHeaderSize || m_size >= 0x80000000u)
        return false;
    if (readWord(m_base) != kMagic || readWord(m_base + 4) != kVersion)
        return false;
    const uint32_t sectionCount = readWord(m_base + 8);
    m_objectCount = readWord(m_base + 12);
    m_objectTable = readWord(m_base + 16);
    const uint32_t rootIndex = readWord(m_base + 20);
    const uint32_t appendedOffset = readWord(m_base + 24);
    const uint32_t appendedBytes = readWord(m_base + 28);
    if (sectionCount == 0 || sectionCount > kMaxSections)
        return false;
    if (m_objectTable != kHeaderSize + sectionCount * kSectionHeaderSize)
        return false;
    const uint64_t tablesEnd = uint64_t(m_objectTable) + uint64_t(m_objectCount) * kObjectEntrySize;
    if (tablesEnd > m_size || rootIndex >= m_objectCount)
        return false;

    uint64_t previousEnd = tablesEnd;
    for (uint32_t i = 0; i < sectionCount; ++i)
    {
        const uint8_t* h = m_base + kHeaderSize + i * kSectionHeaderSize;
        Section s{readWord(h), readWord(h + 4), readWord(h + 8), readWord(h + 12)};
        if (s.offset % 16 != 0 || s.offset < previousEnd || uint64_t(s.offset) + s.size > m_size)
            return false;
        if (s.localBytes % kLocalFixupSize != 0 || s.globalBytes % kGlobalFixupSize != 0)
            return false;
        previousEnd = uint64_t(s.offset) + s.size;
        m_sections.push_back(s);
    }

    if (appended)
    {
        if (appendedOffset < previousEnd || uint64_t(appendedOffset) + appendedBytes > m_size)
            return false;
        fixups = m_base + appendedOffset;
        fixupBytes = appendedBytes;
    }
    else if (appendedOffset != 0 || appendedBytes != 0)
        return false;

    for (uint32_t i = 0; i < m_objectCount; ++i)
    {
        const uint8_t* e = m_base + m_objectTable + i * kObjectEntrySize;
        const uint32_t section = readWord(e), offset = readWord(e + 4), kind = readWord(e + 8);
        const uint32_t size = objectSize(kind);
        if (size == 0 || section >= sectionCount || offset % 4 != 0 ||
            uint64_t(offset) + size > m_sections[section].size)
            return false;
        m_objects.push_back({uint64_t(section) << 32 | offset, ObjectKind(kind)});
        m_regions.push_back({section, offset, offset + size});
    }
    std::sort(m_objects.begin(), m_objects.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint32_t rootKind = readWord(m_base + m_objectTable + rootIndex * kObjectEntrySize + 8);
    return rootKind == uint32_t(ObjectKind::Container) ||
           rootKind == uint32_t(ObjectKind::PhysicsData);
}

bool Validator::readFixups(const uint8_t* fixups, uint32_t fixupBytes)
{
    uint64_t localTotal = 0, globalTotal = 0;
    for (const Section& s : m_sections)
    {
        localTotal += s.localBytes;
        globalTotal += s.globalBytes;
    }
    if (localTotal + globalTotal != fixupBytes)
        return false;
    const uint8_t* local = fixups;
    const uint8_t* global = fixups + localTotal;
    for (uint32_t i = 0; i < m_sections.size(); ++i)
    {
        const Section& s = m_sections[i];
        for (uint32_t k = 0; k < s.localBytes / kLocalFixupSize; ++k, local += kLocalFixupSize)
            m_fixups.push_back(
                {uint64_t(i) << 32 | readWord(local), {i, readWord(local + 4)}, false});
        for (uint32_t k = 0; k < s.globalBytes / kGlobalFixupSize; ++k, global += kGlobalFixupSize)
            m_fixups.push_back({uint64_t(i) << 32 | readWord(global),
                                {readWord(global + 4), readWord(global + 8)},
                                false});
    }
    for (const Fixup& f : m_fixups)
    {
        const uint32_t section = uint32_t(f.key >> 32), word = uint32_t(f.key);
        if (word % 4 != 0 || uint64_t(word) + 4 > m_sections[section].size)
            return false;
        if (f.target.section >= m_sections.size() ||
            f.target.offset >= m_sections[f.target.section].size)
            return false;
    }
    std::sort(m_fixups.begin(), m_fixups.end(),
              [](const Fixup& a, const Fixup& b) { return a.key < b.key; });
    for (size_t i = 1; i < m_fixups.size(); ++i)
        if (m_fixups[i].key == m_fixups[i - 1].key)
            return false; // a word listed twice
    return true;
}

Fixup* Validator::findFixup(uint32_t section, uint32_t offset)
{
    const uint64_t key = uint64_t(section) << 32 | offset;
    auto it = std::lower_bound(m_fixups.begin(), m_fixups.end(), key,
                               [](const Fixup& f, uint64_t k) { return f.key < k; });
    return it != m_fixups.end() && it->key == key ? &*it : nullptr;
}

bool Validator::isObject(const Target& t, ObjectKind kind) const
{
    const uint64_t key = uint64_t(t.section) << 32 | t.offset;
    auto it = std::lower_bound(m_objects.begin(), m_objects.end(), key,
                               [](const auto& o, uint64_t k) { return o.first < k; });
    return it != m_objects.end() && it->first == key && it->second == kind;
}

bool Validator::addRegion(uint32_t section, uint32_t start, uint64_t end)
{
    if (end > m_sections[section].size)
        return false;
    m_regions.push_back({section, start, uint32_t(end)});
    return true;
}

bool Validator::checkSlot(uint32_t section, uint32_t objectOffset, const Slot& slot)
{
    const uint32_t wordOffset = objectOffset + slot.offset;
    const uint8_t* word = m_base + m_sections[section].offset + wordOffset;
    Fixup* fixup = findFixup(section, wordOffset);
    const uint32_t count = slot.type == SlotType::Array ? readWord(word + 4) : 0;
    if (!fixup)
        return readWord(word) == 0 && count == 0; // null: nothing may claim otherwise
    fixup->used = true;
    const Target t = fixup->target;
    const Section& ts = m_sections[t.section];
    switch (slot.type)
    {
    case SlotType::Object:
        return isObject(t, slot.element);
    case SlotType::Text:
    {
        const uint8_t* start = m_base + ts.offset + t.offset;
        const void* nul = std::memchr(start, 0, ts.size - t.offset);
        if (!nul)
            return false;
        return addRegion(t.section, t.offset,
                         uint64_t(static_cast<const uint8_t*>(nul) - start) + t.offset + 1);
    }
    case SlotType::Array:
    {
        if (t.offset % 4 != 0 || count > (ts.size - t.offset) / 4)
            return false;
        const Region region{t.section, t.offset, t.offset + count * 4};
        for (const Region& seen : m_arrays)
            if (seen.section == region.section && seen.start == region.start &&
                seen.end == region.end)
                return true; // the same array named twice: checked once
        m_arrays.push_back(region);
        if (!addRegion(t.section, region.start, region.end))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            Fixup* element = findFixup(t.section, t.offset + i * 4);
            if (!element || !isObject(element->target, slot.element))
                return false;
            element->used = true;
        }
        return true;
    }
    }
    return false;
}

bool Validator::run(const uint8_t* fixups, uint32_t fixupBytes, bool appended)
{
    if (!readTables(appended, fixups, fixupBytes) || !readFixups(fixups, fixupBytes))
        return false;
    for (const auto& [key, kind] : m_objects)
    {
        const SlotList list = slotsOf(kind);
        for (uint32_t i = 0; i < list.count; ++i)
            if (!checkSlot(uint32_t(key >> 32), uint32_t(key), list.slots[i]))
                return false;
    }
    for (const Fixup& f : m_fixups)
        if (!f.used)
            return false; // a fix-up of a word that is no pointer
    std::sort(m_regions.begin(), m_regions.end());
    for (size_t i = 1; i < m_regions.size(); ++i)
        if (m_regions[i].section == m_regions[i - 1].section &&
            m_regions[i].start < m_regions[i - 1].end)
            return false; // objects, arrays and texts may not share bytes
    return true;
}

LoadedPackfile load(void* buffer, uint32_t size, const void* fixups, uint32_t fixupBytes,
                    bool appended)
{
    if (!buffer || reinterpret_cast<uintptr_t>(buffer) % 4 != 0)
        return {};
    uint8_t* base = static_cast<uint8_t*>(buffer);
    Validator validator(base, size);
    if (!validator.run(static_cast<const uint8_t*>(fixups), fixupBytes, appended))
        return {};
    for (const Fixup& f : validator.fixups())
    {
        const Section& ws = validator.sections()[uint32_t(f.key >> 32)];
        const Section& ts = validator.sections()[f.target.section];
        const int64_t word = int64_t(ws.offset) + int64_t(uint32_t(f.key));
        const int64_t target = int64_t(ts.offset) + f.target.offset;
        const int32_t relative = int32_t(target - word); // |relative| < size < 2^31
        std::memcpy(base + word, &relative, 4);
    }
    return LoadedPackfile(base, size);
}

} // namespace

uint32_t objectSize(uint32_t kind)
{
    switch (ObjectKind(kind))
    {
    case ObjectKind::Container:
        return sizeof(PackContainer);
    case ObjectKind::PhysicsData:
        return sizeof(PackPhysicsData);
    case ObjectKind::System:
        return sizeof(PackSystem);
    case ObjectKind::Body:
        return sizeof(PackBody);
    case ObjectKind::Shape:
        return sizeof(PackShape);
    case ObjectKind::ConstraintData:
        return sizeof(PackConstraintData);
    }
    return 0;
}

uint32_t LoadedPackfile::objectCount() const
{
    return m_base ? readWord(m_base + 12) : 0;
}

ObjectKind LoadedPackfile::kindOf(uint32_t index) const
{
    return ObjectKind(readWord(m_base + readWord(m_base + 16) + index * kObjectEntrySize + 8));
}

void* LoadedPackfile::object(uint32_t index) const
{
    const uint8_t* entry = m_base + readWord(m_base + 16) + index * kObjectEntrySize;
    const uint32_t section = readWord(entry);
    const uint32_t sectionOffset = readWord(m_base + kHeaderSize + section * kSectionHeaderSize);
    return m_base + sectionOffset + readWord(entry + 4);
}

void* LoadedPackfile::root() const
{
    return m_base ? object(readWord(m_base + 20)) : nullptr;
}

ObjectKind LoadedPackfile::rootKind() const
{
    return kindOf(readWord(m_base + 20));
}

void* LoadedPackfile::findObject(ObjectKind kind, int32_t after, uint32_t* index) const
{
    const uint32_t count = objectCount();
    for (uint32_t i = after < 0 ? 0 : uint32_t(after) + 1; i < count; ++i)
        if (kindOf(i) == kind)
        {
            if (index)
                *index = i;
            return object(i);
        }
    return nullptr;
}

LoadedPackfile loadInPlace(void* buffer, uint32_t size)
{
    return load(buffer, size, nullptr, 0, true);
}

LoadedPackfile loadInPlaceWithFixups(void* buffer, uint32_t size, const void* fixups,
                                     uint32_t fixupBytes)
{
    if (!fixups && fixupBytes != 0)
        return {};
    return load(buffer, size, fixups, fixupBytes, false);
}

void unloadInPlace(void* buffer, uint32_t size)
{
    if (!buffer || size < kHeaderSize)
        return;
    uint8_t* base = static_cast<uint8_t*>(buffer);
    if (readWord(base) == kMagic)
    {
        const uint32_t dead = kUnloadedMagic;
        std::memcpy(base, &dead, 4);
    }
}

} // namespace Platform::Physics::Packfile
