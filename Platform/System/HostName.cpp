// Host name look-up over getaddrinfo.
#include "Platform/System/HostName.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Platform
{

bool isHostNameText(const char* host)
{
    if (!host)
        return false;
    const size_t length = strnlen(host, 254);
    if (length == 0 || length > 253)
        return false;
    bool named = false;
    for (size_t i = 0; i < length; ++i)
    {
        const char c = host[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '-')
            named = true;
        else if (!(c >= '0' && c <= '9') && c != '.')
            return false;
    }
    return named;
}

bool resolveHostIpv4(const char* host, uint8_t out[4])
{
    if (!isHostNameText(host))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    bool ok = false;
    for (const addrinfo* a = found; a; a = a->ai_next)
    {
        if (a->ai_family != AF_INET || !a->ai_addr || a->ai_addrlen < sizeof(sockaddr_in))
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        memcpy(out, &ipv4->sin_addr.s_addr, 4);
        ok = true;
        break;
    }
    freeaddrinfo(found);
    return ok;
}

} // namespace Platform
