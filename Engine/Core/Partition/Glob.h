// Shell-style name patterns of the partition database (type maps, partition lists).
#pragma once

#include <cstdint>

namespace km
{

// The glob flag that matches without regard to ASCII case.
constexpr uint32_t kGlobIgnoreCase = 0x20;

// "*", "?", "[...]" sets and backslash escapes; slashes and dots are ordinary characters.
bool globMatch(const char* pattern, const char* text, uint32_t flags);

} // namespace km
