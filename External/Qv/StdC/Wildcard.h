// Wildcard matching of NUL-terminated texts: "*" matches any run of characters, "?" any one
// character, every other pattern character itself. Without case sensitivity the 26 ASCII
// letters match either case (the library's case map); nothing else is folded.
//
// One rule differs from shell globbing: once the text is used up, what is left of the pattern
// must be empty or a single "*" (so "ab" does not match "ab**"). Matching is iterative, with no
// recursion and no allocation; it takes at most text length times pattern length steps.
//
// Entry points: MatchWildcard ("*" and "?", optionally without regard to ASCII case) and
// MatchGlob (sets and escapes as well), narrow and char16_t. Iterative: no recursion, no
// allocation, at most text x pattern steps. As the library always has, once the text is used up the
// pattern must be empty or a single "*" ("ab" does not match "ab**").
#pragma once

namespace Qv::Support
{

bool MatchWildcard(const char* text, const char* pattern);
bool MatchWildcard(const char16_t* text, const char16_t* pattern);
bool MatchWildcard(const char* text, const char* pattern, bool caseSensitive);
bool MatchWildcard(const char16_t* text, const char16_t* pattern, bool caseSensitive);

// Shell-style globbing with the same iterative matcher: "*", "?", "[...]" sets (ranges, a
// leading "!" or "^" negates, a "]" first is a member, a "[" without its "]" is itself) and a
// backslash escaping the next character. A run of "*" matches the empty rest. Slashes and dots
// are ordinary characters.
bool MatchGlob(const char* text, const char* pattern, bool caseSensitive);
bool MatchGlob(const char16_t* text, const char16_t* pattern, bool caseSensitive);

} // namespace Qv::Support
