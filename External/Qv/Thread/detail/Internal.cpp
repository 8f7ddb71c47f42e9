// Member names of composite objects.
#include "External/Qv/Thread/detail/Internal.h"

#include "External/Qv/Thread/Common.h"

namespace Qv
{
namespace Thread
{
namespace detail
{

void MakeMemberName(char* out, size_t outSize, const char* base, char tag)
{
    if (!out || outSize == 0)
        return;
    out[0] = 0;
    if (!base || !base[0] || outSize < 4)
        return;
    CopyName(out, outSize - 2, base);
    size_t n = 0;
    while (out[n])
        ++n;
    out[n] = '#';
    out[n + 1] = tag;
    out[n + 2] = 0;
}

} // namespace detail
} // namespace Thread
} // namespace Qv
