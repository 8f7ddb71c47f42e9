// New instance GUIDs: time-based (version 1) identifiers. The first call fixes a random node
// and clock sequence; every call takes the current time in 100 ns units, kept strictly
// increasing across calls (and threads) so two GUIDs of one process never coincide.
#pragma once

#include "Engine/Core/Text/Guid.h"

namespace km
{

// Writes a new GUID; answers 1.
int generateGuid(Guid* out);

} // namespace km
