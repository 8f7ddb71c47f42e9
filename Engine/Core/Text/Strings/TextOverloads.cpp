// In-place text edits on engine strings.
#include "Engine/Core/Text/Strings/TextOverloads.h"

namespace km
{

String& toLowerInPlace(String& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = toLower(s[i]);
    return s;
}

String& toUpperInPlace(String& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = static_cast<char>(s[i] - 32);
    return s;
}

String& replaceSeparators(String& s, char c)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '/' || s[i] == '\\')
            s[i] = c;
    return s;
}

String& urlDecodeInPlace(String& s)
{
    if (s.empty())
        return s;
    size_t length = urlDecodeInPlace(&s[0]);
    s.resize(length);
    return s;
}

} // namespace km
