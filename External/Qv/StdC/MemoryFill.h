// Memory fills with patterns of 2, 3, 4, 8, 16 and any number of bytes, searches for the first
// byte that breaks a pattern (the check of a guard fill), and a signed byte compare.
//
// Invariant: a byte-count fill always writes the pattern repeated from the destination's first
// byte, whatever the destination's alignment; the FindNotEqual16/32/64 checks instead compare
// each byte with the byte the value holds at that address (address % 2, 4 or 8, little-endian),
// so that they pass over a fill made from an aligned address. Counts are bytes unless named
// otherwise; every fill returns the destination unless stated.
//
// Entry points: Fill16 ... Fill128Bytes, FillPattern, FillSpecific, FillFromTimeStamp,
// FindNotEqual8/16/32/64, FindByte, CompareBytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::Support
{

// Count of 16-bit units.
void* Fill16(void* destination, uint16_t value, size_t count);
// The value repeated over the bytes (little-endian); a last odd byte takes the low byte.
void* Fill16Bytes(void* destination, uint16_t value, size_t byteCount);
void* Fill24(const uint8_t pattern[3], void* destination, size_t byteCount);
// Pattern bytes (value >> 16, value >> 8, value).
void* Fill24Value(void* destination, uint32_t value, size_t byteCount);
// Count of 32-bit units.
void* Fill32(void* destination, uint32_t value, size_t count);
// The value repeated (little-endian); returns the end of the filled area.
void* Fill32Bytes(void* destination, uint32_t value, size_t byteCount);
// Count of 64-bit units.
void* Fill64(void* destination, uint64_t value, size_t count);
void* Fill64Bytes(void* destination, uint64_t value, size_t byteCount);
void* Fill128Bytes(const uint8_t pattern[16], void* destination, size_t byteCount);
// The pattern repeated, the last copy cut; a pattern size of 0 writes nothing.
void* FillPattern(void* destination, const void* pattern, size_t patternSize, size_t byteCount);
// Chooses the fill by the pattern size (1, 2, 3, 4, 16, else FillPattern).
void* FillSpecific(void* destination, const void* pattern, size_t byteCount, size_t patternSize);
// Byte i is byte (i % 8) of one reading of the time-stamp counter.
void* FillFromTimeStamp(void* destination, size_t byteCount);

// The first byte that differs from value, or null.
const void* FindNotEqual8(const void* data, uint8_t value, size_t byteCount);
const void* FindNotEqual16(const void* data, uint16_t value, size_t byteCount);
const void* FindNotEqual32(const void* data, uint32_t value, size_t byteCount);
const void* FindNotEqual64(const void* data, uint64_t value, size_t byteCount);
// The first byte equal to value, or null.
const void* FindByte(const void* data, uint8_t value, size_t byteCount);
// 0 when equal, else -1 or 1 by the first differing bytes compared as signed 8-bit values.
int32_t CompareBytes(const void* a, const void* b, size_t byteCount);

} // namespace Qv::Support
