// Expansion of "{...}" expressions in the framework's configuration blocks. An expression is the
// name of a game-supplied value (replaced by its text), a condition "c?yes:no" (c read as a
// number; non-zero picks yes), or anything else (replaced by "0"). Up to three levels nest; an
// inner level is replaced before the outer one closes, so "{{flag}?a:b}" works.
// The output never grows past its size: a value that would not fit is an error.
//
// Entry points: {...} expansion of configuration blocks, with its error numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace km
{

class KeyValueBlock;

class StringEvaluator
{
public:
    enum Error : int32_t
    {
        kSuccess = 0,
        kInternalError = 1,
        kNestingTooDeep = 2,
        kUnexpectedClose = 3,
        kMissingClose = 4,
        kValueOverrun = 5,
        kOutOfSpace = 6,
    };
    static constexpr int32_t kMaxLevels = 3;

    // Writes the expanded input (NUL-terminated) to output. Null or empty input, null output or
    // size 0 do nothing and succeed. values may be null.
    static Error evaluate(const char* input, char* output, size_t size,
                          const KeyValueBlock* values);
    static const char* errorText(int32_t error);
};

} // namespace km
