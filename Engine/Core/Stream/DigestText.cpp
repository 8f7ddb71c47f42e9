// Text forms of identifiers and digests.
#include "Engine/Core/Stream/DigestText.h"

#include "Engine/Core/Stream/Digest.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstdio>
#include <cstring>

namespace km
{

bool guidToString(String& dst, const Guid& guid)
{
    char text[37];
    Guid::toString(guid, text);
    dst.assignRange(text, text + std::strlen(text));
    return true;
}

String guidToString(const Guid& guid)
{
    String text;
    guidToString(text, guid);
    return text;
}

bool sha1ToString(String& dst, const uint8_t* digest)
{
    char text[2 * kSha1Size + 1];
    hexEncode(digest, kSha1Size, text);
    dst.assignRange(text, text + 2 * kSha1Size);
    return true;
}

String sha1ToString(const uint8_t* digest)
{
    String text;
    sha1ToString(text, digest);
    return text;
}

bool int64ToString(String& dst, int64_t value)
{
    char text[24];
    const int length = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    dst.assignRange(text, text + length);
    return true;
}

String int64ToString(int64_t value)
{
    String text;
    int64ToString(text, value);
    return text;
}

} // namespace km
