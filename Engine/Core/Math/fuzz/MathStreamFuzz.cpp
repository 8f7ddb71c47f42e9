// Feeds arbitrary bytes to the binary and text readers of the math stream forms: every read
// must stay inside the input range.
#include "Engine/Core/Math/MathStream.h"
#include "Engine/Core/Math/MathStreamBuffers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::MathBinaryReader br(data, size);
    km::Mat4 m = {};
    km::AxisAlignedBox b = {};
    km::QuatTransform q = {};
    km::readBinary(br, m);
    km::readBinary(br, b);
    km::readBinary(br, q);

    const char* text = reinterpret_cast<const char*>(data);
    km::MathTextReader tr(text, text + size);
    km::LinearTransform t = {};
    uint8_t c[4] = {};
    km::readText(tr, m);
    km::readText(tr, t);
    km::readTextBytes4(tr, c);
    return 0;
}
