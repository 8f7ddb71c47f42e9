// Fuzzes the Guid text parser: any bytes of any length; an accepted text must print back to the
// same Guid.
#include "External/Qv/GD/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Qv::GD::Guid guid{};
    if (Qv::GD::Guid::FromString(reinterpret_cast<const char*>(data), size, guid))
    {
        char text[Qv::GD::Guid::kTextSize];
        Qv::GD::Guid::ToString(text, guid);
        Qv::GD::Guid back{};
        if (!Qv::GD::Guid::FromString(text, Qv::GD::Guid::kTextLength, back) || !(back == guid))
            abort();
        (void)Qv::GD::Guid::GetHash(guid);
    }
    return 0;
}
