// Locale-free conversions between numbers and text: integer parsing with base detection and
// range clamping, integers to text in bases 2 to 36, a simple decimal double parser, correctly
// rounded decimal digit generation, a length-limited double-to-text conversion and the trimming
// of superfluous zeros. Every routine has an 8-bit and a 16-bit (char16_t) form.
//
// The digit generators work on the exact binary value with a big integer held in the call, so
// any number of threads may convert at once; they round half to even at the requested digit.
//
// Entry points: ParseInt64 / ParseUInt64 (strtoll rules; a bare "0x" leaves the end at the start),
// ParseDoubleSimple, Int32ToText ... IntegerToText, DigitsSignificant / DigitsFixed (exact, ties to
// even, from a big integer on the stack: thread-safe), FloatToText, ReduceFloatText, PowerInt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Qv::Support
{

// Integer parsers in the manner of strtoll / strtoull: white space, one sign, base 0 (detects
// "0x" and a leading "0") or 2..36. The end pointer is left at the start of the text when no
// digit was read - also after a bare "0x". Overflow clamps and sets errno to ERANGE.
int64_t ParseInt64(const char* text, const char** end, int base);
int64_t ParseInt64(const char16_t* text, const char16_t** end, int base);
uint64_t ParseUInt64(const char* text, const char** end, int base);
uint64_t ParseUInt64(const char16_t* text, const char16_t** end, int base);

// Digits, '.', fraction digits, 'e' with optional sign and exponent digits. Only '.' is a
// decimal point; an 'e' is always consumed.
double ParseDoubleSimple(const char* text, const char** end);
double ParseDoubleSimple(const char16_t* text, const char16_t** end);

// Signed forms write '-' and the magnitude only in base 10; in other bases the two's-complement
// bits are written as unsigned. Digits above 9 are 'a'..'z'. A base outside 2..36 writes "".
// The destination holds at least 66 characters.
char* Int32ToText(int32_t value, char* dst, int base);
char16_t* Int32ToText(int32_t value, char16_t* dst, int base);
char* UInt32ToText(uint32_t value, char* dst, int base);
char16_t* UInt32ToText(uint32_t value, char16_t* dst, int base);
char* Int64ToText(int64_t value, char* dst, int base);
char16_t* Int64ToText(int64_t value, char16_t* dst, int base);
char* UInt64ToText(uint64_t value, char* dst, int base);
char16_t* UInt64ToText(uint64_t value, char16_t* dst, int base);
char* IntegerToText(int base, uint64_t magnitude, char* dst, bool negative);
char16_t* IntegerToText(int base, uint64_t magnitude, char16_t* dst, bool negative);

// Capacity, in characters, of the destination of the digit generators; counts above
// kMaxDigitCount are clamped.
constexpr int kDigitBufferSize = 1400;
constexpr int kMaxDigitCount = 1340;

// n significant digits, correctly rounded; *decimalPoint is the position of the decimal point
// counted from the first digit (the value is 0.d1d2... * 10^decimalPoint; 1 for zero); *sign is
// 1 when the sign bit is set. NaN and infinity give "" with decimalPoint 0.
char* DigitsSignificant(double value, int n, int* decimalPoint, int* sign, char* dst);
char16_t* DigitsSignificant(double value, int n, int* decimalPoint, int* sign, char16_t* dst);
// The digits of value rounded to n places after the point, without leading zeros (zero gives
// ""); *decimalPoint is the digit count less n.
char* DigitsFixed(double value, int n, int* decimalPoint, int* sign, char* dst);
char16_t* DigitsFixed(double value, int n, int* decimalPoint, int* sign, char16_t* dst);

// Short text of a double within size characters (NUL included): plain digits with at most
// precision fraction digits and no trailing zeros, or, with exponents allowed and the decimal
// exponent outside -4..precision-1, a mantissa and "e+X"/"e-X". Null when it does not fit (the
// destination then holds the text cut to size - 1 characters).
char* FloatToText(double value, char* dst, int size, int precision, bool exponentAllowed);
char16_t* FloatToText(double value, char16_t* dst, int size, int precision, bool exponentAllowed);

// Removes trailing fraction zeros (and a bare '.'), turns all-zero text into "0" and drops the
// '0' of a leading "0."; length -1 means up to the NUL. Returns the new length.
int ReduceFloatText(char* text, int length);
int ReduceFloatText(char16_t* text, int length);

// x to the power n by squaring; a negative n gives the reciprocal.
double PowerInt(double x, int n);

} // namespace Qv::Support
