// Lookup of symbols that the program's own executable exports, so that a program can size or
// configure libraries by defining a function of an agreed name. Only the executable's own export
// table is consulted: a symbol of the same name in a shared library does not count.
//
// Entry points: values the executable itself exports by name (heap sizing).
#pragma once

namespace Platform
{

// Answers the address of the exported symbol of the executable, or null when it exports none of
// that name (an executable exports its symbols when linked with -rdynamic).
void* findExecutableExport(const char* name);

} // namespace Platform
