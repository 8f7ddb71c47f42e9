#include "Engine/Network/Socket/ServerUrl.h"

#include "Engine/Core/Settings/CoreSettings.h"
#include "Engine/Core/Settings/Runtime/CommandLine.h"

namespace km
{

void getServerUrl(String& out)
{
    if (const char* url = CommandLine::getOption("url"))
        out.append(url);
    else
    {
        String address("http://");
        const char* host = coreSettings().Host;
        address.append(host ? host : "");
        address.append(":1338/");
        CommandLine::append("-url");
        CommandLine::append(address.c_str());
        out.append(address.c_str());
    }
    if (out.empty() || out.c_str()[out.size() - 1] != '/')
        out.append("/");
}

} // namespace km
