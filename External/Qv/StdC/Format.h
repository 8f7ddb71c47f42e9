// Formatted output of the maker's standard support library: a printf-style formatter that is
// independent of the platform's locale, for 8-bit (UTF-8) and 16-bit (char16_t) text, in two
// engines. The plain engine takes its arguments in order; the ordered engine's conversions name
// their argument by one digit ("%2s %1d"), for texts whose word order changes with the language.
//
// Output goes to a writer callback, a stdio file, standard output, a bounded or unbounded buffer,
// or nowhere (to measure). Every operation returns the length of the complete output, or -1 when
// a writer failed or the format was refused. All state lives in the call: any number of threads
// may format at once.
//
// Widths on this platform: 'l' reads 32 bits (as the system's own texts expect), 'z', 't' and
// 'p' read pointer width (64 bits), 'll', 'j' and 'I64' 64 bits.
//
// '%n' stores through a pointer argument, so a format that comes from data could write anywhere.
// It is honoured only when the format is a literal in code, passed as a LiteralFormat; any other
// format holding '%n' fails with -1, and the ordered engine (which serves localised texts)
// always refuses it.
//
// Entry points: FormatEngine, FormatEngineOrdered (argument digits, at most 10 conversions and 19
// segments), ParseFormatSpec, BufferSink8 / BufferSink16 (whole UTF-8 characters and whole
// surrogate pairs only; one element kept for the NUL), and Format[Ordered]To{Writer,
// File,Stdout,Buffer,BufferUnbounded}[V], Format[Ordered]Length[V], in both widths. %n is honoured
// only for a LiteralFormat (a literal in code); any other format holding it fails with -1, and the
// ordered engine always refuses it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Qv::Support
{

// Receives count characters of the engine's width; returns -1 on failure.
using FormatWriter8 = int (*)(const char* text, size_t count, void* context);
using FormatWriter16 = int (*)(const char16_t* text, size_t count, void* context);

constexpr int32_t kFormatNoPrecision = 2147483647;
constexpr int kFormatMaxWidth = 1024;
constexpr int kFormatWorkSize = 1032; // one conversion's text, NUL included

enum FormatAlignment : int32_t
{
    kAlignLeft = 0,
    kAlignRight = 1,
    kAlignZeroFill = 2,
};

enum FormatSignMode : int32_t
{
    kSignNegativeOnly = 1,
    kSignAlways = 2,
    kSignBlank = 3,
};

enum FormatLengthCode : int32_t
{
    kLengthNone = 0,
    kLengthHH = 1, // also: 8-bit character or string
    kLengthH = 2,
    kLengthL = 4,
    kLengthLL = 5,
    kLengthJ = 6,
    kLengthZ = 7,
    kLengthT = 8,
    kLengthDouble = 9, // formatted input only: a double target
    kLengthBigL = 10,
    kLengthWide = 11, // 16-bit character or string
    kLengthI8 = 12,
    kLengthI16 = 13,
    kLengthI32 = 14,
    kLengthI64 = 15,
    kLengthI128 = 16,
};

// Reads a length modifier (h, hh, l, ll, j, z, t, L, I8, I16, I32, I64, I128) at p into length
// and answers the position after it; without a modifier p and length stay as they are. An "I"
// followed by no known width sets valid false and answers the position after the "I".
template <typename C> inline const C* ParseLengthModifier(const C* p, int32_t& length, bool& valid)
{
    valid = true;
    switch (*p)
    {
    case 'h':
        ++p;
        length = kLengthH;
        if (*p == 'h')
        {
            ++p;
            length = kLengthHH;
        }
        break;
    case 'l':
        ++p;
        length = kLengthL;
        if (*p == 'l')
        {
            ++p;
            length = kLengthLL;
        }
        break;
    case 'j':
        ++p;
        length = kLengthJ;
        break;
    case 'z':
        ++p;
        length = kLengthZ;
        break;
    case 't':
        ++p;
        length = kLengthT;
        break;
    case 'L':
        ++p;
        length = kLengthBigL;
        break;
    case 'I':
        ++p;
        if (p[0] == '8')
        {
            p += 1;
            length = kLengthI8;
        }
        else if (p[0] == '1' && p[1] == '6')
        {
            p += 2;
            length = kLengthI16;
        }
        else if (p[0] == '3' && p[1] == '2')
        {
            p += 2;
            length = kLengthI32;
        }
        else if (p[0] == '6' && p[1] == '4')
        {
            p += 2;
            length = kLengthI64;
        }
        else if (p[0] == '1' && p[1] == '2' && p[2] == '8')
        {
            p += 3;
            length = kLengthI128;
        }
        else
            valid = false;
        break;
    default:
        break;
    }
    return p;
}

// The parsed form of one conversion.
struct FormatSpec
{
    int32_t alignment = kAlignRight;
    int32_t signMode = kSignNegativeOnly;
    uint8_t alternate = 0;
    int32_t width = 0;
    int32_t precision = kFormatNoPrecision;
    int32_t length = kLengthNone;
    int32_t conversion = 0; // 0: invalid
    int32_t decimalPoint = '.';
};

// Parses the conversion at format (which points at its '%') into spec, which holds the defaults
// or a decimal point of the caller's choice. '*' reads an int from args; with args null a '*'
// makes the conversion invalid. Returns the position after the conversion (never past the NUL).
const char* ParseFormatSpec(const char* format, FormatSpec* spec, va_list* args);
const char16_t* ParseFormatSpec(const char16_t* format, FormatSpec* spec, va_list* args);

// Engine options.
enum FormatOption : uint32_t
{
    kFormatAllowCountStore = 1, // honour '%n' (literal formats only)
};

int FormatEngine(FormatWriter8 writer, void* context, const char* format, va_list args,
                 uint32_t options = 0);
int FormatEngine(FormatWriter16 writer, void* context, const char16_t* format, va_list args,
                 uint32_t options = 0);
// At most 10 conversions and 19 segments; numbering starts at 1, or at 0 when any conversion uses
// the digit 0; the numbers in use run without gaps. '*', 'I128' and '%n' are refused (-1).
int FormatEngineOrdered(FormatWriter8 writer, void* context, const char* format, va_list args);
int FormatEngineOrdered(FormatWriter16 writer, void* context, const char16_t* format, va_list args);

// ---- Sinks -------------------------------------------------------------------------------------

// Bounded 8-bit buffer: stores whole UTF-8 characters while they fit; after the first one that
// does not, stores nothing more. Never fails.
struct BufferSink8
{
    char* buffer;
    size_t count;
    size_t capacity;
    uint8_t overflow;
};
int BufferSink8Write(const char* text, size_t count, void* sink);

// Bounded 16-bit buffer: stores the units that fit, never half of a surrogate pair.
struct BufferSink16
{
    char16_t* buffer;
    size_t count;
    size_t capacity;
    uint8_t overflow;
};
int BufferSink16Write(const char16_t* text, size_t count, void* sink);

// ---- A format that is a literal in code
// ----------------------------------------------------------

// Only a string literal (or another constant array) converts to this; the forms that take it
// honour '%n'.
template <typename C> class LiteralFormat
{
public:
    template <size_t N> consteval LiteralFormat(const C (&text)[N]) : m_text(text) {}
    const C* Text() const { return m_text; }

private:
    const C* m_text;
};

namespace detail
{
// Reached through the LiteralFormat templates below only.
int FormatToWriterCounting(FormatWriter8 writer, void* context, const char* format, ...);
int FormatToWriterCounting(FormatWriter16 writer, void* context, const char16_t* format, ...);
int FormatToBufferCounting(char* buffer, size_t size, const char* format, ...);
int FormatToBufferCounting(char16_t* buffer, size_t size, const char16_t* format, ...);
} // namespace detail

// ---- Plain engine operations -------------------------------------------------------------------
// Results: the length of the complete output (also when a bounded buffer received less), -1 when
// a writer failed or the format was refused. The buffer forms leave the buffer terminated after
// what was stored when it is not null and its size is not 0.

int FormatToWriter(FormatWriter8 writer, void* context, const char* format, ...);
int FormatToWriter(FormatWriter16 writer, void* context, const char16_t* format, ...);
int FormatToWriterV(FormatWriter8 writer, void* context, const char* format, va_list args);
int FormatToWriterV(FormatWriter16 writer, void* context, const char16_t* format, va_list args);
int FormatToFile(FILE* file, const char* format, ...);
int FormatToFile(FILE* file, const char16_t* format, ...);
int FormatToFileV(FILE* file, const char* format, va_list args);
int FormatToFileV(FILE* file, const char16_t* format, va_list args);
int FormatToStdout(const char* format, ...);
int FormatToStdout(const char16_t* format, ...);
int FormatToStdoutV(const char* format, va_list args);
int FormatToStdoutV(const char16_t* format, va_list args);
int FormatToBuffer(char* buffer, size_t size, const char* format, ...);
int FormatToBuffer(char16_t* buffer, size_t size, const char16_t* format, ...);
int FormatToBufferV(char* buffer, size_t size, const char* format, va_list args);
int FormatToBufferV(char16_t* buffer, size_t size, const char16_t* format, va_list args);
// The caller guarantees room for the whole text and its NUL.
int FormatToBufferUnbounded(char* buffer, const char* format, ...);
int FormatToBufferUnbounded(char16_t* buffer, const char16_t* format, ...);
int FormatToBufferUnboundedV(char* buffer, const char* format, va_list args);
int FormatToBufferUnboundedV(char16_t* buffer, const char16_t* format, va_list args);
int FormatLength(const char* format, ...);
int FormatLength(const char16_t* format, ...);
int FormatLengthV(const char* format, va_list args);
int FormatLengthV(const char16_t* format, va_list args);

template <typename C, typename W, typename... A>
int FormatToWriter(W writer, void* context, LiteralFormat<C> format, A... args)
{
    return detail::FormatToWriterCounting(writer, context, format.Text(), args...);
}
template <typename C, typename... A>
int FormatToBuffer(C* buffer, size_t size, LiteralFormat<C> format, A... args)
{
    return detail::FormatToBufferCounting(buffer, size, format.Text(), args...);
}

// ---- Ordered engine operations -----------------------------------------------------------------

int FormatOrderedToWriter(FormatWriter8 writer, void* context, const char* format, ...);
int FormatOrderedToWriter(FormatWriter16 writer, void* context, const char16_t* format, ...);
int FormatOrderedToWriterV(FormatWriter8 writer, void* context, const char* format, va_list args);
int FormatOrderedToWriterV(FormatWriter16 writer, void* context, const char16_t* format,
                           va_list args);
int FormatOrderedToFile(FILE* file, const char* format, ...);
int FormatOrderedToFile(FILE* file, const char16_t* format, ...);
int FormatOrderedToFileV(FILE* file, const char* format, va_list args);
int FormatOrderedToFileV(FILE* file, const char16_t* format, va_list args);
int FormatOrderedToStdout(const char* format, ...);
int FormatOrderedToStdout(const char16_t* format, ...);
int FormatOrderedToStdoutV(const char* format, va_list args);
int FormatOrderedToStdoutV(const char16_t* format, va_list args);
int FormatOrderedToBuffer(char* buffer, size_t size, const char* format, ...);
int FormatOrderedToBuffer(char16_t* buffer, size_t size, const char16_t* format, ...);
int FormatOrderedToBufferV(char* buffer, size_t size, const char* format, va_list args);
int FormatOrderedToBufferV(char16_t* buffer, size_t size, const char16_t* format, va_list args);
int FormatOrderedToBufferUnbounded(char* buffer, const char* format, ...);
int FormatOrderedToBufferUnbounded(char16_t* buffer, const char16_t* format, ...);
int FormatOrderedToBufferUnboundedV(char* buffer, const char* format, va_list args);
int FormatOrderedToBufferUnboundedV(char16_t* buffer, const char16_t* format, va_list args);
int FormatOrderedLength(const char* format, ...);
int FormatOrderedLength(const char16_t* format, ...);
int FormatOrderedLengthV(const char* format, va_list args);
int FormatOrderedLengthV(const char16_t* format, va_list args);

} // namespace Qv::Support
