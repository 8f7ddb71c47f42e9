// UUID texts from outside through parseUuid. A text it accepts names 16 bytes whose lower-case
// form reads back to the same bytes; a refused text leaves the destination as it was.
#include "Engine/Core/Stream/Uuid.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    km::Uuid uuid;
    std::memset(&uuid, 0xA5, sizeof uuid);
    const km::Uuid untouched = uuid;
    if (km::parseUuid(text.c_str(), uuid) != 0)
    {
        if (std::memcmp(&uuid, &untouched, sizeof uuid) != 0)
            std::abort();
        return 0;
    }
    if (std::strlen(text.c_str()) != km::kUuidTextLength)
        std::abort();
    char formatted[km::kUuidTextLength + 1];
    if (km::formatUuidLower(formatted, uuid) != int(km::kUuidTextLength))
        std::abort();
    km::Uuid again;
    if (km::parseUuid(formatted, again) != 0 || km::compareUuid(uuid, again) != 0)
        std::abort();
    // Where the input had all four dashes, the formatted text is its lower-case form.
    if (text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-')
        for (size_t i = 0; i < km::kUuidTextLength; ++i)
            if (formatted[i] != std::tolower(static_cast<unsigned char>(text[i])))
                std::abort();
    return 0;
}
