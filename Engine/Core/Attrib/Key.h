// Attribute keys: the 32-bit names of everything in the attribute database (types, classes,
// collections, attributes). 0 means "no key". Keys come from Jenkins' lookup2 hash (hash32) or,
// for tools with 64-bit keys, lookup8 (hash64); names typed by people go through
// StringToLowerCaseKey. Diagnostics print keys as "%08x%08x" with a zero first group.
//
// warning() is the database's diagnostic hook: it formats the message into 1,024 bytes (cut to
// fit) and hands it to the listener set with setWarningListener, if any; callers carry on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km::Attrib
{

using Key = uint32_t;

constexpr uint32_t kHash32Initial = 0xabcdef00u;
constexpr uint64_t kHash64Initial = 0xabcdef0011223344ull;

// lookup2 of the bytes with the given initial value (no special case for empty input).
uint32_t lookup2(const void* data, size_t length, uint32_t initial);
// lookup8 of the bytes with the given initial value (no special case for empty input).
uint64_t lookup8(const void* data, size_t length, uint64_t initial);

// 0 for null or empty input.
Key hash32(const char* text);
Key hash32(const void* data, size_t length);
// Chained forms: empty input answers previous unchanged.
Key hash32(const char* text, Key previous);
Key hash32(const void* data, size_t length, Key previous);

uint64_t hash64(const char* text);
uint64_t hash64(const void* data, size_t length);
uint64_t hash64(const char* text, uint64_t previous);
uint64_t hash64(const void* data, size_t length, uint64_t previous);

constexpr uint32_t kLowerCaseKeyLimit = 255;
// hash32 of the name lower-cased (A to Z only), cut to 255 characters with a warning.
Key StringToLowerCaseKey(const char* name);

constexpr uint32_t kWarningBufferSize = 1024;
using WarningListener = void (*)(const char* message);
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Receives every formatted warning (null: warnings are dropped). Set at start-up or in tests.
void setWarningListener(WarningListener listener);

constexpr uint32_t kUniqueKeyNameLimit = 54;
// The process-wide collection-key counter behind unique keys (starts at 1, never reset).
uint32_t takeUniqueKeyCounter();
// Builds "<name cut to 54>_%08x" from the counter until `isUsed` refuses neither the key nor 0.
// Warns once when the name is 54 characters or longer.
Key generateUniqueKey(const char* name, bool (*isUsed)(void* context, Key key), void* context);

} // namespace km::Attrib
