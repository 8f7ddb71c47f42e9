// Base64 of RFC 4648 (section 4): the standard alphabet with "=" padding and no line breaks,
// for binary payloads that travel inside text (blob values of the JSON and YAML forms).
//
// Decoding never fails: the first byte outside the alphabet ("=", the terminator, white space,
// anything else) ends the text, and the bytes decoded up to it are the result. Neither side
// checks buffer sizes; callers size buffers with base64EncodedSize and base64DecodedSize.
//
// Entry points: base64EncodedSize, base64Encode, base64DecodedSize, base64Decode, base64DecodeTable
// (RFC 4648 with "=" padding; decoding stops at the first byte outside the alphabet).
//
// The crash library (External/Qv/CrashReport) has its own base64 stream: the same alphabet and
// groups, but it fills a short last group with zero bytes to four characters and writes no "="
// ("ab" gives "YWIA", here "YWI="), so the two are not the same rule and are kept apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace km
{

// The value 0-63 of each alphabet character; 64 for every other byte.
extern const std::array<uint8_t, 256> base64DecodeTable;

// Bytes base64Encode writes for n bytes, terminator included: (n + 2) / 3 x 4 + 1.
size_t base64EncodedSize(size_t n);
// Writes the text of n bytes and its terminator; answers the length written including the
// terminator.
size_t base64Encode(const void* data, size_t n, char* buffer);

// The buffer size for decoding the text: (a + 3) / 4 x 3 + 1, where a is the number of leading
// alphabet characters (one byte more than the largest result).
size_t base64DecodedSize(const char* text);
// Decodes the leading alphabet characters; answers the bytes written (a x 3 / 4, rounded down).
size_t base64Decode(const char* text, uint8_t* buffer);

} // namespace km
