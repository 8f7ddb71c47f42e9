// Minidumps at a failure point and the debug helpers around them.
//
// A dump goes to a time-stamped file under the virtual "/temp" folder, placed on disk below the
// user's documents folder ("<documents>/pc/temp/..."), in folders of mode 0700 and a file of
// mode 0600. On this system the dump is the system layer's stand-in: the comment stream, the
// calling thread's processor context taken where the dump is asked for (no fault is raised) and
// the module list. Full-memory dumps are written only when allowed explicitly
// (setFullMinidumpsAllowed); otherwise a full request is written as the ordinary kind.
//
// Data breakpoints are not offered on this system: the helpers do nothing and answer false.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class VirtualFileSystem;

constexpr uint32_t kMinidumpFullMemory = 2;
constexpr uint32_t kMinidumpWithProcessData = 256;

// The calendar time in 100 ns units since 1601-01-01 UTC; tests inject their own.
using MinidumpClock = uint64_t (*)();

// "/temp/<name>_MM.DD.YYYY_hh.mm.ss.mmm.dmp" (UTC) into out (a buffer of the caller's, so two
// callers never share one); false, out untouched, when no file system serves "/temp".
bool makeDumpPath(const char* name, VirtualFileSystem& fileSystem, String& out,
                  MinidumpClock clock = nullptr);

// The native file of a dump's virtual path: the documents folder + "/pc" + the path, with every
// '\' turned into '/'. False when the path climbs out ("..") or no documents folder is known.
bool minidumpNativePath(const char* virtualPath, String& out);

// Writes a dump of the calling thread at this point; false when it could not be written.
bool writeMinidumpHere(const char* virtualPath, bool full);
// The comment stream's text for the given address.
void formatMinidumpComment(const void* address, String& out);

// A text added to every dump's comment (empty by default).
void setMinidumpComment(const char* text);
void setFullMinidumpsAllowed(bool allowed);
bool fullMinidumpsAllowed();

// No-ops on this system (documented above).
bool setDataBreakpoint(const void* address, uint32_t mode, uint32_t sizeBits,
                       uint32_t conditionBits);
bool clearDataBreakpointInOtherThreads(const void* address);

} // namespace km
