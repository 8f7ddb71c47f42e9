// Path pieces, joining, escaping and replacing over the engine's String, the system's error
// text and the lap-time text. Functions return a new String unless they say "in place".
// Separators are "/" and "\" alike.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Text/TextBuffer.h"

#include <cstddef>
#include <cstdint>

namespace km
{

// The characters after the last "."; empty when there is none.
String getExtension(const String& path);
// The characters after the last separator; the whole path when there is none.
String getPathFileName(const String& path);
// The part after the last "/" or "\" (the whole path when it has neither), with the path's
// allocator handle.
String fileNameOfPath(const String& path);

// Appends to out (anything with push_back(String)) the non-empty pieces of text between
// characters of delimiters, in order: runs of delimiters count as one, and delimiters at either
// end give no empty piece. Safe from several threads at once.
void forEachTextPiece(const String& text, const char* delimiters,
                      void (*piece)(void* context, const char* first, size_t length),
                      void* context);
template <class List> void splitText(List& out, const String& text, const char* delimiters)
{
    forEachTextPiece(
        text, delimiters,
        [](void* context, const char* first, size_t length)
        { static_cast<List*>(context)->push_back(String(first, length)); },
        &out);
}

// The characters up to and including the last separator; empty when there is none.
String getDirectory(const String& path);
// The path without its extension: only a "." at an index above 0 with no separator after it
// counts ("file." gives "file"); otherwise ("dir.old/file", ".hidden") the whole path.
String stripExtension(const String& path);

// In place: every separator becomes separator, then one is appended unless the path already
// ends in it. An empty path stays empty.
void ensureTrailingSeparator(String& path, char separator);
String withTrailingSeparator(const String& path, char separator);
// A copy (with the source's allocator) whose separators are all separator.
String withSeparators(const String& path, char separator);
// directory, the separator when the directory is empty or does not end in one, then name.
String joinPath(const String& directory, const char* name, char separator);

// The texts joined by separator (none after the last); nothing for an empty run.
TextBuffer& appendJoined(const CString* strings, size_t count, const char* separator,
                         TextBuffer& buffer);
String joinStrings(const CString* strings, size_t count, const char* separator);
template <class Vector> String joinStrings(const Vector& strings, const char* separator)
{
    return joinStrings(strings.size() ? &strings[0] : nullptr, strings.size(), separator);
}

// Every backslash doubled.
String escapeBackslashes(const char* text);
// In place: removes every occurrence of text, searching again from each removal; an empty text
// removes nothing.
void removeAll(String& s, const char* text);
// In place: the first case-insensitive occurrence of find becomes replacement (min(length of
// find, characters left) characters are replaced). False when there is none.
bool replaceFirstNoCase(String& s, const char* find, const char* replacement);
// In place: each c becomes text; the search goes on after the inserted text.
void replaceCharWithText(String& s, char c, const char* text);
// "&" first, then "<", ">", "'" and "\"" become their entities, so nothing is escaped twice.
String xmlEscape(const char* text);

// The system's message for an error code; empty when the system has none.
String systemErrorText(uint32_t code);

// A lap time: "MM:" when forceMinutes is set or there are whole minutes, then "SS", then with
// showHundredths ".hh" (the fraction truncated). Negative or non-finite seconds count as 0.
String formatTime(float seconds, bool forceMinutes, bool showHundredths);

} // namespace km
