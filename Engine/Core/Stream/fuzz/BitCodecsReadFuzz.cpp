// Feeds arbitrary bytes to every codec reader (positions against short width tables, sparse
// forms, quaternions, directions, unit vectors, strings, transforms) in lossy and lossless
// mode. Reads must stay inside the input and malformed input must decode to something defined.
#include "Engine/Core/Stream/BitCodecs.h"
#include "Engine/Core/Stream/BitStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 16384)
        return 0;
    static const uint32_t s_shortWidths[3] = {2, 9, 20};
    const uint8_t steer = data[0];
    std::vector<uint8_t> message(data + 1, data + size);
    km::setLosslessMode((steer & 0x80) != 0);
    km::BitStream stream;
    if (steer & 0x40)
        stream.setPositionWidths(s_shortWidths, 3);
    stream.attachForReading(message.data(), uint32_t(message.size() * 8));
    km::BitStreamReader& r = stream.reader();
    const km::Vec3 ref{1.0f, -2.0f, 3.0f, 0.0f};
    const km::Quat q{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t n = steer;
    volatile float sink = 0.0f;
    for (int round = 0; !stream.overflowed() && round < 4096; ++round)
    {
        n = (n * 29 + 11) % 41;
        const uint32_t bits = n % 33;
        switch (round % 16)
        {
        case 0:
            sink = sink + r.readPosition(bits % 12).x;
            break;
        case 1:
            sink = sink + r.readSparsePosition(bits % 12).y;
            break;
        case 2:
            sink = sink + r.readQuantisedPosition(ref, bits % 20).z;
            break;
        case 3:
            sink = sink + r.readPositionInFrame(ref, bits % 20).x;
            break;
        case 4:
            sink = sink + r.readQuat(bits).w;
            break;
        case 5:
            sink = sink + r.readQuatAdaptive(bits).x;
            break;
        case 6:
            sink = sink + r.readQuatDelta(q, bits).y;
            break;
        case 7:
            sink = sink + r.readUnitVector(bits).z;
            break;
        case 8:
            sink = sink + r.readDirection(bits).x;
            break;
        case 9:
            sink = sink + r.readSparseScaledVec3(bits, 10.0f).y;
            break;
        case 10:
            sink = sink + r.readTransform(bits).up.y;
            break;
        case 11:
            sink = sink + r.readScaledTransform(bits, 100.0f, 16).trans.x;
            break;
        case 12:
        {
            km::GrowableWTextBuffer<16> text;
            r.readWideString(text);
            break;
        }
        case 13:
            sink = sink + float(r.readRangedUInt64(5, 5 + (uint64_t(1) << (n + 10))));
            break;
        case 14:
            sink = sink + r.readSignedScaledFloat(bits, 4.0f) + r.readUnitFloat(bits);
            break;
        default:
            sink = sink + km::unpackUnitNormal16(uint16_t(r.readBits(16))).z;
            break;
        }
    }
    km::setLosslessMode(false);
    return 0;
}
