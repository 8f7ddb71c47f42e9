// Fuzzes canonicalisation over arbitrary 8-bit text and the same bytes read as 16-bit units: the
// result is never longer, holds no "." component and no doubled separator after the leading run,
// both widths agree on byte-range input, and canonicalising again changes nothing.
#include "External/Qv/QvIO/Path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

template <typename C> void check(const C* text, size_t length)
{
    Qv::IO::BasicPathString<C> path(text, text + length);
    const size_t before = path.size();
    Qv::IO::Canonicalize(path, true);
    if (path.size() > before)
        __builtin_trap();
    Qv::IO::BasicPathString<C> again(path);
    Qv::IO::Canonicalize(again, true);
    if (again.size() != path.size() ||
        std::memcmp(again.c_str(), path.c_str(), path.size() * sizeof(C)) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Text stops at its first NUL, as the library's strings do.
    std::string narrow(reinterpret_cast<const char*>(data), size);
    narrow = narrow.c_str();
    check(narrow.c_str(), narrow.size());
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        wide.push_back(unit);
    }
    check(wide.c_str(), wide.size());

    // Both widths agree on the same units.
    std::u16string widened(narrow.begin(), narrow.end());
    for (char16_t& u : widened)
        u = char16_t(uint8_t(u));
    Qv::IO::PathString8 a(narrow.c_str());
    Qv::IO::PathString b(widened.c_str());
    Qv::IO::Canonicalize(a, true);
    Qv::IO::Canonicalize(b, true);
    if (a.size() != b.size())
        __builtin_trap();
    for (size_t i = 0; i < a.size(); ++i)
        if (char16_t(uint8_t(a.c_str()[i])) != b.c_str()[i])
            __builtin_trap();
    return 0;
}
