// 8-bit text from outside (names, chat, file names) through the UTF-8 and ASCII converters to
// 16-bit text and back, into growable buffers and into small fixed ones that must cut cleanly.
// One pass through the converters settles a text: converting its UTF-8 form again answers the
// same 16-bit text.
#include "Engine/Core/Text/TextAppend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

size_t wideLength(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    km::GrowableWTextBuffer<16> wide;
    km::appendWideFromUtf8(text.c_str(), wide);
    km::GrowableTextBuffer<16> utf8;
    km::appendUtf8FromWide(wide.c_str(), utf8);
    km::GrowableWTextBuffer<16> again;
    km::appendWideFromUtf8(utf8.c_str(), again);
    const size_t settled = wideLength(wide.c_str());
    if (again.length() != settled ||
        std::char_traits<char16_t>::compare(again.c_str(), wide.c_str(), settled) != 0)
        std::abort();

    km::FixedWTextBuffer<7> shortWide;
    km::appendWideFromUtf8(text.c_str(), shortWide);
    km::FixedTextBuffer<5> shortUtf8;
    km::appendUtf8FromWide(wide.c_str(), shortUtf8);
    if (shortWide.length() >= 7 || shortUtf8.length() >= 5)
        std::abort();

    km::GrowableWTextBuffer<8> ascii;
    km::appendWideFromAscii(text.c_str(), ascii);
    km::FixedTextBuffer<9> narrow;
    km::appendAsciiFromWide(ascii.c_str(), narrow);
    return 0;
}
