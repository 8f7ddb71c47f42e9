// RFC 4122 UUIDs: the 16-byte record, time-based (version 1) construction from a clock
// sequence, a timestamp in 100 ns units since 1582-10-15 and a 6-byte node, the lower-case
// text form and its parser, byte order comparison, and a random seed digest of machine state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

struct Uuid
{
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHighAndVersion;
    uint8_t clockSeqHighAndReserved;
    uint8_t clockSeqLow;
    uint8_t node[6];
};
static_assert(sizeof(Uuid) == 16, "Uuid is 16 bytes");
static_assert(offsetof(Uuid, clockSeqHighAndReserved) == 8, "Uuid clock sequence at byte 8");

// 100 ns units from 1582-10-15 (the UUID epoch) to 1601-01-01 (the system time origin).
constexpr uint64_t kUuidEpochOffset = 0x146BF33E42C000ull;
constexpr size_t kUuidTextLength = 36;

// MD5 of a 112-byte record of machine state (memory, processors, times, counters, host name).
uint8_t* uuidRandomSeed(uint8_t* dst);
// Version 1 with the RFC 4122 variant.
void makeTimeUuid(Uuid& dst, uint16_t clockSequence, uint64_t timestamp, const uint8_t* node);
// The system time in 100 ns units since 1582-10-15.
uint64_t uuidTimestampNow();
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" and a terminator into buffer (37 bytes); answers 36.
int formatUuidLower(char* buffer, const Uuid& uuid);
// Exactly 36 characters, hexadecimal digits except that positions 8, 13, 18 and 23 may also be
// "-" (they are skipped). Answers 0 and fills dst, or -1 (dst unchanged) for a malformed text.
int parseUuid(const char* text, Uuid& dst);
// The 16 bytes in order as unsigned bytes: -1, 0 or 1.
int compareUuid(const Uuid& a, const Uuid& b);

} // namespace km
