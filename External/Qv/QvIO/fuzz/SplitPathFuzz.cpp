// Fuzzes splitting over 8-bit text and 16-bit units: root, directory, file name and extension
// put back together give the path, and the extension is empty or starts with a period.
#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

template <typename C> void check(const std::basic_string<C>& text)
{
    using S = Qv::IO::BasicPathString<C>;
    S path(text.c_str()), root, directory, name, extension;
    Qv::IO::SplitPath(path, &root, &directory, &name, &extension);
    std::basic_string<C> joined(root.c_str(), root.size());
    joined.append(directory.c_str(), directory.size());
    joined.append(name.c_str(), name.size());
    joined.append(extension.c_str(), extension.size());
    if (joined != text)
        __builtin_trap();
    if (!extension.empty() && extension.c_str()[0] != C('.'))
        __builtin_trap();
    // Component navigation stays inside the text.
    const C* begin = path.c_str();
    const C* end = begin + path.size();
    for (int32_t n = -3; n <= 3; ++n)
    {
        const C* at = Qv::IO::FindComponent(begin, end, n);
        const C* stop = Qv::IO::FindComponentEnd(begin, end, n);
        if (at < begin || at > end || stop < begin || stop > end)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string narrow(reinterpret_cast<const char*>(data), size);
    narrow = narrow.c_str();
    check(narrow);
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        wide.push_back(unit);
    }
    check(wide);
    return 0;
}
