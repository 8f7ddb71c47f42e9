// Folder listing bodies from outside: every listed name is a relative name without "." or ".."
// segments, within the caller's buffer and terminated.
#include "Engine/Core/FileSystem/HttpFileSystem.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* body = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && body[i] != '\n')
            continue;
        km::HttpListingEntry entry;
        const uint32_t length = uint32_t(i - start > 512 ? 512 : i - start);
        if (km::parseHttpListingLine(body + start, length, entry))
        {
            if (entry.nameLength == 0 || entry.nameLength > length ||
                !km::isSafeRelativeName(entry.name, entry.nameLength))
                std::abort();
            for (uint32_t k = 0; k < entry.nameLength; ++k)
                if (entry.name[k] == '/')
                    std::abort();
            if (entry.nameLength == 2 && std::memcmp(entry.name, "..", 2) == 0)
                std::abort();
        }
        start = i + 1;
    }
    return 0;
}
