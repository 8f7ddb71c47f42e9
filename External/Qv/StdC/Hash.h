// String and byte hashes (DJB2, FNV-1 in 32 and 64 bits) and table-driven CRCs of 16, 24, 32
// and 64 bits. The start value is the caller's; string forms stop at their NUL and may fold
// case (mode 0 as is, 1 lower case, 2 upper case; only the ASCII letters change).
//
// In the 8-bit string forms a character that went through a case map enters the step as a
// signed byte (0x80-0xFF sign-extended to the hash width); in mode 0 and in the 16-bit forms
// characters are unsigned. The 16-bit forms map only characters below 256.
//
// CRCs take a start value and a final-complement flag and can be chained by passing the
// previous result without the flag. Standard forms: Crc32(..., 0xFFFFFFFF, true) is CRC-32,
// Crc32Msb(..., 0xFFFFFFFF, true) CRC-32/BZIP2, Crc16(..., 0, false) CRC-16/ARC,
// Crc64(..., 0, false) CRC-64/ECMA-182.
//
// Entry points: HashDjb2, HashFnv1, HashFnv1x64 (bytes and 8/16-bit text with case folding), Crc16
// (ARC), Crc24, Crc32 (IEEE; carry-less folding of long inputs, zlib's crc32 for short ones),
// Crc32Msb (BZIP2 table), Crc64 (ECMA-182), Crc32Direct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::Support
{

enum HashCaseMode : int32_t
{
    HashCase_AsIs = 0,
    HashCase_Lower = 1,
    HashCase_Upper = 2,
};

constexpr uint32_t kDjb2Start = 5381;
constexpr uint32_t kFnv1Start = 2166136261u;
constexpr uint64_t kFnv1x64Start = 14695981039346656037ull;

uint32_t HashDjb2(const void* data, size_t count, uint32_t start);
uint32_t HashDjb2String(const char* text, uint32_t start, int32_t caseMode = HashCase_AsIs);
uint32_t HashDjb2String(const char16_t* text, uint32_t start, int32_t caseMode = HashCase_AsIs);

uint32_t HashFnv1(const void* data, size_t count, uint32_t start);
uint32_t HashFnv1String(const char* text, uint32_t start, int32_t caseMode = HashCase_AsIs);
uint32_t HashFnv1String(const char16_t* text, uint32_t start, int32_t caseMode = HashCase_AsIs);

uint64_t HashFnv1x64(const void* data, size_t count, uint64_t start);
uint64_t HashFnv1x64String(const char* text, uint64_t start, int32_t caseMode = HashCase_AsIs);
uint64_t HashFnv1x64String(const char16_t* text, uint64_t start, int32_t caseMode = HashCase_AsIs);

// Reflected, polynomial 0x8005 (CRC-16/ARC table).
uint16_t Crc16(const void* data, size_t count, uint16_t start, bool complement);
// Reflected, polynomial 0xBBA1B5; values are the low 24 bits.
uint32_t Crc24(const void* data, size_t count, uint32_t start, bool complement);
// Most significant bit first, polynomial 0x04C11DB7 (CRC-32/BZIP2 table).
uint32_t Crc32Msb(const void* data, size_t count, uint32_t start, bool complement);
// Reflected, polynomial 0x04C11DB7 (CRC-32, IEEE 802.3); eight bytes per round.
uint32_t Crc32(const void* data, size_t count, uint32_t start, bool complement);
// Most significant bit first, polynomial 0x42F0E1EBA9EA3693 (CRC-64/ECMA-182 table).
uint64_t Crc64(const void* data, size_t count, uint64_t start, bool complement);
// The direct (augmented-register) algorithm over the Crc32Msb table; count must not be 0
// (answers 0 then).
uint32_t Crc32Direct(const void* data, size_t count);

} // namespace Qv::Support
