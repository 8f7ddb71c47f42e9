// The system's message text for an error code.
#include "Platform/System/ErrorText.h"

#include <climits>
#include <cstring>

namespace Platform
{

size_t systemErrorMessage(uint32_t code, char* out, size_t size)
{
    if (size == 0)
        return 0;
    out[0] = 0;
    // strerrordesc_np answers null for a code the system does not know, where strerror would
    // make up an "Unknown error" text.
    const char* text = code <= uint32_t(INT_MAX) ? strerrordesc_np(int(code)) : nullptr;
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
    return n;
}

} // namespace Platform
