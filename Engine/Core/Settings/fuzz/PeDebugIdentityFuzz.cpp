// PE images from outside: the reader answers a record whose path ends inside its buffer, or
// all zeros; it never reads outside the image.
#include "Engine/Core/Settings/CodeViewRecord.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::CodeViewRecord record;
    const bool found = km::readPeCodeViewRecord(data, size, record);
    if (memchr(record.path, 0, sizeof(record.path)) == nullptr)
        std::abort();
    if (!found)
    {
        const km::CodeViewRecord zero{};
        if (memcmp(&record, &zero, sizeof(record)) != 0)
            std::abort();
    }
    else if (record.signature != km::kCodeViewSignature)
        std::abort();
    return 0;
}
