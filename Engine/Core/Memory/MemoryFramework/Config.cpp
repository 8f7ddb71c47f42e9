// The configuration commands: AddAllocator, AddCategory, AddCategoryAllocator,
// SetDebugCategory, SetLogging and SetAutoValidate, one statement per line, with bracketed
// "key=value" blocks whose "{...}" expressions are filled from game-supplied values. The text is
// outside input: every number is range-checked before it sizes or aligns anything.
#include "Engine/Core/Memory/MemoryFramework/MemoryFramework.h"
#include "Engine/Core/Memory/MemoryFramework/Statements.h"
#include "Engine/Core/Memory/MemoryFramework/StringEvaluator.h"

#include <cstdio>
#include <cstring>

namespace km
{

namespace
{

constexpr size_t kBlockArea = 1024;
constexpr int64_t kMaxAlignment = 65536;
constexpr int64_t kMaxBoundary = 65536;
constexpr int64_t kMaxBuffering = 16 * 1024 * 1024;

// A bracketed block, expanded and parsed.
struct Block
{
    char evaluated[kBlockArea];
    char area[kBlockArea];
    KeyValueBlock pairs{area, int32_t(kBlockArea)};

    bool read(const char* text, const KeyValueBlock* values, const char* command,
              FrameworkError& error)
    {
        evaluated[0] = 0;
        const StringEvaluator::Error result =
            StringEvaluator::evaluate(text, evaluated, sizeof(evaluated), values);
        if (result != StringEvaluator::kSuccess)
        {
            error.set("Error: StringEvaluator failed to evaluate \"%s\" [err: %s]\nError: %s - "
                      "error evaluating block "
                      "'%s'\n",
                      text, StringEvaluator::errorText(result), command, text);
            return false;
        }
        pairs.parse(evaluated);
        return true;
    }
    int64_t number(const char* key, int64_t defaultValue) const
    {
        return pairs.getNumber(key, 10, defaultValue);
    }
    bool has(const char* key) const { return pairs.find(key) != nullptr; }
};

bool isPowerOfTwo(int64_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

struct ConfigRun
{
    MemoryFramework* framework;
    const KeyValueBlock* values;
    FrameworkError* error;
    bool stopOnError;
};

void runStatement(const char* const* tokens, void* user)
{
    ConfigRun& run = *static_cast<ConfigRun*>(user);
    if (run.error->failed)
        return;
    if (!run.framework->tryRunConfigCommand(tokens, run.values, *run.error) && run.stopOnError)
        MemoryFramework::stop(run.error->text);
}

} // namespace

bool MemoryFramework::tryRunConfigCommand(const char* const* words, const KeyValueBlock* values,
                                          FrameworkError& error)
{
    uint32_t count = 0;
    while (words && words[count])
        ++count;
    if (count == 0)
        return true;
    char command[kMaxTokenLength + 1];
    snprintf(command, sizeof(command), "%s", words[0]);
    if (char* dot = strchr(command, '.'))
    {
        *dot = 0;
        if (strcmp(dot + 1, "pc") != 0)
            return true; // a line for another platform
    }

    if (strcmp(command, "AddAllocator") == 0)
    {
        if (count != 4)
        {
            error.set("Error: AddAllocator allocatorName allocatorType [allocatorFlags]\n");
            return false;
        }
        Block block;
        if (!block.read(words[3], values, "AddAllocator", error))
            return false;
        if (block.pairs.error())
        {
            error.set("Error: AddAllocator - issue with parsing flags '%s'\n", block.pairs.error());
            return false;
        }
        return tryCreateAllocator(words[1], words[2], block.pairs, error) != nullptr;
    }

    if (strcmp(command, "AddCategory") == 0)
    {
        if (count != 3)
        {
            error.set("Error: AddCategory categoryName\n");
            return false;
        }
        Block block;
        if (!block.read(words[2], values, "AddCategory", error))
            return false;
        Category* category = tryAddCategory(words[1], error);
        if (!category)
            return false;
        if (block.has("budget"))
        {
            const int64_t budget = block.number("budget", 0);
            if (budget < 0 || budget > int64_t(UINT32_MAX))
            {
                error.set("Error: AddCategory - budget %lld is out of range (0 to %u)\n",
                          (long long)budget, UINT32_MAX);
                return false;
            }
            category->setBudget(uint32_t(budget));
        }
        return true;
    }

    if (strcmp(command, "AddCategoryAllocator") == 0)
    {
        if (count != 4)
        {
            error.set("Error: AddCategoryAllocator categoryName allocatorName [ categoryFlags ]\n");
            return false;
        }
        const int32_t index = tryCategoryIndex(words[1], error);
        if (index < 0)
            return false;
        Category& category = m_categories[index];
        Block block;
        if (!block.read(words[3], values, "AddCategoryAllocator", error))
            return false;
        const int64_t alignment = block.number("defaultalignment", 16);
        if (!isPowerOfTwo(alignment) || alignment > kMaxAlignment)
        {
            error.set("Error: AddCategoryAllocator - defaultalignment %lld is not a power of two "
                      "up to %lld\n",
                      (long long)alignment, (long long)kMaxAlignment);
            return false;
        }
        if (!category.tryAddAllocator(words[2], uint32_t(alignment), error))
            return false;
        uint32_t flags = 0;
        for (const char* key : {"clearalloc", "debugclearalloc"})
            if (block.has(key))
            {
                category.setClearAllocValue(uint32_t(block.number(key, 0)));
                flags |= kFlagsClearAlloc;
            }
        for (const char* key : {"clearfree", "debugclearfree"})
            if (block.has(key))
            {
                category.setClearFreeValue(uint32_t(block.number(key, 0)));
                flags |= kFlagsClearFree;
            }
        if (const int64_t boundary = block.number("boundary", 0))
        {
            if (boundary < 0 || boundary > kMaxBoundary)
            {
                error.set(
                    "Error: AddCategoryAllocator - boundary %lld is out of range (1 to %lld)\n",
                    (long long)boundary, (long long)kMaxBoundary);
                return false;
            }
            category.setBoundarySize(uint32_t(boundary));
            flags |= kFlagsBoundary;
        }
        if (block.number("tracking", 0))
            flags |= kFlagsTracking;
        if (block.number("allowfail", 0))
            flags |= kFlagsAllowFail;
        if (block.number("trackingsnapshot", 0))
            flags |= kFlagsTrackingSnapshot;
        if (block.number("trackingcallstack", 0))
            flags |= kFlagsTrackingCallstack;
        if (!category.trySetFlags(flags, error))
            return false;
        if (block.number("temporaryalloc", 0))
            category.setAllocatorPersistent(words[2], false);
        return true;
    }

    if (strcmp(command, "SetDebugCategory") == 0)
    {
        if (count != 2 && count != 3)
        {
            error.set("Error: SetDebugCategory categoryName [trackingType]\n");
            return false;
        }
        const int32_t type = count == 3 && strcmp(words[2], "Internal") == 0 ? 1 : 0;
        return trySetDebugCategory(words[1], type, error);
    }

    if (strcmp(command, "SetLogging") == 0)
    {
        if (count != 3 && count != 4)
        {
            error.set("Error: SetLogging fileName comma_delimited_categories.. [ buffering=x ] \n");
            return false;
        }
        Block block;
        if (!block.read(words[count - 1], values, "SetLogging", error))
            return false;
        const int64_t buffering = block.number("buffering", 4096);
        if (buffering < 0 || buffering > kMaxBuffering)
        {
            error.set("Error: SetLogging - buffering %lld is out of range (0 to %lld)\n",
                      (long long)buffering, (long long)kMaxBuffering);
            return false;
        }
        return trySetLogging(words[1], count == 4 ? words[2] : nullptr, uint32_t(buffering),
                             nullptr, error);
    }

    if (strcmp(command, "SetAutoValidate") == 0)
    {
        if (count != 2 && count != 3)
        {
            error.set("Error: SetAutoValidate comma_delimited_categories.. [frequency, boundary=x, "
                      "allocatorvalidation=x ] \n");
            return false;
        }
        Block block;
        if (!block.read(words[count - 1], values, "SetAutoValidate", error))
            return false;
        const int64_t frequency = block.number("frequency", 0);
        if (frequency == 0)
            return true;
        if (frequency < 0 || frequency > int64_t(UINT32_MAX))
        {
            error.set("Error: SetAutoValidate - frequency %lld is out of range (0 to %u)\n",
                      (long long)frequency, UINT32_MAX);
            return false;
        }
        CategorySet set;
        if (!tryParseCategoryList(count == 3 ? words[1] : nullptr, set, error))
            return false;
        uint32_t flags = 0;
        if (block.number("boundary", 0))
            flags |= kValidateBoundary;
        if (block.number("allocatorvalidation", 0))
            flags |= kValidateAllocators;
        for (uint32_t i = 0; i < m_categoryCount; ++i)
            if (set.has(i))
                m_categories[i].setValidation(uint32_t(frequency), flags);
        return true;
    }

    error.set("Error: I don't recognise the %s keyword!", command);
    return false;
}

void MemoryFramework::runConfigCommand(const char* const* words, const KeyValueBlock* values)
{
    FrameworkError error;
    if (!tryRunConfigCommand(words, values, error))
        stop(error.text);
}

void MemoryFramework::parseConfig(const char* text, size_t length, const KeyValueBlock* values)
{
    if (!text)
        return;
    FrameworkError error;
    ConfigRun run = {this, values, &error, true};
    tokenizeStatements(text, length ? length : strlen(text), &runStatement, &run, '#', '[', ']');
}

bool MemoryFramework::parseConfigChecked(const char* text, size_t length,
                                         const KeyValueBlock* values, char* errorText,
                                         size_t errorSize)
{
    if (errorText && errorSize)
        errorText[0] = 0;
    if (!text)
        return true;
    FrameworkError error;
    ConfigRun run = {this, values, &error, false};
    tokenizeStatements(text, length ? length : strlen(text), &runStatement, &run, '#', '[', ']');
    if (error.failed && errorText && errorSize)
        snprintf(errorText, errorSize, "%s", error.text);
    return !error.failed;
}

} // namespace km
