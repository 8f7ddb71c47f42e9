// Path pieces, joining, escaping and replacing over the engine's String.
#include "Engine/Core/Text/Strings/PathText.h"

#include "Engine/Core/Text/Strings/StringOps.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Platform/System/ErrorText.h"

#include <cmath>
#include <cstring>

namespace km
{
namespace
{

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The index of the last separator, or kNoPosition.
size_t lastSeparator(const String& path)
{
    return findLastOf(path, "/\\");
}

String copyRange(const char* first, const char* last)
{
    String result;
    result.appendRange(first, last);
    return result;
}

} // namespace

String getExtension(const String& path)
{
    const size_t dot = rfind(path, '.');
    if (dot == kNoPosition)
        return String();
    return copyRange(path.data() + dot + 1, path.data() + path.size());
}

String getPathFileName(const String& path)
{
    return fileNameOfPath(path);
}

String fileNameOfPath(const String& path)
{
    const size_t slash = lastSeparator(path);
    return path.substr(slash == kNoPosition ? 0 : slash + 1);
}

void forEachTextPiece(const String& text, const char* delimiters,
                      void (*piece)(void* context, const char* first, size_t length), void* context)
{
    if (text.empty() || !piece)
        return;
    // strtok_r keeps its position in the caller's word, not in a process-wide one.
    String copy(text.c_str(), text.size());
    char* state = nullptr;
    const char* set = delimiters ? delimiters : "";
    for (char* token = strtok_r(&copy[0], set, &state); token;
         token = strtok_r(nullptr, set, &state))
        piece(context, token, std::strlen(token));
}

String getDirectory(const String& path)
{
    const size_t slash = lastSeparator(path);
    if (slash == kNoPosition)
        return String();
    return copyRange(path.data(), path.data() + slash + 1);
}

String stripExtension(const String& path)
{
    // Only a dot of the last path piece starts an extension ("dir.old/file" has none).
    const size_t dot = rfind(path, '.');
    const size_t slash = lastSeparator(path);
    if (dot != kNoPosition && dot > 0 && (slash == kNoPosition || slash < dot))
        return copyRange(path.data(), path.data() + dot);
    return String(path);
}

void ensureTrailingSeparator(String& path, char separator)
{
    const size_t length = path.size();
    if (length == 0)
        return;
    char* data = path.data();
    for (size_t i = 0; i < length; ++i)
        if (isSeparator(data[i]))
            data[i] = separator;
    if (data[length - 1] != separator)
        path.push_back(separator);
}

String withTrailingSeparator(const String& path, char separator)
{
    String copy(path);
    ensureTrailingSeparator(copy, separator);
    return copy;
}

String withSeparators(const String& path, char separator)
{
    String copy(path); // keeps the source's allocator handle
    char* data = copy.data();
    for (size_t i = 0; i < copy.size(); ++i)
        if (isSeparator(data[i]))
            data[i] = separator;
    return copy;
}

String joinPath(const String& directory, const char* name, char separator)
{
    String result(directory);
    if (directory.empty() || !isSeparator(directory[directory.size() - 1]))
        result.push_back(separator);
    if (name)
        result.appendCString(name);
    return result;
}

TextBuffer& appendJoined(const CString* strings, size_t count, const char* separator,
                         TextBuffer& buffer)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i && separator)
            buffer.appendCString(separator);
        buffer.appendCString(strings[i].c_str());
    }
    return buffer;
}

String joinStrings(const CString* strings, size_t count, const char* separator)
{
    GrowableTextBuffer<128> buffer;
    appendJoined(strings, count, separator, buffer);
    return copyRange(buffer.c_str(), buffer.c_str() + buffer.length());
}

String escapeBackslashes(const char* text)
{
    String result;
    if (!text)
        return result;
    const size_t length = std::strlen(text);
    result.reserve(length + 8);
    for (const char* p = text; *p; ++p)
    {
        result.push_back(*p);
        if (*p == '\\')
            result.push_back('\\');
    }
    return result;
}

void removeAll(String& s, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0)
        return;
    for (size_t pos = find(s, text, 0, n); pos != kNoPosition; pos = find(s, text, pos, n))
        s.erase(pos, n);
}

bool replaceFirstNoCase(String& s, const char* findText, const char* replacement)
{
    if (!findText)
        return false;
    // findNoCase works on terminated text; a zero character inside s ends the search there.
    const int32_t at = findNoCase(s.c_str(), findText);
    if (at < 0)
        return false;
    const size_t pos = size_t(at);
    size_t count = std::strlen(findText);
    if (count > s.size() - pos)
        count = s.size() - pos;
    replace(s, pos, count, replacement ? replacement : "");
    return true;
}

void replaceCharWithText(String& s, char c, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    for (size_t pos = find(s, c, 0); pos != kNoPosition; pos = find(s, c, pos + n))
        replace(s, pos, 1, text ? text : "");
}

String xmlEscape(const char* text)
{
    String result(text ? text : "");
    replaceCharWithText(result, '&', "&amp;");
    replaceCharWithText(result, '<', "&lt;");
    replaceCharWithText(result, '>', "&gt;");
    replaceCharWithText(result, '\'', "&apos;");
    replaceCharWithText(result, '"', "&quot;");
    return result;
}

String systemErrorText(uint32_t code)
{
    char text[512];
    const size_t n = Platform::systemErrorMessage(code, text, sizeof(text));
    return copyRange(text, text + n);
}

String formatTime(float seconds, bool forceMinutes, bool showHundredths)
{
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        seconds = 0.0f;
    // Whole seconds as 32 bits: about 68 years of lap time, beyond any race.
    const float capped = seconds < 2147483520.0f ? seconds : 2147483520.0f;
    const uint32_t whole = uint32_t(capped);
    const uint32_t minutes = whole / 60;
    String result;
    if (forceMinutes || minutes > 0)
        appendFormat(result, "%02u:", minutes);
    appendFormat(result, "%02u", whole % 60);
    if (showHundredths)
    {
        uint32_t hundredths = uint32_t((capped - float(whole)) * 100.0f);
        if (hundredths > 99)
            hundredths = 99;
        appendFormat(result, ".%02u", hundredths);
    }
    return result;
}

} // namespace km
