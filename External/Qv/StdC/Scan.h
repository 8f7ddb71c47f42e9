// Formatted input of the maker's standard support library: a scanf-style reader independent of
// the platform's locale, for 8-bit and 16-bit (char16_t) text, reading from a character source
// callback, a stdio file, standard input or a NUL-terminated text.
//
// Results: the number of conversions that stored a value; -1 when no conversion was done and the
// source failed, or when the input ended inside a UTF-8 sequence bound for 16-bit text.
// Differences from C's scanf that callers rely on: '%i' reads decimal (no prefix detection),
// 'l' on integers stores 32 bits, 'l' and 'L' on floating point store a double, 'z', 't' and 'p'
// store pointer width.
//
// Text conversions ('%s', '%[', '%c') write as much as the input holds. Every read of text that
// comes from outside must use the Bounded forms, where each such target pointer is followed by a
// size_t capacity in elements of the target (NUL included for '%s' and '%['); input that does not
// fit fails the conversion (the target is left empty) and ends the reading.
//
// Entry points: ScanEngine, ParseScanSpec, ReadScanInteger, ReadScanDouble, the sources
// (FileCharSource, TextCharSource8/16) and Scan{Source,File,Stdin,Text}[V]. Reads of text that
// comes from outside use the ...Bounded forms: each %s, %[, %c target is followed by its size_t
// capacity, and input that does not fit fails the conversion.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Qv::Support
{

enum ScanRequest : int
{
    kScanBegin = 0,
    kScanEnd = 1,
    kScanRead = 2,     // next character, or -1 at the end of input
    kScanPushBack = 3, // the given character
    kScanAtEnd = 4,
    kScanInError = 5,
};

// A character source; requests it does not know return 0.
using ScanCharSource = int (*)(int request, int character, void* context);

// stdio: context is the FILE*. One byte per character for both widths.
int FileCharSource(int request, int character, void* context);

struct TextSourceState8
{
    const char* position;
    bool atEnd;
};
struct TextSourceState16
{
    const char16_t* position;
    bool atEnd;
};
int TextCharSource8(int request, int character, void* context);
int TextCharSource16(int request, int character, void* context);

// 256 bits, one per 8-bit value.
struct CharSet256
{
    uint32_t bits[8];

    void Clear()
    {
        for (uint32_t& w : bits)
            w = 0;
    }
    void Set(uint32_t c) { bits[(c >> 5) & 7] |= 1u << (c & 31); }
    void Set16(uint32_t c)
    {
        if (c < 256)
            Set(c);
    }
    bool Test(uint32_t c) const { return (bits[(c >> 5) & 7] >> (c & 31)) & 1; }
    bool Test16(uint32_t c) const { return c < 256 ? Test(c) : (bits[0] & 1); }
    void Invert()
    {
        for (uint32_t& w : bits)
            w = ~w;
    }
};

struct ScanSpec
{
    int32_t width = 2147483647;
    int32_t length = 0; // the length codes of FormatLengthCode (Format.h)
    int32_t conversion = 0;
    uint8_t widthGiven = 0;
    uint8_t suppressed = 0;
    CharSet256 set{};
    int32_t decimalPoint = '.';
};

// Parses the conversion at format (its '%'). Returns the position after it, never past the NUL.
const char* ParseScanSpec(const char* format, ScanSpec* spec);
const char16_t* ParseScanSpec(const char16_t* format, ScanSpec* spec);

// Integer and floating-point readers of the engines (any width: the source gives the characters).
// They return the characters consumed, white space included, or 0 when no number was read.
int ReadScanInteger(ScanCharSource source, void* context, int base, int32_t width,
                    uint64_t* magnitude, bool* negative);
int ReadScanDouble(ScanCharSource source, void* context, int32_t width, int decimalPoint,
                   double* value, bool* rangeError);

enum ScanOption : uint32_t
{
    kScanBounded = 1, // '%s', '%[' and '%c' targets are followed by a size_t capacity
};

int ScanEngine(ScanCharSource source, void* context, const char* format, va_list args,
               uint32_t options = 0);
int ScanEngine(ScanCharSource source, void* context, const char16_t* format, va_list args,
               uint32_t options = 0);

// ---- Operations
// ----------------------------------------------------------------------------------

int ScanSource(ScanCharSource source, void* context, const char* format, ...);
int ScanSource(ScanCharSource source, void* context, const char16_t* format, ...);
int ScanSourceV(ScanCharSource source, void* context, const char* format, va_list args);
int ScanSourceV(ScanCharSource source, void* context, const char16_t* format, va_list args);
int ScanFile(FILE* file, const char* format, ...);
int ScanFile(FILE* file, const char16_t* format, ...);
int ScanFileV(FILE* file, const char* format, va_list args);
int ScanFileV(FILE* file, const char16_t* format, va_list args);
int ScanStdin(const char* format, ...);
int ScanStdin(const char16_t* format, ...);
int ScanStdinV(const char* format, va_list args);
int ScanStdinV(const char16_t* format, va_list args);
int ScanText(const char* text, const char* format, ...);
int ScanText(const char16_t* text, const char16_t* format, ...);
int ScanTextV(const char* text, const char* format, va_list args);
int ScanTextV(const char16_t* text, const char16_t* format, va_list args);

// Bounded forms: every '%s', '%[' and '%c' target is followed by its size_t capacity.
int ScanSourceBounded(ScanCharSource source, void* context, const char* format, ...);
int ScanSourceBounded(ScanCharSource source, void* context, const char16_t* format, ...);
int ScanSourceBoundedV(ScanCharSource source, void* context, const char* format, va_list args);
int ScanSourceBoundedV(ScanCharSource source, void* context, const char16_t* format, va_list args);
int ScanFileBounded(FILE* file, const char* format, ...);
int ScanFileBounded(FILE* file, const char16_t* format, ...);
int ScanFileBoundedV(FILE* file, const char* format, va_list args);
int ScanFileBoundedV(FILE* file, const char16_t* format, va_list args);
int ScanStdinBounded(const char* format, ...);
int ScanStdinBounded(const char16_t* format, ...);
int ScanStdinBoundedV(const char* format, va_list args);
int ScanStdinBoundedV(const char16_t* format, va_list args);
int ScanTextBounded(const char* text, const char* format, ...);
int ScanTextBounded(const char16_t* text, const char16_t* format, ...);
int ScanTextBoundedV(const char* text, const char* format, va_list args);
int ScanTextBoundedV(const char16_t* text, const char16_t* format, va_list args);

} // namespace Qv::Support
