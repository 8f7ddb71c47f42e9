// Shared libraries loaded at run time by file name, and their exported symbols. Used for
// optional parts of the program (a library that may be missing): every failure is an answer,
// never a stop.
#pragma once

namespace Platform
{

using LibraryHandle = void*;

// Opens the library (a bare name goes through the system's library search, a name with "/" is
// a path); null when it is missing or cannot be loaded.
LibraryHandle openLibrary(const char* fileName);
// The address of an exported symbol, or null (also for a null handle or name).
void* findLibrarySymbol(LibraryHandle library, const char* symbolName);
// Drops one reference of the library; false for null.
bool closeLibrary(LibraryHandle library);

} // namespace Platform
