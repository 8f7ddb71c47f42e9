// The shared empty string buffers: one terminator each, constant, never written or freed.
#include "External/Qv/qvstl/String.h"

namespace qvstl
{
namespace
{

const char s_emptyString8[1] = {0};
const char16_t s_emptyString16[1] = {0};

} // namespace

const char* sharedEmptyString8()
{
    return s_emptyString8;
}

const char16_t* sharedEmptyString16()
{
    return s_emptyString16;
}

} // namespace qvstl
