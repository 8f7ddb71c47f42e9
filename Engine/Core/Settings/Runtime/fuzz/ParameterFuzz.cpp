// Parameter texts and argument splitting from arbitrary bytes.
#include "Engine/Core/Settings/Runtime/CommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char* text = new char[size + 1];
    std::memcpy(text, data, size);
    text[size] = 0;

    bool flag = false;
    int32_t number = 0;
    km::String name;
    km::ParameterEntry table[3] = {
        {"flag", km::ParameterKind::Boolean, &flag, "a switch", 0, 0},
        {"name", km::ParameterKind::String, &name, nullptr, 1, 0},
        {"number", km::ParameterKind::Integer, &number, nullptr, 0, 0},
    };
    km::String output;
    km::parseParameters(text, table, 3, &output);

    size_t words = 0;
    km::splitText(text,
                  [&](const char* first, const char* last)
                  {
                      if (first >= last)
                          __builtin_trap();
                      ++words;
                  });
    km::CommandLine::reset();
    km::CommandLine::appendText(text, true);
    if (size_t(km::CommandLine::argumentCount()) != words + 1)
        __builtin_trap();
    km::CommandLine::getOption("name", nullptr, nullptr);
    delete[] text;
    return 0;
}
