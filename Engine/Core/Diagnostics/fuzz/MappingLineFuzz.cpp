// Fuzzes the parser of the system's mapping-list lines: the path it reports must lie inside the
// line, and a mapping never ends before it starts.
#include "Platform/System/Debug.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> line(data, data + size);
    Platform::MappingLine m;
    if (!Platform::parseMappingLine(line.data(), line.size(), m))
        return 0;
    if (m.end < m.start)
        __builtin_trap();
    if (m.path < line.data() || m.path + m.pathLength > line.data() + line.size())
        __builtin_trap();
    if (m.protection & ~7u)
        __builtin_trap();
    return 0;
}
