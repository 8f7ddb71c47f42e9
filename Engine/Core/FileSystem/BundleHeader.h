// The magic word of the binary bundle header, shared by the writer of assembled bundles and
// the bundle reader: a salt exclusive-or one of two kind constants, the first for bundles
// without dbx items and the second for bundles with them. The reader accepts only the shared
// salt; a bundle written with any other salt is refused, never loaded blind.
#pragma once

#include <cstdint>

namespace km
{

constexpr uint32_t kBundleMagicSalt = 0;
constexpr uint32_t kBundleMagicKindPlain = 0x970D1C13;
constexpr uint32_t kBundleMagicKindWithDbx = 0x970D1C14;

// The header's magic word for a salt and whether the bundle has dbx items.
constexpr uint32_t bundleMagic(uint32_t salt, bool hasDbx)
{
    return salt ^ (hasDbx ? kBundleMagicKindWithDbx : kBundleMagicKindPlain);
}

// Whether the magic word is one a reader accepts; hasDbx tells which kind it is.
constexpr bool acceptBundleMagic(uint32_t magic, bool& hasDbx)
{
    if (magic == bundleMagic(kBundleMagicSalt, false))
    {
        hasDbx = false;
        return true;
    }
    if (magic == bundleMagic(kBundleMagicSalt, true))
    {
        hasDbx = true;
        return true;
    }
    return false;
}

} // namespace km
