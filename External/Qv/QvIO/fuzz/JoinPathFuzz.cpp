// Fuzzes joining: the first byte splits the input into a path and a part, in 8-bit text and as
// 16-bit units. The result is the path, the part, or path + (separator) + part.
#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

template <typename C>
void check(const std::basic_string<C>& left, const std::basic_string<C>& right)
{
    Qv::IO::BasicPathString<C> path(left.c_str());
    Qv::IO::JoinPath(path, right.c_str());
    const std::basic_string<C> result(path.c_str(), path.size());
    if (right.empty())
    {
        if (result != left)
            __builtin_trap();
        return;
    }
    if (result == right)
        return;
    if (result.size() < left.size() + right.size() || result.compare(0, left.size(), left) != 0 ||
        result.compare(result.size() - right.size(), right.size(), right) != 0)
        __builtin_trap();
    Qv::IO::BasicPathString<C> canonical(left.c_str());
    Qv::IO::JoinPathCanonical(canonical, right.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t rest = size - 1;
    const size_t split = data[0] < rest ? data[0] : rest;
    std::string a(reinterpret_cast<const char*>(data + 1), split);
    std::string b(reinterpret_cast<const char*>(data + 1 + split), rest - split);
    a = a.c_str();
    b = b.c_str();
    check(a, b);
    std::u16string wa, wb;
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        wa.push_back(char16_t(uint8_t(a[i]) | (uint8_t(a[i + 1]) << 8)));
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        wb.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    wa = wa.c_str();
    wb = wb.c_str();
    check(wa, wb);
    return 0;
}
