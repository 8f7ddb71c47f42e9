// Creation of files that must be new: diagnostics written into a folder that other programs may
// also write to (dumps, logs). The path is taken as given (no case-insensitive fallback, which
// could lead elsewhere), the last component is never followed when it is a symbolic link, and an
// existing file is never opened for writing, so nothing but a fresh file of ours is written.
//
// Entry points: exclusive creation and replacement of report files without following links.
#pragma once

#include "Platform/System/File.h"

namespace Platform
{

// Creates a new file for writing (owner read and write only). kInvalidFile when anything already
// exists at the path (a file, a directory or a link, dangling or not) or it cannot be created.
FileHandle fileCreateExclusive(const char* path);

// Replaces a file of our own: removes an existing regular file or link at the path (the link
// itself, never its target), then creates the file as fileCreateExclusive does. A directory
// at the path, or a file that appears between the two steps, makes it fail.
FileHandle fileReplaceExclusive(const char* path);

} // namespace Platform
