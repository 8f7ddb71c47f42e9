// Demo file-name normalisation: any name is either refused or made into a rooted path without
// backslashes or ".." segments, whichever files exist.
#include "Engine/Game/Application/DemoSetup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// Answers from the input's first byte so both branches are reached.
class ByteProbe final : public km::DemoFileProbe
{
public:
    explicit ByteProbe(uint8_t bits) : m_bits(bits) {}
    bool exists(const char*) override
    {
        const bool answer = (m_bits & 1) != 0;
        m_bits = uint8_t((m_bits >> 1) | (m_bits << 7));
        return answer;
    }

private:
    uint8_t m_bits;
};

void check(const km::String& out)
{
    if (out.empty() || out[0] != '/' || std::strchr(out.c_str(), '\\') ||
        km::demoNameHasParentSegment(out.c_str()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    char* text = new char[size];
    std::memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;
    km::String out;
    ByteProbe recordProbe(data[0]);
    if (km::makeRecordDemoName(text, (data[0] & 0x80) != 0, recordProbe, out))
        check(out);
    ByteProbe playbackProbe(data[0]);
    if (km::makePlaybackDemoName(text, playbackProbe, out))
        check(out);
    delete[] text;
    return 0;
}
