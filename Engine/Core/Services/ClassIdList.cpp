// ClassIdList filling from reflected classes.
#include "Engine/Core/Services/ClassIdList.h"

#include "Engine/Core/Reflection/TypeInfo.h"

namespace km
{

ClassIdList::ClassIdList(const ClassInfo* type)
{
    addClass(type);
}

ClassIdList::ClassIdList(const ClassInfo* type, bool includeDescendants)
{
    addType(type, includeDescendants);
}

void ClassIdList::addType(const ClassInfo* type, bool includeDescendants)
{
    if (!type)
        return;
    const ClassIdRange range = ClassIdRange::ofType(type, includeDescendants);
    for (uint32_t id = range.first; id <= range.last; ++id)
        m_ids.push_back(uint16_t(id));
}

void ClassIdList::addClass(const ClassInfo* type)
{
    if (type)
        m_ids.push_back(type->getClassId());
}

bool ClassIdList::contains(uint16_t id) const
{
    for (uint16_t value : m_ids)
        if (value == id)
            return true;
    return false;
}

} // namespace km
