// Small algorithms of the container library.
//
// Entry points: find, min64, max64, swapValues, byteSwap32, toLowerAscii.
#pragma once

#include <cstdint>
#include <utility>

namespace qvstl
{

// The first element equal to value, else last.
template <class InputIt, class T> InputIt find(InputIt first, InputIt last, const T& value)
{
    for (; first != last; ++first)
        if (*first == value)
            return first;
    return last;
}

constexpr int64_t min64(int64_t a, int64_t b)
{
    return b < a ? b : a;
}
constexpr int64_t max64(int64_t a, int64_t b)
{
    return a < b ? b : a;
}

template <class T> void swapValues(T& a, T& b)
{
    T t(std::move(a));
    a = std::move(b);
    b = std::move(t);
}

constexpr uint32_t byteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// ASCII lower case of one character: A to Z only.
constexpr char toLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

} // namespace qvstl
