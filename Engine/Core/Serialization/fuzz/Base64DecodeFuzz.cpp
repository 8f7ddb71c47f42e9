// Base64 text from outside (blob values of the JSON and YAML forms) through base64Decode into a
// buffer of exactly base64DecodedSize bytes (the sanitizers catch any write past it). The bytes
// decoded from whole groups of four encode back to the same characters.
#include "Engine/Core/Serialization/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t capacity = km::base64DecodedSize(text.c_str());
    std::vector<uint8_t> decoded(capacity);
    const size_t n = km::base64Decode(text.c_str(), decoded.data());
    if (n >= capacity)
        std::abort();

    size_t alphabet = 0;
    while (km::base64DecodeTable[uint8_t(text.c_str()[alphabet])] != 64)
        ++alphabet;
    if (n != alphabet * 3 / 4)
        std::abort();
    const size_t whole = alphabet / 4 * 3;
    std::vector<char> encoded(km::base64EncodedSize(whole));
    km::base64Encode(decoded.data(), whole, encoded.data());
    if (std::memcmp(encoded.data(), text.data(), alphabet / 4 * 4) != 0)
        std::abort();
    return 0;
}
