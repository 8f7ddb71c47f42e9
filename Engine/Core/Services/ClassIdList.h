// ClassIdList: the class ids a query accepts, with room for 16 ids inside the object. Past 16 it
// moves to storage from the allocator that owns the list (twice the current number of ids on
// each growth); the inline room is never freed.
//
// Entry points: class ids of a query, 16 inline.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class ClassInfo;

class ClassIdList
{
public:
    using Ids = qvstl::fixed_vector<uint16_t, 16, true, ContainerAllocator>;

    ClassIdList() = default;
    explicit ClassIdList(const ClassInfo* type);
    ClassIdList(const ClassInfo* type, bool includeDescendants);

    // Every id from the class's to its last descendant's with the flag, else the class's alone.
    void addType(const ClassInfo* type, bool includeDescendants);
    void addClass(const ClassInfo* type);
    void addId(uint16_t id) { m_ids.push_back(id); }

    const uint16_t* begin() const { return m_ids.begin(); }
    const uint16_t* end() const { return m_ids.end(); }
    uint32_t size() const { return uint32_t(m_ids.size()); }
    uint32_t capacity() const { return uint32_t(m_ids.capacity()); }
    bool usesInlineStorage() const { return m_ids.uses_inline_buffer(); }
    bool contains(uint16_t id) const;

private:
    Ids m_ids;
};

} // namespace km
