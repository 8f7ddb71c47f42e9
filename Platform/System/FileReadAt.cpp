// Positioned reads and writes through pread and pwrite, retried on interruption and short
// transfers.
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
            recordFileError();
            return -1;
        }
        if (got == 0)
            break;
        done += uint64_t(got);
    }
    return int64_t(done);
}

int64_t fileWriteAt(FileHandle file, const void* data, uint64_t count, int64_t offset)
{
    if (file < 0 || offset < 0 || (count && !data))
    {
        errno = file < 0 ? EBADF : EINVAL;
        recordFileError();
        return -1;
    }
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < count)
    {
        const ssize_t put =
            pwrite(file, cursor + done, size_t(count - done), off_t(offset + int64_t(done)));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            recordFileError();
            return -1;
        }
        if (put == 0)
        {
            errno = ENOSPC;
            recordFileError();
            return -1;
        }
        done += uint64_t(put);
    }
    return int64_t(done);
}

} // namespace Platform
