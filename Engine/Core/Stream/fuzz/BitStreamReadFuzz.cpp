// Feeds arbitrary bytes to the bit-stream readers: bit reads of every width, seeks, blobs and
// strings, and the bit set's stream form. Every read must stay inside the input (attached with
// its exact byte size, so a partial last word is read byte-wise) and overflow must be sticky.
// Seeks let the reads go round the message without end, so the rounds per input are few enough
// for thousands of inputs a second; 4 KB of message holds every form several times over.
#include "Engine/Core/Stream/BitSet.h"
#include "Engine/Core/Stream/BitStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kRounds = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4097)
        return 0;
    // The first byte steers the widths; the rest is the message.
    const uint8_t steer = data[0];
    std::vector<uint8_t> message(data + 1, data + size);
    const uint32_t bits = uint32_t(message.size() * 8) - (steer & 7);
    km::BitStream stream;
    stream.attachForReading(message.data(), message.size() * 8 < (steer & 7) ? 0 : bits);
    km::BitStreamReader& reader = stream.reader();
    uint32_t width = steer;
    for (int round = 0; round < kRounds && !stream.overflowed() && stream.bitsRemaining() > 0;
         ++round)
    {
        width = (width * 33 + 7) % 34;
        switch (width % 6)
        {
        case 0:
        {
            km::GrowableTextBuffer<32> text;
            reader.readBlob16(text);
            break;
        }
        case 1:
        {
            km::BitSet set;
            set.readFromBitStream(reader);
            break;
        }
        case 2:
        {
            km::GrowableTextBuffer<32> text;
            reader.readString(text);
            break;
        }
        case 3:
            stream.seek(reader.readBits(width % 33) % (bits + 2));
            if (width % 4 == 0)
                reader.readBits(32);
            else
                reader.readBits(width % 33);
            if (stream.bitPosition() < bits)
                stream.skip(1);
            break;
        default:
            reader.readBits(width % 33);
            break;
        }
    }
    // Once overflowed, reads give 0.
    if (stream.overflowed() && reader.readBits(32) != 0)
        std::abort();
    return 0;
}
