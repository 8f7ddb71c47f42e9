// Feeds arbitrary configuration text to the statement tokenizer, the key-value block and the
// value parser.
#include "Engine/Core/Memory/MemoryFramework/Statements.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::tokenizeStatements(
        reinterpret_cast<const char*>(data), size,
        [](const char* const* tokens, void*)
        {
            for (; *tokens; ++tokens)
                km::parseValue(*tokens, 10);
        },
        nullptr, '#', '[', ']');
    std::string text(reinterpret_cast<const char*>(data), size);
    char buffer[64];
    km::KeyValueBlock block(buffer, sizeof(buffer));
    block.parse(text.c_str());
    for (int32_t i = 0; i < block.count(); ++i)
        km::parseValue(block.value(i), 16);
    return 0;
}
