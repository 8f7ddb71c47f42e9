// Random bytes from the operating system's preferred generator (the kernel's entropy pool),
// for seeds and identifiers that must differ between processes. Never the source of repeatable
// game randomness: that goes through the engine's own generators.
//
// Entry points: random bytes from the system.
#pragma once

#include <cstddef>

namespace Platform
{

// Fills size bytes; answers false (with the bytes unspecified) when the system gives none.
bool systemRandomBytes(void* out, size_t size);

} // namespace Platform
