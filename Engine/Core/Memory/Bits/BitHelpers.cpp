// The FNV-1 text hash is the support library's; this is the engine's name for it.
#include "Engine/Core/Memory/Bits/BitHelpers.h"

#include "External/Qv/StdC/Hash.h"

namespace km
{

uint32_t fnv1Hash(const char* text)
{
    return Qv::Support::HashFnv1String(text, Qv::Support::kFnv1Start, Qv::Support::HashCase_AsIs);
}

} // namespace km
