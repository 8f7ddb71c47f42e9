// libFuzzer target for the scan engines: the input is the text being read, in 8-bit and 16-bit
// form, under formats that cover every conversion (bounded text targets), the unbounded forms
// under formats whose text conversions carry a field width that fits their targets, and also a
// format handed to the conversion parser alone.
#include "External/Qv/StdC/Scan.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qv::Support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);

    int i1 = 0, i2 = 0, n = 0;
    long long ll = 0;
    unsigned char hh = 0;
    float f = 0;
    double d = 0;
    char s1[8], s2[16];
    char16_t w1[8];
    ScanTextBounded(text.data(), "%d %5x%n %s %lf %[a-z0-9-]%n", &i1, &i2, &n, s1, sizeof s1, &d,
                    s2, sizeof s2, &n);
    ScanTextBounded(text.data(), "%lld%% %hhu %f %ls %3c %*s %l[^\n]", &ll, &hh, &f, w1,
                    sizeof w1 / 2, s1, sizeof s1, w1, sizeof w1 / 2);
    ScanTextBounded(text.data(), "%i %o %b %e %g %S", &i1, &i2, &i1, &f, &f, w1, sizeof w1 / 2);

    std::vector<char16_t> text16(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2)
        text16[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    ScanTextBounded(text16.data(), u"%d %s %hs %lf %[^,], %2c", &i1, w1, sizeof w1 / 2, s1,
                    sizeof s1, &d, w1, sizeof w1 / 2, w1, sizeof w1 / 2);

    // The unbounded forms: the width keeps each text target inside its array.
    ScanText(text.data(), "%d%n %7s %lld %15[^;]; %u %x %lf %4c", &i1, &n, s1, &ll, s2, &i2, &i1,
             &d, s1);
    // A character above U+FFFF takes two 16-bit units: 7 characters need 15.
    char16_t w2[15];
    ScanText(text.data(), "%hhu %*d %g %o %7ls %i", &hh, &f, &i2, w2, &i1);
    ScanText(text16.data(), u"%d %7s %lf %7[a-z] %3c %lld", &i1, w1, &d, w1, w1, &ll);

    // The conversion parser on a format that is data.
    ScanSpec spec;
    for (size_t i = 0; i < size; ++i)
        if (text[i] == '%')
        {
            spec = ScanSpec{};
            ParseScanSpec(text.data() + i, &spec);
        }
    return 0;
}
