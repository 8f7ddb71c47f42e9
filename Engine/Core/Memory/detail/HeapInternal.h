// What the heap files share among themselves and nobody else uses.
#pragma once

namespace km
{
namespace detail
{

// Constructs the heap listener lock "Malloc" (memory start-up, once).
void createHeapListenerLock();

} // namespace detail
} // namespace km
