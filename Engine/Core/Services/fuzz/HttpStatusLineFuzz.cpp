// The HTTP status line parser over arbitrary (terminated) lines: it must stay inside the line and
// change it only by one terminator on success.
#include "Engine/Core/Services/PlatformServices.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> line(data, data + size);
    line.push_back(0);
    const std::vector<char> before = line;
    int32_t code = 0;
    const bool ok = km::parseHttpStatusLine(line.data(), code);
    size_t changed = 0;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] != before[i])
        {
            if (line[i] != 0 || before[i] != ' ')
                abort();
            ++changed;
        }
    if (changed != (ok ? 1u : 0u))
        abort();
    return 0;
}
