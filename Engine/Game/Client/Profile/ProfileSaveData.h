// The saved profile's format: an 8-byte header (checksum, format version) and a body of fixed
// size holding the options of the nine categories.
//
// Body layout, all numbers 32-bit little-endian: [0-3] checksum; then per category in index
// order its entry count and per entry (in the store's table order) the value type (1-5), the
// name length including its terminator, the name and its zero; a blob follows with its length
// and bytes, every other kind with its text form (profileOptionValueToText) as length
// including the zero, bytes and zero. Zero bytes fill the rest.
//
// Each blob's checksum is zlib's crc32 started from kProfileChecksumSeed over the bytes behind
// the checksum word. The memory-card service checks it and hands the blobs back without it, so
// the reader starts at the first category's count and the header's first word is the version.
#pragma once

#include <cstdint>

namespace km
{

class ProfileOptions;

constexpr uint32_t kProfileBodySize = 1560576;
constexpr uint32_t kProfileHeaderSize = 8;
constexpr uint32_t kProfileFormatVersion = 58;
constexpr uint32_t kProfileCategoryCount = 9;
// The start value of the profile checksums, for writing and checking alike. Saved profiles
// depend on it: never change it.
constexpr uint32_t kProfileChecksumSeed = 0x4B4D5046u;

// crc32 from kProfileChecksumSeed over bytes [4, size) of a blob; size must be at least 4.
uint32_t profileChecksum(const uint8_t* blob, uint32_t size);
// True when the blob is at least 4 bytes long and its first word is profileChecksum of it.
bool checkProfileChecksum(const uint8_t* blob, uint32_t size);

// Writes checksum and version.
void writeProfileHeader(uint8_t (&header)[kProfileHeaderSize]);

// Writes the body of the nine stores into buffer (capacity bytes; the full body size is
// kProfileBodySize): entries, zero fill and the checksum. False, with the buffer's contents
// undefined, when the entries do not fit.
bool writeProfileBody(ProfileOptions* const (&stores)[kProfileCategoryCount], uint8_t* buffer,
                      uint32_t capacity);

// Reads a body without its checksum (as the memory-card service hands it back) into the nine
// stores: blobs through setBlob (a copy; empty blobs skipped), other values through setString.
// Every length and count is checked against the data before anything is stored: a body that
// does not parse loads nothing and answers false.
bool readProfileBody(ProfileOptions* const (&stores)[kProfileCategoryCount], const uint8_t* data,
                     uint32_t length);

} // namespace km
