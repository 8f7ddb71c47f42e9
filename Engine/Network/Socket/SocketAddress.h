// Socket addresses in the socket layer: the record every socket copies by value
// (SocketAddressRecord, Core/Services) and the resolution of "host:port" texts into it.
//
// Only numeric hosts resolve for now: an empty host (0.0.0.0), "localhost" (127.0.0.1) and a
// dotted IPv4 address of four decimal parts; a host name fails (there is no name look-up yet).
#pragma once

#include "Engine/Core/Services/PlatformServices.h"

#include <cstdint>

namespace km
{

using SocketAddress = SocketAddressRecord;

// Clears the storage and the length (no address held).
void clearSocketAddress(SocketAddress& address);
// An IPv4 record (family 2, port and address in network order, length 16).
void makeIpv4SocketAddress(SocketAddress& out, const uint8_t ip[4], uint16_t port);
// Same length and the same first `length` bytes; two empty addresses are equal.
bool socketAddressEquals(const SocketAddress& a, const SocketAddress& b);
// Resolves host and port; false (out untouched) when the host does not resolve.
bool resolveSocketAddress(const char* host, uint16_t port, SocketAddress& out);
// Splits "host:port" at the first ':' (none: false); the port is the decimal number after it,
// trailing characters ignored, a non-number giving 0.
bool resolveSocketAddressText(const char* text, SocketAddress& out);

} // namespace km
