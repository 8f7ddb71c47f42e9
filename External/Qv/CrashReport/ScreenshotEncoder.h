// Screenshots for reports: a scaled view of the captured pixels and its JPEG encoding, written as
// base64 to a report stream.
//
// Invariants: the encoder takes memory only from the given allocator (libjpeg's memory requests
// are served by it under the name "Crashel-libjpeg"); an encoder error never ends the process -
// the encoding stops and what was written stays written; encoded rows are never wider than
// 1920 pixels (a wider image is scaled further).
#pragma once

#include "External/Qv/Allocator/ICoreAllocator.h"
#include "External/Qv/CrashReport/Crashel.h"

#include <cstdint>

namespace Qv::Crashel
{

class ReportStream;

constexpr uint32_t kMaxJpegWidth = 1920;
constexpr uint32_t kJpegRowBytes = kMaxJpegWidth * 3; // 5,760
constexpr uint32_t kJpegChunkSize = 96;

// The pixel at (x, y) of a screenshot, clamped into the image: red, green, blue. Layout 0 takes
// bytes 1, 2, 3 of the pixel, layout 1 bytes 2, 1, 0; other layouts, missing pixels and pixels
// too small for their layout read black.
void ReadLayoutPixel(const ScreenshotInfo& info, int64_t x, int64_t y, uint8_t out[3]);

class ImageSource
{
public:
    explicit ImageSource(const ScreenshotInfo& info) : m_info(&info) {}
    virtual ~ImageSource() = default;
    virtual void GetPixel(uint8_t out[3], uint32_t x, uint32_t y) const = 0;

    uint32_t Factor() const { return m_factor; }
    uint32_t ScaledWidth() const { return m_scaledWidth; }
    uint32_t ScaledHeight() const { return m_scaledHeight; }

protected:
    const ScreenshotInfo* m_info;
    uint32_t m_factor = 1;
    uint32_t m_scaledWidth = 0;
    uint32_t m_scaledHeight = 0;
};

// Factor 2 for scale level 1, 4 for level 2, 1 otherwise; doubled further while the scaled
// width would exceed 1920. GetPixel reads the full-size image; AveragedPixel the scaled one.
class ScaledImageSource final : public ImageSource
{
public:
    explicit ScaledImageSource(const ScreenshotInfo& info);
    void GetPixel(uint8_t out[3], uint32_t x, uint32_t y) const override;
    // The mean of the factor-by-factor block at (x, y) of the scaled image, truncated.
    void AveragedPixel(uint8_t out[3], uint32_t x, uint32_t y) const;
};

// Encodes the screenshot at its scale level as a JPEG written in base64 to the stream. Answers
// false when nothing could be encoded or the stream refused the output (the encoding then ends
// where it was).
bool EncodeScreenshot(ReportStream& stream, const ScreenshotInfo& info,
                      Qv::Allocator::ICoreAllocator* allocator);

} // namespace Qv::Crashel
