// The text utilities over the engine's strings: every comparison and search also takes a String
// or CString in either operand position (only where the text pointer comes from changes, never
// the result), and the in-place edits work on a String's own characters.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/TextUtil.h"

#include <concepts>
#include <type_traits>

namespace km
{

template <class T>
concept EngineString =
    std::same_as<std::remove_cvref_t<T>, String> || std::same_as<std::remove_cvref_t<T>, CString>;
template <class T>
concept TextOperand = EngineString<T> || std::convertible_to<const T&, const char*>;

inline const char* textOf(const String& s)
{
    return s.c_str();
}
inline const char* textOf(const CString& s)
{
    return s.c_str();
}
template <class T>
requires std::convertible_to<const T&, const char*>
const char* textOf(const T& t)
{
    return t;
}

template <TextOperand A, TextOperand B>
requires(EngineString<A> || EngineString<B>) int compareNoCase(const A& a, const B& b)
{
    return compareNoCase(textOf(a), textOf(b));
}

template <TextOperand A, TextOperand B>
requires(EngineString<A> || EngineString<B>) bool equalsNoCase(const A& a, const B& b)
{
    return equalsNoCase(textOf(a), textOf(b));
}

template <TextOperand A, TextOperand B>
requires(EngineString<A> || EngineString<B>) int32_t findNoCase(const A& text, const B& part)
{
    return findNoCase(textOf(text), textOf(part));
}

inline int32_t countLines(const CString& text)
{
    return countLines(text.c_str());
}

// In place over the String's characters; the decoded String is shortened to its new length.
String& toLowerInPlace(String& s);
String& toUpperInPlace(String& s);
String& replaceSeparators(String& s, char c);
String& urlDecodeInPlace(String& s);

} // namespace km
