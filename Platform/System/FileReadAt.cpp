// Positioned reads through pread, retried on interruption and short reads.
#include "Platform/System/FileReadAt.h"

#include <cerrno>
#include <unistd.h>

namespace Platform
{

int64_t fileReadAt(FileHandle file, void* buffer, uint64_t count, int64_t offset)
{
    if (file < 0 || offset < 0 || (count && !buffer))
        return -1;
    uint8_t* cursor = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count)
    {
        const ssize_t got =
            pread(file, cursor + done, size_t(count - done), off_t(offset + int64_t(done)));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += uint64_t(got);
    }
    return int64_t(done);
}

} // namespace Platform
