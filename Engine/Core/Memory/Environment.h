// What the engine knows about the process it runs in. Memory start-up asks isToolProcess while
// the process general heap is being created, so neither function allocates from the engine
// heaps.
//
// Entry points: isToolProcess, isToolExecutableName (the general heap asks while it is being
// created, so neither allocates from the engine heaps).
#pragma once

namespace km
{

// True when the program is one of the maker's tools, decided from the base name of the
// executable (case-insensitive prefixes) on the first call and cached. False when the name
// cannot be read.
bool isToolProcess();
// The decision itself, for a given executable path (null or empty gives false).
bool isToolExecutableName(const char* path);

} // namespace km
