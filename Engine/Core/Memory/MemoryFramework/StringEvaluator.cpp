// Expansion of "{...}" expressions.
#include "Engine/Core/Memory/MemoryFramework/StringEvaluator.h"

#include "Engine/Core/Memory/MemoryFramework/Statements.h"

#include <cstring>

namespace km
{

namespace
{

bool isBlank(char c)
{
    return static_cast<uint8_t>(c) <= 0x20;
}

} // namespace

StringEvaluator::Error StringEvaluator::evaluate(const char* input, char* output, size_t size,
                                                 const KeyValueBlock* values)
{
    if (!input || !*input || !output || size == 0)
        return kSuccess;
    size_t levels[kMaxLevels];
    int32_t open = 0;
    size_t at = 0;
    for (const char* p = input; *p; ++p)
    {
        if (*p == '{')
        {
            if (open == kMaxLevels)
                return kNestingTooDeep;
            levels[open++] = at;
            continue;
        }
        if (*p != '}')
        {
            if (at + 1 >= size) // keep room for the NUL
                return kOutOfSpace;
            output[at++] = *p;
            continue;
        }
        if (open == 0)
            return kUnexpectedClose;
        const size_t start = levels[--open];
        size_t first = start;
        size_t last = at;
        while (first < last && isBlank(output[first]))
            ++first;
        while (last > first && isBlank(output[last - 1]))
            --last;
        output[last] = 0; // the expression as a text of its own (last < size - 1 here)
        const char* expression = output + first;

        const char* value = values ? values->find(expression) : nullptr;
        size_t valueLength = value ? strlen(value) : 0;
        if (!value)
        {
            const char* question = strchr(expression, '?');
            const char* colon = question ? strchr(question + 1, ':') : nullptr;
            if (colon)
            {
                if (parseValue(expression, 10) != 0)
                {
                    value = question + 1;
                    valueLength = size_t(colon - value);
                }
                else
                {
                    value = colon + 1;
                    valueLength = strlen(value);
                }
            }
            else
            {
                value = "0";
                valueLength = 1;
            }
        }
        if (valueLength >= size - start)
            return kValueOverrun;
        memmove(output + start, value, valueLength);
        at = start + valueLength;
    }
    if (open != 0)
        return kMissingClose;
    output[at] = 0;
    return kSuccess;
}

const char* StringEvaluator::errorText(int32_t error)
{
    switch (error)
    {
    case kSuccess:
        return "Success";
    case kInternalError:
        return "Unexpected internal error";
    case kNestingTooDeep:
        return "Maximum eval nesting level exceeded";
    case kUnexpectedClose:
        return "Unexpected '}' - no opening brace found";
    case kMissingClose:
        return "Unexpected end of input - missing '}'?";
    case kValueOverrun:
        return "Game-supplied value would overrun output buffer";
    case kOutOfSpace:
        return "Out of space in output buffer";
    default:
        return "Unexpected internal error";
    }
}

} // namespace km
