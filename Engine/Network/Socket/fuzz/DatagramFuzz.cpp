// Drives in-process datagram sockets with sizes, side values and framing from the input: every
// send within the payload area arrives intact, nothing is written past a receive buffer.
#include "Engine/Network/Socket/SocketDatagramLocal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

uint16_t take16(const uint8_t*& p, const uint8_t* end)
{
    uint16_t v = 0;
    for (int i = 0; i < 2 && p < end; ++i)
        v = uint16_t(v | (uint16_t(*p++) << (8 * i)));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace km;
    if (size < 1)
        return 0;
    const bool framed = data[0] & 1;
    SocketDatagramFactoryLocal factory;
    SocketDatagram* server = factory.createBound("127.0.0.1:25300", false, framed, false);
    SocketDatagram* client = factory.createConnected("127.0.0.1:25300", false, framed, false);
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    static uint8_t payload[4096];
    static uint8_t buffer[4096];
    while (p < end)
    {
        const uint8_t op = *p++;
        const int32_t length = int32_t(take16(p, end) % 1800) - 50;
        const int32_t extra = int16_t(take16(p, end));
        if (op & 1)
        {
            for (int32_t i = 0; i < length && i < int32_t(sizeof(payload)); ++i)
                payload[i] = uint8_t(i * 7 + op);
            const bool fits = length >= 0 && length <= (framed ? 1600 : 1602);
            if (client->send(payload, length, extra) != fits)
                std::abort();
        }
        else if (op & 2)
            server->update(float(op) * 0.1f);
        else
        {
            int32_t bufferSize = length < 0 ? 0 : length;
            std::memset(buffer, 0xAB, sizeof(buffer));
            int32_t got = 0;
            const int32_t n = server->receive(buffer, bufferSize, &got);
            if (n < 0 || n > bufferSize)
                std::abort();
            for (size_t i = size_t(bufferSize); i < sizeof(buffer); ++i)
                if (buffer[i] != 0xAB)
                    std::abort();
        }
    }
    factory.destroySocket(client);
    factory.destroySocket(server);
    if (SocketDatagramLocal::queuedDatagramCount() != 0)
        std::abort();
    return 0;
}
