// An ordered set of object addresses on the maker's red-black tree, allocating through the
// engine's container allocator (so an embedded set uses its owner's heap). Used where a walk
// must meet each object once.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/Set.h"

#include <functional>

namespace km
{

using PointerSet = qvstl::set<const void*, std::less<const void*>, ContainerAllocator>;

} // namespace km
