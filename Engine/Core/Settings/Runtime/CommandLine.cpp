// The process-wide argument list and the parameter-table parser.
#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include "Engine/Core/Container/Array.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/TextUtil.h"

#include <cstdlib>
#include <cstring>

namespace km
{

namespace
{

Array<String>& arguments()
{
    static Array<String>* s_arguments = new Array<String>();
    return *s_arguments;
}

void appendOne(const char* first, const char* last)
{
    Array<String>& list = arguments();
    String text;
    text.assignRange(first, last);
    list.insertOne(list.end(), text);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Leading decimal digits (an optional sign first), 0 when there are none; saturates.
int32_t leadingInteger(const char* text)
{
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int32_t(value);
}

void storeParameter(ParameterEntry& entry, const char* value)
{
    switch (entry.kind)
    {
    case ParameterKind::Boolean:
    {
        bool result;
        if (equalsNoCase(value, "true") || equalsNoCase(value, "yes"))
            result = true;
        else if (equalsNoCase(value, "false") || equalsNoCase(value, "no"))
            result = false;
        else
            result = leadingInteger(value) != 0;
        *static_cast<bool*>(entry.target) = result;
        break;
    }
    case ParameterKind::Integer:
        *static_cast<int32_t*>(entry.target) = leadingInteger(value);
        break;
    case ParameterKind::String:
        static_cast<String*>(entry.target)->appendCString(value);
        break;
    }
    entry.seen = 1;
}

ParameterEntry* findParameter(ParameterEntry* table, uint32_t count, const char* name)
{
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high)
    {
        uint32_t middle = low + (high - low) / 2;
        int order = std::strcmp(table[middle].name, name);
        if (order == 0)
            return &table[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

} // namespace

CommandLine::CommandLine(int32_t count, const char* const* list)
{
    if (count <= 0)
    {
        append(kNoArgumentZero);
        return;
    }
    append(count, list);
}

CommandLine::CommandLine()
{
    append("<argv0>");
}

const char* CommandLine::getOption(const char* name, const char* defaultValue, int32_t* index)
{
    Array<String>& list = arguments();
    int32_t start = index && *index > 0 ? *index : 0;
    int32_t count = int32_t(list.size());
    for (int32_t i = start; i < count; ++i)
    {
        const char* text = list[uint32_t(i)].c_str();
        if ((text[0] != '-' && text[0] != '+') || !equalsNoCase(text + 1, name))
            continue;
        if (index)
            *index = i + 1;
        if (i + 1 < count && list[uint32_t(i + 1)].c_str()[0] != text[0])
            return list[uint32_t(i + 1)].c_str();
        return text;
    }
    if (index)
        *index = -1;
    return defaultValue;
}

int32_t CommandLine::argumentCount()
{
    return int32_t(arguments().size());
}

const char* CommandLine::argument(int32_t position)
{
    Array<String>& list = arguments();
    if (position < 0 || uint32_t(position) >= list.size())
        return "";
    return list[uint32_t(position)].c_str();
}

void CommandLine::append(const char* argument)
{
    appendOne(argument, argument + std::strlen(argument));
}

void CommandLine::append(int32_t count, const char* const* list)
{
    for (int32_t i = 0; i < count; ++i)
        append(list[i] ? list[i] : "");
}

void CommandLine::appendText(const char* text, bool replace)
{
    Array<String>& list = arguments();
    if (replace)
    {
        if (list.empty())
            append(kNoArgumentZero);
        else
            list.eraseRange(list.begin() + 1, list.end());
    }
    splitText(text, [](const char* first, const char* last) { appendOne(first, last); });
}

bool CommandLine::appendFile(VirtualFileSystem& fileSystem, const char* path, bool replace)
{
    Stream* stream = fileSystem.openFile(path);
    if (!stream)
        return false;
    // read answers 0 on success and transfers exactly the count asked for.
    String text;
    char block[4096];
    bool ok = true;
    for (uint64_t left = stream->remaining(); left > 0 && ok;)
    {
        uint64_t count = left < sizeof(block) ? left : sizeof(block);
        ok = stream->read(block, count) == 0;
        if (ok)
            text.append(block, size_t(count));
        left -= count;
    }
    delete stream;
    if (!ok)
        return false;
    appendText(text.c_str(), replace);
    return true;
}

void CommandLine::reset()
{
    Array<String>& list = arguments();
    list.eraseRange(list.begin(), list.end());
}

void percentDecode(char* text)
{
    char* out = text;
    const char* in = text;
    while (*in)
    {
        if (in[0] == '%' && hexDigit(in[1]) >= 0 && hexDigit(in[2]) >= 0)
        {
            *out++ = char(hexDigit(in[1]) * 16 + hexDigit(in[2]));
            in += 3;
        }
        else
        {
            *out++ = *in++;
        }
    }
    // Only a shortened text is written to: an empty or unchanged text may be read-only.
    if (out != in)
        *out = 0;
}

bool parseParameters(const char* text, ParameterEntry* table, uint32_t count, String* output)
{
    bool ok = true;
    String pair;
    const char* p = text;
    while (*p)
    {
        const char* end = std::strchr(p, '&');
        if (!end)
            end = p + std::strlen(p);
        pair.assignRange(p, end);
        // The name and value are decoded in place inside the copy of the pair.
        char* name = pair.data();
        char* value = std::strchr(name, '=');
        if (value)
            *value++ = 0;
        else
            value = name + pair.size();
        percentDecode(name);
        percentDecode(value);
        if (ParameterEntry* entry = findParameter(table, count, name))
        {
            storeParameter(*entry, value);
        }
        else
        {
            ok = false;
            if (output)
                output->append("unknown parameter '").append(name).append("'\n");
        }
        p = *end ? end + 1 : end;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (table[i].required && !table[i].seen)
        {
            ok = false;
            if (output)
                output->append("mandatory parameter '").append(table[i].name).append("' missing\n");
        }
    }
    if (!ok && output)
    {
        output->append("\nAvailable options:\n");
        static const char* const kKinds[] = {" (boolean)", " (integer)", " (string)"};
        for (uint32_t i = 0; i < count; ++i)
        {
            output->append("  ").append(table[i].name).append(kKinds[uint32_t(table[i].kind) % 3]);
            if (table[i].required)
                output->append(" (required)");
            if (table[i].description)
                output->append(" ").append(table[i].description);
            output->append("\n");
        }
    }
    return ok;
}

} // namespace km
