// The scrambled-file header that the initial file system, layout tables and tables of contents
// may carry: a file whose first little-endian word is kScrambledFileMagic starts with a
// kScrambledHeaderSize-byte header, and the bytes after it are scrambled with key material the
// header holds. Scrambling is obfuscation only: a file that unscrambles is not trusted for it.
//
// The transform is its own inverse (a key stream exclusive-or), so one routine serves the
// readers here and the writers of tools and test fixtures.
#pragma once

#include "Engine/Core/Container/Array.h"

#include <cstdint>

namespace km
{

constexpr uint32_t kScrambledFileMagic = 0x00CED100;
constexpr uint32_t kScrambledHeaderSize = 556;

// Scrambles or unscrambles size bytes in place with the key material of header (the whole
// kScrambledHeaderSize-byte header).
void applyScramble(const uint8_t* header, uint8_t* data, uint64_t size);

// Whether the file starts with the magic word.
bool isScrambledFile(const uint8_t* data, uint64_t size);

// The readable content of a file read whole into data: for a scrambled file the bytes after
// the header, unscrambled in place; otherwise the file unchanged. False for a file with the
// magic word that is shorter than the header.
bool unscrambleFile(uint8_t* data, uint64_t size, uint8_t*& content, uint64_t& contentSize);

// Writes a scrambled file of the content: a header (magic word, key material derived from
// seed) and the scrambled bytes.
void scrambleFile(const void* content, uint64_t size, uint32_t seed, Array<uint8_t>& out);

} // namespace km
