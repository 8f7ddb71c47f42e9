#include "Engine/Core/Resource/StreamLoader.h"

#include "Engine/Core/Reflection/FieldNameHash.h"
#include "Engine/Core/Reflection/TypeInfo.h"

namespace km
{

uint32_t resourceKindKey(const ResourceKind& kind)
{
    const char* name = kind.name ? kind.name : (kind.type ? kind.type->getName() : nullptr);
    return name ? fieldNameHashNoCase(name) : 0;
}

} // namespace km
