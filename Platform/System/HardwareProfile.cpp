// Hardware profile id: HMAC-SHA-256 of the machine id under the application key, the first 16
// bytes shaped as a GUID text (version and variant bits set as for a name-based GUID).
#include "Platform/System/HardwareProfile.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Fixed per application: the same machine gives a different id to every application.
constexpr char kApplicationKey[] = "Kelmor/HardwareProfile/1";

bool parseMachineId(const char* text, size_t size, char (&id)[33])
{
    if (!text || size < 32)
    {
        return false;
    }
    for (int i = 0; i < 32; ++i)
    {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
        {
            return false;
        }
        id[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
    }
    // Only a line end (or nothing) may follow the 32 digits.
    if (size > 32 && (text[32] != '\n' || size > 33))
    {
        return false;
    }
    id[32] = 0;
    return true;
}

bool readMachineId(const char* path, char (&id)[33])
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        return false;
    }
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 && parseMachineId(buffer, size_t(got), id);
}
} // namespace

bool hwProfileFromMachineId(const char* text, size_t size, HwProfileInfo& info)
{
    char id[33];
    if (!parseMachineId(text, size, id))
    {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    const bool ok =
        HMAC(EVP_sha256(), kApplicationKey, int(sizeof kApplicationKey - 1),
             reinterpret_cast<const unsigned char*>(id), 32, digest, &digestSize) != nullptr &&
        digestSize >= 16;
    std::memset(id, 0, sizeof id);
    if (!ok)
    {
        return false;
    }
    digest[6] = uint8_t((digest[6] & 0x0F) | 0x50);
    digest[8] = uint8_t((digest[8] & 0x3F) | 0x80);
    HwProfileInfo out{};
    out.dockInfo = DOCKINFO_UNDOCKED | DOCKINFO_USER_SUPPLIED;
    std::snprintf(out.hwProfileGuid, sizeof out.hwProfileGuid,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6],
                  digest[7], digest[8], digest[9], digest[10], digest[11], digest[12], digest[13],
                  digest[14], digest[15]);
    std::snprintf(out.hwProfileName, sizeof out.hwProfileName, "%s", "Profile 1");
    info = out;
    return true;
}

bool getCurrentHwProfileFrom(const char* machineIdPath, HwProfileInfo& info)
{
    char id[33];
    if (!machineIdPath || !readMachineId(machineIdPath, id))
    {
        return false;
    }
    const bool ok = hwProfileFromMachineId(id, 32, info);
    std::memset(id, 0, sizeof id);
    return ok;
}

bool getCurrentHwProfile(HwProfileInfo& info)
{
    return getCurrentHwProfileFrom("/etc/machine-id", info) ||
           getCurrentHwProfileFrom("/var/lib/dbus/machine-id", info);
}
} // namespace Platform
