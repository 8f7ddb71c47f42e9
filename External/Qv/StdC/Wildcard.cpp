// Iterative wildcard matching. The pattern is taken segment by segment: each "*" records where
// it stands and how much text it has swallowed; a mismatch after it lets it swallow one more
// character and retries the segment that follows. Only the latest "*" needs to be retried: the
// earlier segments already sit at their leftmost places, which leaves the most text for the
// rest, so this answers exactly as trying every split would.
#include "External/Qv/StdC/Wildcard.h"

#include "External/Qv/StdC/String.h"

namespace Qv::Support
{
namespace
{

template <typename C> bool SameChar(C a, C b, bool caseSensitive)
{
    return a == b || (!caseSensitive && ToLower(a) == ToLower(b));
}

template <typename C> bool Match(const C* text, const C* pattern, bool caseSensitive)
{
    if (!text || !pattern)
        return false;
    const C* star = nullptr;     // the latest "*" of the pattern
    const C* starText = nullptr; // where the text after that "*" starts being tried
    const C* t = text;
    const C* p = pattern;
    for (;;)
    {
        if (*p == C('*') && p[1] == 0)
            return true; // a last "*" takes the rest of the text
        if (*t == 0)
            return *p == 0;
        if (*p == C('*'))
        {
            star = p++;
            starText = t;
            continue;
        }
        if (*p != 0 && (*p == C('?') || SameChar(*p, *t, caseSensitive)))
        {
            ++p;
            ++t;
            continue;
        }
        if (!star)
            return false;
        // Let the latest "*" swallow one more character and retry what follows it.
        p = star + 1;
        t = ++starText;
    }
}

} // namespace

bool MatchWildcard(const char* text, const char* pattern)
{
    return Match(text, pattern, true);
}
bool MatchWildcard(const char16_t* text, const char16_t* pattern)
{
    return Match(text, pattern, true);
}
bool MatchWildcard(const char* text, const char* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive);
}
bool MatchWildcard(const char16_t* text, const char16_t* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive);
}

} // namespace Qv::Support
