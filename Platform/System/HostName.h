// Host name look-up for the socket layer.
#pragma once

#include <cstdint>

namespace Platform
{

// A text that may name a host: 1 to 253 characters of letters, digits, '-' and '.', holding at
// least one letter or '-' (all-digit texts are numeric addresses, never looked up).
bool isHostNameText(const char* host);

// Looks up the first IPv4 address of a host name (the system's resolver: hosts file, then
// whatever the system is set up to ask). False, out untouched, when the text is no host name
// or the name does not resolve.
bool resolveHostIpv4(const char* host, uint8_t out[4]);

} // namespace Platform
