// Visits every object a loaded packfile's root reaches and reads every field, so that tests and
// the fuzz target see any pointer the loader let through that leaves its buffer.
#pragma once

#include "Platform/Physics/Packfile/Packfile.h"

namespace Platform::Physics::Packfile
{

// A checksum over what the walk read (texts by length), so the reads are not optimised away.
uint32_t walkPackfile(const LoadedPackfile& packfile);

} // namespace Platform::Physics::Packfile
