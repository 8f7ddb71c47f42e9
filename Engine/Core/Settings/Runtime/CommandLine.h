// The process's command line: one process-wide list of arguments, filled once at the start of
// the process and only appended to afterwards. Subsystems ask it for named options; the list is
// read without a lock (it is filled on the main thread before other threads start).
//
// Also here: the splitting of a text into arguments and the small parser of parameter texts of
// the form name=value&name=value with its own messages.
#pragma once

#include "Engine/Core/Container/String.h"

#include <cstdint>

namespace km
{

class VirtualFileSystem;

// The argument a process that received no arguments at all is given.
constexpr const char* kNoArgumentZero = "<no argv[0]>";

class CommandLine
{
public:
    // Copies the arguments into the process-wide list ("<no argv[0]>" when count is 0).
    CommandLine(int32_t count, const char* const* arguments);
    // The list made of the single argument "<argv0>".
    CommandLine();

    // The value of the option name: the first argument from *index on (0 without an index)
    // whose first character is '-' or '+' and whose rest equals name regardless of case. The
    // value is the next argument unless that begins with the same character; a switch without a
    // value answers its own text. *index becomes the found position + 1, or -1 (and the answer
    // defaultValue) when nothing matches.
    static const char* getOption(const char* name, const char* defaultValue = nullptr,
                                 int32_t* index = nullptr);

    static int32_t argumentCount();
    // The argument at position, or "" when position is negative or past the end.
    static const char* argument(int32_t position);

    static void append(const char* argument);
    static void append(int32_t count, const char* const* arguments);
    // Splits text at white space and appends the pieces, or replaces every argument after
    // argument 0 with them.
    static void appendText(const char* text, bool replace);
    // Appends the words of a file read through the virtual file system; false when it cannot be
    // read.
    static bool appendFile(VirtualFileSystem& fileSystem, const char* path, bool replace);

    // Empties the list (tests).
    static void reset();
};

// Calls visit(first, last) for every white-space separated word of text. No quoting.
template <class Visit> void splitText(const char* text, Visit&& visit);

// Replaces every "%" followed by two hexadecimal digits with the byte they give, in place.
void percentDecode(char* text);

enum class ParameterKind : uint8_t
{
    Boolean = 0,
    Integer = 1,
    String = 2,
};

// One entry of a parameter table. target is a bool, an int32_t or a String.
struct ParameterEntry
{
    const char* name;
    ParameterKind kind;
    void* target;
    const char* description;
    uint8_t required;
    uint8_t seen;
};

// Parses name=value pairs separated by '&' (names and values percent-decoded; a pair without
// '=' has an empty value) into table (count entries, names in ascending byte order). Unknown
// names and missing required ones are written to output (when given) followed by the list of
// available options, and make the answer false.
bool parseParameters(const char* text, ParameterEntry* table, uint32_t count, String* output);

template <class Visit> void splitText(const char* text, Visit&& visit)
{
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* p = text;
    for (;;)
    {
        while (*p && isSpace(*p))
            ++p;
        if (!*p)
            return;
        const char* start = p;
        while (*p && !isSpace(*p))
            ++p;
        visit(start, p);
    }
}

} // namespace km
