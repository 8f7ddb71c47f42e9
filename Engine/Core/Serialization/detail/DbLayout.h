// Element measurement shared by the validator and the readers, so both agree on every size.
// The bounded form reads nothing at or past p + available: it is what makes outside bytes safe
// to look at before they are trusted.
#pragma once

#include <cstdint>

namespace km::detail
{

constexpr int64_t kDbSizeUndefined = -1; // a type code without a size rule
constexpr int64_t kDbSizeTruncated = -2; // the header or a varint does not fit the bytes given
constexpr int64_t kDbSizeOverlong = -3;  // a varint with bit 7 set on its last allowed byte

// Total bytes of the element at p (which may exceed available: the caller compares), or one
// of the codes above. available must be at least 1.
int64_t measureDbElement(const uint8_t* p, uint64_t available);
// The same without a bound, for trusted documents.
int64_t measureDbElementTrusted(const uint8_t* p);

// Reads a SHA-1 text of 40 hexadecimal digits (either case), optionally between one pair of
// double quotes; false (out untouched) for anything else.
bool parseSha1Hex(const char* text, uint32_t length, uint8_t* out);

} // namespace km::detail
