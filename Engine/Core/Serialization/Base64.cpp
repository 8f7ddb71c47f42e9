// Base64 encoding and decoding (RFC 4648 alphabet, "=" padding on output, decoding up to the
// first byte outside the alphabet).
#include "Engine/Core/Serialization/Base64.h"

#include <array>

namespace km
{

namespace
{

constexpr char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

size_t leadingAlphabetLength(const char* text)
{
    size_t a = 0;
    while (base64DecodeTable[uint8_t(text[a])] != 64)
        ++a;
    return a;
}

} // namespace

constexpr std::array<uint8_t, 256> makeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (uint8_t& value : table)
        value = 64;
    for (int i = 0; i < 64; ++i)
        table[uint8_t(s_alphabet[i])] = uint8_t(i);
    return table;
}

const std::array<uint8_t, 256> base64DecodeTable = makeDecodeTable();

size_t base64EncodedSize(size_t n)
{
    return (n + 2) / 3 * 4 + 1;
}

size_t base64Encode(const void* data, size_t n, char* buffer)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    char* out = buffer;
    size_t i = 0;
    for (; n - i >= 3; i += 3)
    {
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = s_alphabet[group >> 18];
        *out++ = s_alphabet[(group >> 12) & 63];
        *out++ = s_alphabet[(group >> 6) & 63];
        *out++ = s_alphabet[group & 63];
    }
    if (n - i == 1)
    {
        *out++ = s_alphabet[in[i] >> 2];
        *out++ = s_alphabet[(in[i] & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    }
    else if (n - i == 2)
    {
        *out++ = s_alphabet[in[i] >> 2];
        *out++ = s_alphabet[(in[i] & 3) << 4 | in[i + 1] >> 4];
        *out++ = s_alphabet[(in[i + 1] & 15) << 2];
        *out++ = '=';
    }
    *out++ = 0;
    return size_t(out - buffer);
}

size_t base64DecodedSize(const char* text)
{
    return (leadingAlphabetLength(text) + 3) / 4 * 3 + 1;
}

size_t base64Decode(const char* text, uint8_t* buffer)
{
    const size_t a = leadingAlphabetLength(text);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    uint8_t* out = buffer;
    size_t i = 0;
    for (; a - i > 4; i += 4)
    {
        const uint8_t c0 = base64DecodeTable[in[i]], c1 = base64DecodeTable[in[i + 1]];
        const uint8_t c2 = base64DecodeTable[in[i + 2]], c3 = base64DecodeTable[in[i + 3]];
        *out++ = uint8_t(c0 << 2 | c1 >> 4);
        *out++ = uint8_t(c1 << 4 | c2 >> 2);
        *out++ = uint8_t(c2 << 6 | c3);
    }
    const size_t left = a - i;
    uint8_t c[4] = {};
    for (size_t k = 0; k < left; ++k)
        c[k] = base64DecodeTable[in[i + k]];
    if (left >= 2)
        *out++ = uint8_t(c[0] << 2 | c[1] >> 4);
    if (left >= 3)
        *out++ = uint8_t(c[1] << 4 | c[2] >> 2);
    if (left == 4)
        *out++ = uint8_t(c[2] << 6 | c[3]);
    return size_t(out - buffer);
}

} // namespace km
