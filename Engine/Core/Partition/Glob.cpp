#include "Engine/Core/Partition/Glob.h"

#include "External/Qv/StdC/Wildcard.h"

namespace km
{

bool globMatch(const char* pattern, const char* text, uint32_t flags)
{
    return Qv::Support::MatchGlob(text, pattern, (flags & kGlobIgnoreCase) == 0);
}

} // namespace km
