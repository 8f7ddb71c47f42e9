// The range decoder over random bounded buffers: it never reads outside them.
#include "Engine/Physics/Vehicle/RangeCoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size > 4096)
        return 0;
    // An exact-size copy so any read past the end is caught by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    ArithmeticCodec decoder(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()),
                            nullptr);
    decoder.startDecoder();
    for (size_t i = 0; i < size * 8 + 64; ++i)
        decoder.getBit();
    if (decoder.cursorOffset() > bytes.size())
        __builtin_trap();
    decoder.stopDecoder();
    return 0;
}
