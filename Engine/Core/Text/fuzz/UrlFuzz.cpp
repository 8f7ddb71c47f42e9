// Feeds arbitrary text to the readers of URLs, query strings, Guid text and tokens.
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();

    km::HttpUrlParts parts{};
    if (km::splitHttpUrl(s, parts))
    {
        if (parts.hostStart + parts.hostLength > int32_t(text.size()))
            __builtin_trap();
    }
    km::QueryStringReader reader(s);
    while (reader.next())
    {
    }
    km::Guid guid;
    km::Guid::fromString(s, guid);
    km::TextRange ranges[4];
    km::tokenize(ranges, 4, s, ",;", km::Tokenize_BackslashEscapes | km::Tokenize_CountPastFull);
    std::string copy = text;
    km::urlDecodeInPlace(copy.data());
    return 0;
}
