// Helpers shared by the thread library's own sources; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv
{
namespace Thread
{
namespace detail
{

// Names a member object of a composite (a condition's semaphores, a barrier's pair): the base
// name cut to leave room for "#" and the tag, so members never share one named system object.
// An empty base gives an empty (unnamed) result.
void MakeMemberName(char* out, size_t outSize, const char* base, char tag);

} // namespace detail
} // namespace Thread
} // namespace Qv

namespace Qv
{
namespace Thread
{
namespace detail
{

// Observers for the library's own tests.
int32_t GetProcessorCounter();
int GetThreadDataPoolInUse();
int GetRegisteredHandleCount();

} // namespace detail
} // namespace Thread
} // namespace Qv
