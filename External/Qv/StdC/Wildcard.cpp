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

template <typename C> bool InSetRange(C c, C low, C high, bool caseSensitive)
{
    if (low <= c && c <= high)
        return true;
    if (caseSensitive)
        return false;
    const C lower = ToLower(c);
    const C upper = ToUpper(c);
    return (low <= lower && lower <= high) || (low <= upper && upper <= high);
}

// Glob patterns: one pattern element at p ("?", a "[...]" set, a backslash escape or a plain
// character) tried against c. Answers whether it matches and sets next past the element. A "["
// without its closing "]" is a plain character.
template <typename C> bool MatchElement(const C* p, C c, bool caseSensitive, const C** next)
{
    if (*p == C('?'))
    {
        *next = p + 1;
        return true;
    }
    if (*p == C('\\') && p[1] != 0)
    {
        *next = p + 2;
        return SameChar(p[1], c, caseSensitive);
    }
    if (*p == C('['))
    {
        const C* q = p + 1;
        const bool negate = *q == C('!') || *q == C('^');
        if (negate)
            ++q;
        bool matched = false;
        bool first = true;
        while (*q != 0 && (first || *q != C(']')))
        {
            first = false;
            C low = *q++;
            if (low == C('\\') && *q != 0)
                low = *q++;
            C high = low;
            if (*q == C('-') && q[1] != 0 && q[1] != C(']'))
            {
                ++q;
                high = *q++;
                if (high == C('\\') && *q != 0)
                    high = *q++;
            }
            matched = matched || InSetRange(c, low, high, caseSensitive);
        }
        if (*q == C(']'))
        {
            *next = q + 1;
            return matched != negate;
        }
    }
    *next = p + 1;
    return SameChar(*p, c, caseSensitive);
}

template <typename C> bool Match(const C* text, const C* pattern, bool caseSensitive, bool glob)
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
        {
            // Shell globbing lets any run of "*" match the empty rest.
            while (glob && *p == C('*'))
                ++p;
            return *p == 0;
        }
        if (*p == C('*'))
        {
            star = p++;
            starText = t;
            continue;
        }
        if (glob && *p != 0)
        {
            const C* next = nullptr;
            if (MatchElement(p, *t, caseSensitive, &next))
            {
                p = next;
                ++t;
                continue;
            }
        }
        else if (*p != 0 && (*p == C('?') || SameChar(*p, *t, caseSensitive)))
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
    return Match(text, pattern, true, false);
}
bool MatchWildcard(const char16_t* text, const char16_t* pattern)
{
    return Match(text, pattern, true, false);
}
bool MatchWildcard(const char* text, const char* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive, false);
}
bool MatchWildcard(const char16_t* text, const char16_t* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive, false);
}

bool MatchGlob(const char* text, const char* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive, true);
}
bool MatchGlob(const char16_t* text, const char16_t* pattern, bool caseSensitive)
{
    return Match(text, pattern, caseSensitive, true);
}

} // namespace Qv::Support
