// POSIX file-name matching over 8-bit and 16-bit text.
//
// A star tries the rest of the pattern at each later text position. When such a try runs out of
// text (or reaches a separator it may not cross) without a match, no other choice of an earlier
// star can match either, so the failure is passed straight out: matching stays polynomial however
// many stars the pattern holds.
//
// The leading-period rule stays on for those tries: a try never starts on a leading period at the
// start of the text (the star refused it already), and a period right after a separator is still
// leading, as POSIX asks.
#include "External/Qv/QvIO/Text.h"

#include <cctype>

namespace Qv::IO
{
namespace
{

enum Result
{
    Match,
    NoMatch,
    Abort,
};

inline char lower(char c)
{
    return char(std::tolower(static_cast<unsigned char>(c)));
}
inline char16_t lower(char16_t c)
{
    return ToLower16(c);
}

// Ranges compare code units, so 8-bit text compares its bytes unsigned as 16-bit text does.
inline uint32_t unit(char c)
{
    return static_cast<unsigned char>(c);
}
inline uint32_t unit(char16_t c)
{
    return c;
}

template <typename Char> struct Matcher
{
    const Char* textStart;
    uint32_t flags;
    Char separator;
    bool escapes;

    bool pathname() const { return (flags & MatchPathname) != 0; }

    bool leadingPeriod(const Char* s, uint32_t f) const
    {
        return (f & MatchPeriod) && *s == Char('.') &&
               (s == textStart || (pathname() && s[-1] == separator));
    }

    bool equal(Char a, Char b) const
    {
        return (flags & MatchCaseFold) ? lower(a) == lower(b) : a == b;
    }

    // The text ended while the pattern still wants character c.
    Result textEnded(Char c) const
    {
        if (flags & MatchPrefixDirs)
        {
            if (c == separator && *textStart)
                return Match;
            if (textStart[0] == separator && textStart[1] == 0)
                return Match;
        }
        return NoMatch;
    }

    // Matches a bracket expression at p (just past "[") against c; advances p past "]". Answers
    // false through ok when the pattern ends before "]".
    bool bracket(const Char*& p, Char c, bool& ok) const
    {
        bool negate = false;
        if (*p == Char('!') || *p == Char('^'))
        {
            negate = true;
            ++p;
        }
        const Char test = (flags & MatchCaseFold) ? lower(c) : c;
        bool found = false;
        for (;;)
        {
            Char first = *p++;
            if (first == 0)
            {
                ok = false;
                return false;
            }
            if (first == Char(']'))
                break;
            if (escapes && first == Char('\\') && *p)
                first = *p++;
            Char last = first;
            if (*p == Char('-') && p[1] != 0 && p[1] != Char(']'))
            {
                ++p;
                last = *p++;
                if (escapes && last == Char('\\') && *p)
                    last = *p++;
            }
            if (flags & MatchCaseFold)
            {
                first = lower(first);
                last = lower(last);
            }
            if (unit(test) >= unit(first) && unit(test) <= unit(last))
                found = true;
        }
        ok = true;
        return found != negate;
    }

    Result match(const Char* p, const Char* s, uint32_t f) const
    {
        for (;;)
        {
            const Char c = *p++;
            switch (c)
            {
            case 0:
                if (*s == 0)
                    return Match;
                if ((f & MatchLeadingDir) && *s == separator)
                    return Match;
                return NoMatch;
            case Char('?'):
                if (*s == 0)
                    return textEnded(c);
                if (pathname() && *s == separator)
                    return NoMatch;
                if (leadingPeriod(s, f))
                    return NoMatch;
                ++s;
                break;
            case Char('*'):
            {
                while (*p == Char('*'))
                    ++p;
                if (leadingPeriod(s, f))
                    return NoMatch;
                if (*p == 0)
                {
                    if (!pathname() || (f & MatchLeadingDir))
                        return Match;
                    for (const Char* t = s; *t; ++t)
                        if (*t == separator)
                            return NoMatch;
                    return Match;
                }
                if (pathname() && *p == separator)
                {
                    while (*s && *s != separator)
                        ++s;
                    if (*s == 0)
                        return NoMatch;
                    break;
                }
                for (const Char* t = s;; ++t)
                {
                    const Result r = match(p, t, f);
                    if (r != NoMatch)
                        return r;
                    if (*t == 0 || (pathname() && *t == separator))
                        break;
                }
                return Abort;
            }
            case Char('['):
            {
                if (*s == 0)
                    return textEnded(c);
                if (pathname() && *s == separator)
                    return NoMatch;
                if (leadingPeriod(s, f))
                    return NoMatch;
                bool ok = true;
                if (!bracket(p, *s, ok))
                    return NoMatch;
                ++s;
                break;
            }
            default:
            {
                Char want = c;
                if (escapes && c == Char('\\'))
                {
                    if (*p)
                        want = *p++;
                }
                if (*s == 0)
                    return textEnded(want);
                if (!equal(want, *s))
                    return NoMatch;
                ++s;
                break;
            }
            }
        }
    }
};

template <typename Char> bool wildcardMatch(const Char* pattern, const Char* text, uint32_t flags)
{
    if (!pattern || !text)
        return false;
    if (!(flags & MatchUnixPath))
        flags |= MatchDosPath;
    Matcher<Char> m;
    m.textStart = text;
    m.flags = flags;
    m.separator = (flags & MatchDosPath) ? Char('\\') : Char('/');
    m.escapes = m.separator == Char('/') && !(flags & MatchNoEscape);
    return m.match(pattern, text, flags) == Match;
}

} // namespace

bool WildcardMatch(const char* pattern, const char* text, uint32_t flags)
{
    return wildcardMatch(pattern, text, flags);
}

bool WildcardMatch(const char16_t* pattern, const char16_t* text, uint32_t flags)
{
    return wildcardMatch(pattern, text, flags);
}

} // namespace Qv::IO
