// Initial file systems, plain or behind the scrambled header (first byte, bit 0): every file
// handed on has a relative name without "." or ".." segments and a payload inside the input.
#include "ContentFuzzSupport.h"

#include "Engine/Core/FileSystem/InitialFileSystem.h"

#include <cstdlib>
#include <vector>

namespace
{

void visit(void* context, const char* name, const uint8_t* payload, uint32_t size)
{
    // A non-empty relative name whose segments are neither "." nor "..".
    if (!*name || *name == '/' || *name == '\\')
        std::abort();
    const char* segment = name;
    for (const char* p = name;; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == 0)
        {
            const size_t length = size_t(p - segment);
            if ((length == 1 && segment[0] == '.') ||
                (length == 2 && segment[0] == '.' && segment[1] == '.'))
                std::abort();
            if (*p == 0)
                break;
            segment = p + 1;
        }
    }
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i)
        sum = sum + payload[i];
    (void)sum;
    ++*static_cast<uint32_t*>(context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::fuzz::FuzzFile file(data, size);
    std::vector<uint8_t> bytes(file.data, file.data + file.size);
    uint32_t files = 0;
    km::readInitialFileSystem(bytes.data(), bytes.size(), &visit, &files);
    return 0;
}
