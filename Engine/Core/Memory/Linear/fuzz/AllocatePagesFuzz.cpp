// Configuration texts for page requests: any text is parsed, and a range it yields is
// released at once.
#include "Engine/Core/Memory/Linear/PageAllocation.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (void* pages = km::allocatePages(text.c_str()))
        km::releasePages(pages);
    return 0;
}
