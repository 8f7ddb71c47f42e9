// The computer's name as the engine reports it (process stamps and similar labels).
//
// The name is read once and kept for the life of the process; like the system it was written
// for, the engine holds at most 15 characters of it.
#pragma once

#include <cstddef>

namespace km
{

// Longest machine name the engine keeps, without the terminator.
constexpr size_t kMachineNameLength = 15;

// The computer's name (at most 15 characters), or "WIN32UNKNOWN" when the system cannot tell
// it. Read on the first call and cached; safe from any thread.
const char* getMachineName();

// The text getMachineName keeps for a query answer: queried (null when the query failed or gave
// nothing) cut to 15 characters, else "WIN32UNKNOWN". out is always terminated.
void makeMachineName(const char* queried, char (&out)[kMachineNameLength + 1]);

} // namespace km
