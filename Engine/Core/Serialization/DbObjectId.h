// The 12-byte "ObjectId" of the binary object document: a per-process random word, the
// creation second and a per-process counter. Identifiers made by one process never repeat
// (until the counter wraps after 2^32 of them); the random word keeps processes apart.
//
// Entry points: DbObjectId::generate (process random word, seconds big-endian, counter).
#pragma once

#include <cstdint>

namespace km
{

struct DbObjectId
{
    uint8_t bytes[12];

    // Bytes 0-3: a 32-bit word drawn once per process from the system random generator
    // (memory image); bytes 4-7: seconds since 1970-01-01, big-endian; bytes 8-11: a
    // process-wide counter, big-endian, which starts at a second random word and is
    // incremented atomically before each use.
    static DbObjectId generate();

    // Draws the two system random words (the process word and the counter's start) once per
    // process; the core start-up calls it last, and generate() falls back to it if start-up did
    // not. Answers true when the system generator gave the words, false when they were mixed
    // from time, counter and process id instead (also on later calls).
    static bool initSystemRandom();

    bool operator==(const DbObjectId& other) const;
    bool operator!=(const DbObjectId& other) const { return !(*this == other); }
};
static_assert(sizeof(DbObjectId) == 12, "an ObjectId is 12 bytes");

} // namespace km
