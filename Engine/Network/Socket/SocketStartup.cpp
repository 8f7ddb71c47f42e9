// The stored host options of the socket start-up.
#include "Engine/Network/Socket/SocketStartup.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"
#include "Platform/System/System.h"

namespace km
{

namespace
{

SocketHostOptions& options()
{
    static SocketHostOptions* s_options = new SocketHostOptions();
    return *s_options;
}

// The option's value, else the environment variable (at most 64 characters), else "".
void optionOrEnvironment(CString& out, const char* option, const char* variable)
{
    if (const char* value = CommandLine::getOption(option))
    {
        out.assign(value);
        return;
    }
    char buffer[65];
    size_t length = Platform::getEnvironmentVariable(variable, buffer, sizeof(buffer));
    out.assign(buffer, uint32_t(length < sizeof(buffer) ? length : sizeof(buffer) - 1));
}

} // namespace

void initSockets()
{
    SocketHostOptions& stored = options();
    stored.secure = CommandLine::getOption("secure") != nullptr;
    stored.host.assign(CommandLine::getOption("host", "127.0.0.1"));
    optionOrEnvironment(stored.hostUser, "hostUser", "USERNAME");
    optionOrEnvironment(stored.hostUserDomain, "hostUserDomain", "USERDOMAIN");
    stored.instanceName.assignCString(CommandLine::getOption("instanceName", ""));
    CoreSettings& core = coreSettings();
    core.Host = stored.host.c_str();
    core.HostUser = stored.hostUser.c_str();
    core.HostUserDomain = stored.hostUserDomain.c_str();
}

const SocketHostOptions& socketHostOptions()
{
    return options();
}

} // namespace km
