// Socket address records and numeric host resolution.
#include "Engine/Network/Socket/SocketAddress.h"

#include <cstring>

namespace km
{

void clearSocketAddress(SocketAddress& address)
{
    std::memset(address.bytes, 0, sizeof(address.bytes));
    address.length = 0;
}

void makeIpv4SocketAddress(SocketAddress& out, const uint8_t ip[4], uint16_t port)
{
    clearSocketAddress(out);
    out.bytes[0] = 2; // family, little-endian 16-bit
    out.bytes[1] = 0;
    out.bytes[2] = uint8_t(port >> 8);
    out.bytes[3] = uint8_t(port);
    std::memcpy(out.bytes + 4, ip, 4);
    out.length = 16;
}

bool socketAddressEquals(const SocketAddress& a, const SocketAddress& b)
{
    if (a.length != b.length)
        return false;
    if (a.length <= 0)
        return true;
    const size_t n = size_t(a.length) < sizeof(a.bytes) ? size_t(a.length) : sizeof(a.bytes);
    return std::memcmp(a.bytes, b.bytes, n) == 0;
}

namespace
{

// Four decimal parts of 0-255 separated by '.', nothing else.
bool parseDottedIpv4(const char* text, uint8_t out[4])
{
    const char* p = text;
    for (int part = 0; part < 4; ++part)
    {
        if (*p < '0' || *p > '9')
            return false;
        uint32_t value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9')
        {
            value = value * 10 + uint32_t(*p++ - '0');
            if (++digits > 3 || value > 255)
                return false;
        }
        out[part] = uint8_t(value);
        if (part < 3 && *p++ != '.')
            return false;
    }
    return *p == 0;
}

} // namespace

bool resolveSocketAddress(const char* host, uint16_t port, SocketAddress& out)
{
    uint8_t ip[4] = {0, 0, 0, 0};
    if (!host || !*host)
    {
    }
    else if (std::strcmp(host, "localhost") == 0)
    {
        ip[0] = 127;
        ip[3] = 1;
    }
    else if (!parseDottedIpv4(host, ip))
        return false;
    makeIpv4SocketAddress(out, ip, port);
    return true;
}

bool resolveSocketAddressText(const char* text, SocketAddress& out)
{
    if (!text)
        return false;
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    char host[256];
    const size_t hostLength = size_t(colon - text);
    if (hostLength >= sizeof(host))
        return false;
    std::memcpy(host, text, hostLength);
    host[hostLength] = 0;
    // Read like atoi: leading digits only; the port keeps its low 16 bits.
    uint32_t port = 0;
    for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p)
        port = (port * 10 + uint32_t(*p - '0')) & 0xFFFFFFu;
    return resolveSocketAddress(host, uint16_t(port), out);
}

} // namespace km
