// The socket layer's start-up, called by the core start-up wrapper after initCore. For now it
// only stores the host identity options with their defaults; the sockets themselves come with
// the socket layer.
#pragma once

#include "Engine/Core/Container/String.h"

namespace km
{

struct SocketHostOptions
{
    CString host;           // "host", default "127.0.0.1"
    CString hostUser;       // "hostUser", default the USERNAME environment variable
    CString hostUserDomain; // "hostUserDomain", default the USERDOMAIN environment variable
    String instanceName;    // "instanceName", default empty
    bool secure = false;    // "secure" given: the system socket library is not started
};

// Reads the options from the command line into the stored host options and the "Core"
// settings' Host, HostUser and HostUserDomain.
void initSockets();
const SocketHostOptions& socketHostOptions();

} // namespace km
