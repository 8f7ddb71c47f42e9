// DJB2 and FNV-1 hashes. One step function per hash, shared by the byte, 8-bit text and 16-bit
// text forms; the forms differ only in how a character becomes the value fed to the step.
#include "External/Qv/StdC/Hash.h"

#include "External/Qv/StdC/String.h"

namespace Qv::Support
{
namespace
{

// The support library's case maps (ASCII letters only).
char MapCase(char c, int32_t mode)
{
    if (mode == HashCase_Lower)
        return ToLower(c);
    if (mode == HashCase_Upper)
        return ToUpper(c);
    return c;
}

bool Folds(int32_t mode)
{
    return mode == HashCase_Lower || mode == HashCase_Upper;
}

// The value an 8-bit character enters the step with: folded characters as signed bytes.
template <typename Word> Word CharValue(char c, int32_t mode)
{
    if (Folds(mode))
        return Word(int64_t(int8_t(MapCase(c, mode))));
    return Word(uint8_t(c));
}

// A 16-bit character: only those below 256 fold.
template <typename Word> Word CharValue(char16_t c, int32_t mode)
{
    if (Folds(mode) && c < 256)
        return Word(uint8_t(MapCase(char(uint8_t(c)), mode)));
    return Word(c);
}

struct Djb2
{
    static uint32_t Step(uint32_t h, uint32_t v) { return h * 33u + v; }
};
struct Fnv1
{
    static uint32_t Step(uint32_t h, uint32_t v) { return (h * 16777619u) ^ v; }
};
struct Fnv1x64
{
    static uint64_t Step(uint64_t h, uint64_t v) { return (h * 1099511628211ull) ^ v; }
};

template <typename H, typename Word> Word Bytes(const void* data, size_t count, Word h)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i)
        h = H::Step(h, Word(p[i]));
    return h;
}

template <typename H, typename Word, typename C> Word Text(const C* text, Word h, int32_t mode)
{
    if (!text)
        return h;
    for (; *text; ++text)
        h = H::Step(h, CharValue<Word>(*text, mode));
    return h;
}

} // namespace

uint32_t HashDjb2(const void* data, size_t count, uint32_t start)
{
    return Bytes<Djb2>(data, count, start);
}
uint32_t HashDjb2String(const char* text, uint32_t start, int32_t caseMode)
{
    return Text<Djb2>(text, start, caseMode);
}
uint32_t HashDjb2String(const char16_t* text, uint32_t start, int32_t caseMode)
{
    return Text<Djb2>(text, start, caseMode);
}

uint32_t HashFnv1(const void* data, size_t count, uint32_t start)
{
    return Bytes<Fnv1>(data, count, start);
}
uint32_t HashFnv1String(const char* text, uint32_t start, int32_t caseMode)
{
    return Text<Fnv1>(text, start, caseMode);
}
uint32_t HashFnv1String(const char16_t* text, uint32_t start, int32_t caseMode)
{
    return Text<Fnv1>(text, start, caseMode);
}

uint64_t HashFnv1x64(const void* data, size_t count, uint64_t start)
{
    return Bytes<Fnv1x64>(data, count, start);
}
uint64_t HashFnv1x64String(const char* text, uint64_t start, int32_t caseMode)
{
    return Text<Fnv1x64>(text, start, caseMode);
}
uint64_t HashFnv1x64String(const char16_t* text, uint64_t start, int32_t caseMode)
{
    return Text<Fnv1x64>(text, start, caseMode);
}

} // namespace Qv::Support
