// Fuzzes wildcard matching: the first byte splits the input into a pattern and a text (both
// NUL-terminated copies), matched in both widths and both case modes. Short inputs are also
// checked against the plain recursive definition, and globbing against the C library's fnmatch.
#include "External/Qv/StdC/Wildcard.h"

#include "External/Qv/StdC/String.h"

#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{

bool Oracle(const char* t, const char* p, bool caseSensitive)
{
    for (;;)
    {
        if (*p == '*' && p[1] == 0)
            return true;
        if (*t == 0)
            return *p == 0;
        if (*p == '*')
        {
            for (; *t; ++t)
                if (Oracle(t, p + 1, caseSensitive))
                    return true;
            return false;
        }
        const char a = caseSensitive ? *p : Qv::Support::ToLower(*p);
        const char b = caseSensitive ? *t : Qv::Support::ToLower(*t);
        if (*p != '?' && a != b)
            return false;
        ++p;
        ++t;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t split = data[0] < size - 1 ? data[0] : size - 1;
    const std::string pattern(reinterpret_cast<const char*>(data + 1), split);
    const std::string text(reinterpret_cast<const char*>(data + 1 + split), size - 1 - split);
    const std::u16string widePattern(pattern.begin(), pattern.end());
    const std::u16string wideText(text.begin(), text.end());

    for (bool caseSensitive : {true, false})
    {
        const bool narrow =
            Qv::Support::MatchWildcard(text.c_str(), pattern.c_str(), caseSensitive);
        // Both widths fold ASCII letters only, so the widened texts answer the same.
        const bool wide =
            Qv::Support::MatchWildcard(wideText.c_str(), widePattern.c_str(), caseSensitive);
        if (narrow != wide)
            __builtin_trap();
        if (pattern.size() <= 12 && text.size() <= 12 &&
            narrow != Oracle(text.c_str(), pattern.c_str(), caseSensitive))
            __builtin_trap();
        // Globbing answers as the C library's fnmatch on ASCII texts (bytes above 127 order
        // differently in a signed char). A trailing lone backslash is a plain character here;
        // the C library refuses the pattern, and it treats an unclosed set holding a range
        // apart, so sets with ranges are left to the unit tests.
        const bool glob = Qv::Support::MatchGlob(text.c_str(), pattern.c_str(), caseSensitive);
        bool ascii =
            (pattern.empty() || pattern.back() != '\\') &&
            (pattern.find('[') == std::string::npos || pattern.find('-') == std::string::npos);
        for (char c : pattern + text)
            ascii = ascii && c > 0;
        if (ascii &&
            glob != (fnmatch(pattern.c_str(), text.c_str(), caseSensitive ? 0 : FNM_CASEFOLD) == 0))
            __builtin_trap();
    }
    return 0;
}
