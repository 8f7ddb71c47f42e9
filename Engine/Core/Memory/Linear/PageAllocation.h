// Committed page ranges described by a configuration text of key-value pairs, e.g.
// "size=1048576, pagesize=4096": "size" is the byte count (decimal, "k"/"M" suffixes allowed),
// "pagesize" is read and changes nothing.
//
// Entry points: allocatePages ("size=..., pagesize=..." text, or size and page size),
// formatPageRequest, releasePages. Sizes must lie in 1..2^31-1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

// Reserves and commits "size" bytes read-write in one call. Null for a missing, unreadable,
// zero, negative or above 2^31 - 1 size, or when the system refuses.
void* allocatePages(const char* configuration);
// Writes "size=%d, pagesize=%d" and allocates with that text.
void* allocatePages(uint32_t size, uint32_t pageSize);
// The companion's text, into a buffer of kPageRequestTextSize characters.
constexpr size_t kPageRequestTextSize = 256;
void formatPageRequest(char (&out)[kPageRequestTextSize], uint32_t size, uint32_t pageSize);
// Gives back a range from allocatePages; false for null or a pointer that is no range's base.
bool releasePages(void* pages);

} // namespace km
