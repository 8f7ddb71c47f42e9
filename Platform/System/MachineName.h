// The computer's name as the system reports it (the host name here).
//
// Entry points: the machine's name as the system reports it.
#pragma once

#include <cstddef>

namespace Platform
{

// Copies the computer's name into out (at most size - 1 characters, always terminated when size
// is not 0) and answers true; false (and an empty text) when the system cannot tell it or
// reports an empty name.
bool queryMachineName(char* out, size_t size);

} // namespace Platform
