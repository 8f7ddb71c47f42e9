// System random bytes through getrandom(2), retried on interruption and short reads.
#include "Platform/System/SystemRandom.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace Platform
{

bool systemRandomBytes(void* out, size_t size)
{
    uint8_t* cursor = static_cast<uint8_t*>(out);
    while (size > 0)
    {
        const ssize_t got = getrandom(cursor, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        cursor += got;
        size -= size_t(got);
    }
    return true;
}

} // namespace Platform
