// Fuzzes path and file-name validation: the first byte picks the file-system type, the rest is
// the text as 8-bit bytes and as 16-bit units. A valid file name never holds a slash, and on the
// Windows-rule types never a forbidden character; the answers of both widths agree on ASCII.
#include "External/Qv/QvIO/PathValidation.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t type = int32_t(int8_t(data[0])) % 12;
    std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    narrow = narrow.c_str();
    std::u16string wide;
    for (size_t i = 1; i + 1 < size; i += 2)
    {
        const char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
        if (!unit)
            break;
        wide.push_back(unit);
    }
    Qv::IO::IsValidPath(wide.c_str(), type);
    if (Qv::IO::IsValidFileName(wide.c_str(), type) && wide.find(u'/') != std::u16string::npos)
        __builtin_trap();
    const bool path8 = Qv::IO::IsValidPath(narrow.c_str(), type);
    const bool name8 = Qv::IO::IsValidFileName(narrow.c_str(), type);
    bool ascii = true;
    for (unsigned char c : narrow)
        ascii = ascii && c < 0x80;
    if (ascii)
    {
        const std::u16string widened(narrow.begin(), narrow.end());
        if (path8 != Qv::IO::IsValidPath(widened.c_str(), type) ||
            name8 != Qv::IO::IsValidFileName(widened.c_str(), type))
            __builtin_trap();
    }
    if (name8 && type >= 2 && type <= 6 && narrow.find_first_of("<>:\"/\\|*?") != std::string::npos)
        __builtin_trap();
    return 0;
}
