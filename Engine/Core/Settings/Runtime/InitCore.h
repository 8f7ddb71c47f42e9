// The core start-up: run once from the process pre-initialisation, after the command line has
// been built and before any subsystem runs.
#pragma once

namespace km
{

class CommandLine;

// Answers whether the process may go on; the application passes a check that always succeeds.
using StartupCheck = bool (*)(CommandLine& commandLine);

// Reads the processor speed, sets up the heap, creates the core file systems, installs the
// pure-call handler, runs the start-up check (false: the process ends with exit code 1), builds
// the reflection indexes, creates the settings manager, registers "Core" over the global
// CoreSettings and seeds the random generator state. A second call does nothing.
void initCore(CommandLine& commandLine, StartupCheck startupCheck);

// Called with the name of each start-up step as it begins (tests follow the order this way).
void setInitCoreTrace(void (*trace)(const char* step));

} // namespace km
