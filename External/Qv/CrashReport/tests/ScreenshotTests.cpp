// Base64 streams, the layout reader, scaling, JPEG screenshots that decode again, and the
// sizing loop that picks the scale level.
#include "CrashelTestSupport.h"

#include "External/Qv/CrashReport/Crashel.h"
#include "External/Qv/CrashReport/ReportStreams.h"
#include "External/Qv/CrashReport/ScreenshotEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace Qv::Crashel;
using namespace crashel_test;

namespace
{

class StringStream : public ReportStream
{
public:
    bool Write(const void* data, size_t length) override
    {
        if (failAfter >= 0 && int64_t(text.size() + length) > failAfter)
            return false;
        text.append(static_cast<const char*>(data), length);
        return true;
    }
    std::string text;
    int64_t failAfter = -1;
};

std::string base64Of(const std::string& bytes, const std::vector<size_t>& splits = {})
{
    StringStream out;
    Base64ReportStream b64(out);
    size_t pos = 0;
    for (size_t s : splits)
    {
        EXPECT_TRUE(b64.Write(bytes.data() + pos, s));
        pos += s;
    }
    EXPECT_TRUE(b64.Write(bytes.data() + pos, bytes.size() - pos));
    EXPECT_TRUE(b64.Finish());
    return out.text;
}

TEST(CrashelBase64, KnownTextsWithoutFill)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},
                 {"a", "YQAA"},
                 {"ab", "YWIA"},
                 {"abc", "YWJj"},
                 {"abcd", "YWJjZAAA"},
                 {"Man", "TWFu"},
                 {"\xff\xfe\xfd", "//79"}};
    for (const Case& c : cases)
        EXPECT_EQ(base64Of(c.in), c.out) << c.in;
}

TEST(CrashelBase64, SplitWritesGiveTheSameText)
{
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(char(i * 37 + 11));
    std::string whole = base64Of(bytes);
    EXPECT_EQ(whole.size(), Base64Length(bytes.size()));
    EXPECT_EQ(base64Of(bytes, {1, 1, 1, 5, 2, 96, 0, 7}), whole);
    EXPECT_EQ(base64Of(bytes, {2, 2, 2, 2}), whole);
    std::vector<uint8_t> back = DecodeBase64(whole);
    ASSERT_GE(back.size(), bytes.size());
    EXPECT_EQ(std::string(back.begin(), back.begin() + long(bytes.size())), bytes);
}

TEST(CrashelBase64, RefusedWriteAnswersFalse)
{
    StringStream out;
    out.failAfter = 8;
    Base64ReportStream b64(out);
    EXPECT_TRUE(b64.Write("abcdef", 6));
    EXPECT_FALSE(b64.Write("ghi", 3));
}

TEST(CrashelStreams, MemoryStreamRefusesWholeWrites)
{
    char buffer[8] = {};
    MemoryReportStream s(buffer, sizeof(buffer));
    EXPECT_TRUE(s.Write("abcde", 5));
    EXPECT_FALSE(s.Write("xyzw", 4));
    EXPECT_EQ(s.Used(), 5u);
    EXPECT_EQ(s.GetPosition(), buffer + 5);
    EXPECT_TRUE(s.Write("xyz", 3));
    EXPECT_EQ(std::string(buffer, 8), "abcdexyz");
    EXPECT_FALSE(s.Write("!", 1));

    FileReportStream bad("/nonexistent-dir/x/y.xml");
    EXPECT_FALSE(bad.Write("a", 1));
    CountingReportStream c;
    EXPECT_TRUE(c.Write(nullptr, 10));
    EXPECT_EQ(c.Count(), 10u);
    EXPECT_EQ(c.GetPosition(), nullptr);
}

// An image whose pixel (x, y) has the colour colourAt(x / block, y / block).
struct TestImage
{
    TestImage(uint32_t w, uint32_t h, uint32_t layout, uint32_t bpp = 4)
        : pixels(size_t(w) * h * bpp + 16)
    {
        info.width = w;
        info.height = h;
        info.bytesPerPixel = bpp;
        info.rowPitch = w * bpp;
        info.pixelLayout = layout;
        info.pixels = pixels.data();
    }
    void set(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t* p = pixels.data() + size_t(y) * info.rowPitch + size_t(x) * info.bytesPerPixel;
        if (info.pixelLayout == PixelLayout_XRGB)
        {
            p[1] = r;
            p[2] = g;
            p[3] = b;
        }
        else
        {
            p[2] = r;
            p[1] = g;
            p[0] = b;
        }
    }
    std::vector<uint8_t> pixels;
    ScreenshotInfo info = {};
};

TEST(CrashelScreenshot, LayoutReaderClampsAndReadsBothLayouts)
{
    for (uint32_t layout : {0u, 1u})
    {
        TestImage img(3, 2, layout);
        img.set(0, 0, 10, 20, 30);
        img.set(2, 1, 40, 50, 60);
        uint8_t px[3];
        ReadLayoutPixel(img.info, 0, 0, px);
        EXPECT_EQ(px[0], 10);
        EXPECT_EQ(px[1], 20);
        EXPECT_EQ(px[2], 30);
        ReadLayoutPixel(img.info, -5, -5, px);
        EXPECT_EQ(px[0], 10);
        ReadLayoutPixel(img.info, 99, 99, px);
        EXPECT_EQ(px[0], 40);
        EXPECT_EQ(px[2], 60);
    }
    TestImage other(2, 2, 7);
    other.pixels.assign(other.pixels.size(), 0xff);
    uint8_t px[3] = {1, 1, 1};
    ReadLayoutPixel(other.info, 0, 0, px);
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
    TestImage narrow(2, 2, PixelLayout_XRGB, 3); // too small for its layout: black
    narrow.pixels.assign(narrow.pixels.size(), 0xff);
    ReadLayoutPixel(narrow.info, 1, 1, px);
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
}

TEST(CrashelScreenshot, ScaledSizesAndAveraging)
{
    ScreenshotInfo info = {};
    struct Case
    {
        uint32_t width, height, level, factor, sw, sh;
    } cases[] = {{1920, 1080, 0, 1, 1920, 1080}, {1920, 1080, 1, 2, 960, 540},
                 {1920, 1080, 2, 4, 480, 270},   {1920, 1080, 5, 1, 1920, 1080},
                 {3840, 2160, 0, 2, 1920, 1080}, {7681, 100, 1, 4, 1920, 25},
                 {1921, 100, 0, 2, 960, 50},     {5, 3, 2, 4, 1, 0}};
    for (const Case& c : cases)
    {
        info.width = c.width;
        info.height = c.height;
        info.scaleLevel = c.level;
        ScaledImageSource s(info);
        EXPECT_EQ(s.Factor(), c.factor) << c.width << " " << c.level;
        EXPECT_EQ(s.ScaledWidth(), c.sw);
        EXPECT_EQ(s.ScaledHeight(), c.sh);
    }
    TestImage img(4, 2, PixelLayout_BGRX);
    img.set(0, 0, 10, 0, 255);
    img.set(1, 0, 11, 0, 255);
    img.set(0, 1, 12, 0, 255);
    img.set(1, 1, 13, 0, 255);
    img.info.scaleLevel = 1;
    ScaledImageSource s(img.info);
    uint8_t px[3];
    s.AveragedPixel(px, 0, 0);
    EXPECT_EQ(px[0], 11); // 46 / 4 = 11.5, truncated
    EXPECT_EQ(px[2], 255);
    s.GetPixel(px, 1, 1); // the captured pixel, not black
    EXPECT_EQ(px[0], 13);
}

std::string encodeToText(const ScreenshotInfo& info, TestAllocator& allocator)
{
    StringStream out;
    EXPECT_TRUE(EncodeScreenshot(out, info, &allocator));
    return out.text;
}

TEST(CrashelScreenshot, JpegDecodesToTheCapturedImage)
{
    // Four quadrants of solid colour: decoded pixels near each quadrant's centre match.
    const uint32_t w = 64, h = 48;
    for (uint32_t layout : {0u, 1u})
    {
        TestImage img(w, h, layout);
        const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint8_t* c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
                img.set(x, y, c[0], c[1], c[2]);
            }
        TestAllocator allocator;
        std::string text = encodeToText(img.info, allocator);
        EXPECT_GT(allocator.total, 0);
        EXPECT_EQ(allocator.live, 0);
        for (const std::string& n : allocator.names)
            EXPECT_EQ(n, "Crashel-libjpeg");
        EXPECT_EQ(text.find('='), std::string::npos);
        DecodedImage d = DecodeJpeg(DecodeBase64(text));
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.width, w);
        ASSERT_EQ(d.height, h);
        for (int q = 0; q < 4; ++q)
        {
            uint32_t cx = (q & 1) ? w * 3 / 4 : w / 4;
            uint32_t cy = (q & 2) ? h * 3 / 4 : h / 4;
            const uint8_t* px = &d.rgb[(size_t(cy) * w + cx) * 3];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(px[c], colours[q][c], 12) << "quadrant " << q << " channel " << c;
        }
    }
}

TEST(CrashelScreenshot, ScaleLevelsAndWideImages)
{
    struct Case
    {
        uint32_t width, height, level, dw, dh;
    } cases[] = {{1920, 1080, 1, 960, 540}, {2000, 40, 0, 1000, 20}, {3840, 16, 0, 1920, 8}};
    for (const Case& c : cases)
    {
        TestImage img(c.width, c.height, PixelLayout_BGRX);
        img.info.scaleLevel = c.level;
        TestAllocator allocator;
        DecodedImage d = DecodeJpeg(DecodeBase64(encodeToText(img.info, allocator)));
        ASSERT_TRUE(d.ok) << c.width;
        EXPECT_EQ(d.width, c.dw);
        EXPECT_EQ(d.height, c.dh);
    }
}

TEST(CrashelScreenshot, NothingToEncode)
{
    StringStream out;
    TestAllocator allocator;
    TestImage img(5, 3, 0);
    img.info.scaleLevel = 2; // 1 x 0 after scaling
    EXPECT_FALSE(EncodeScreenshot(out, img.info, &allocator));
    TestImage fine(8, 8, 0);
    EXPECT_FALSE(EncodeScreenshot(out, fine.info, nullptr));
    ScreenshotInfo empty = {};
    EXPECT_FALSE(EncodeScreenshot(out, empty, &allocator));
    EXPECT_TRUE(out.text.empty());
}

TEST(CrashelScreenshot, FailingStreamOrAllocatorEndsTheEncodingCleanly)
{
    TestImage img(256, 256, 0);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            img.set(x, y, uint8_t(x * y), uint8_t(x ^ y), uint8_t(x + y));
    StringStream out;
    out.failAfter = 300;
    TestAllocator allocator;
    EXPECT_FALSE(EncodeScreenshot(out, img.info, &allocator));
    EXPECT_LE(out.text.size(), 300u);
    EXPECT_EQ(allocator.live, 0);

    TestAllocator failing;
    failing.failNames = "Crashel-libjpeg";
    StringStream out2;
    EXPECT_FALSE(EncodeScreenshot(out2, img.info, &failing));
    EXPECT_EQ(failing.live, 0);
}

class ScreenshotReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetSessionId();
        config.allocator = &allocator;
        config.transport = &transport;
        config.sku = "sku";
        config.buildSignature = "sig";
    }
    TestAllocator allocator;
    FakeTransport transport;
    ReportConfig config;
};

// Noise does not compress: a full-size noisy 1024 x 768 image gives a JPEG far above 256 KiB.
// With a block size above 1 the noise is constant per block, so scaling keeps all of it.
TestImage noisyImage(uint32_t w, uint32_t h, uint32_t block = 1)
{
    TestImage img(w, h, PixelLayout_BGRX, 3);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint32_t bx = x / block, by = y / block;
            seed = (bx * 2654435761u) ^ (by * 40503u + 977u);
            seed = seed * 1103515245u + 12345u;
            seed ^= seed >> 13;
            seed *= 2246822519u;
            seed ^= seed >> 16;
            img.set(x, y, uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16));
        }
    return img;
}

TEST_F(ScreenshotReportTest, SizingLoopPicksTheFirstLevelThatFits)
{
    TestImage img = noisyImage(1024, 768);
    ReportManager manager(config);
    manager.ReportCrashWithScreenshot(nullptr, 0, nullptr, &img.info, "c");
    ASSERT_EQ(transport.sent.size(), 1u);
    const std::string& xml = transport.sent[0].text;
    EXPECT_LT(xml.size(), kReportBufferSize);
    std::string shot = ElementText(xml, "screenshot");
    ASSERT_FALSE(shot.empty());
    DecodedImage d = DecodeJpeg(DecodeBase64(shot));
    ASSERT_TRUE(d.ok);
    EXPECT_LT(d.width, 1024u); // level 0 did not fit
    EXPECT_TRUE(manager.Config().screenshotsEnabled);
    EXPECT_EQ(img.info.scaleLevel, 0u); // the caller's record is copied, not changed
}

TEST_F(ScreenshotReportTest, NoLevelFitsTurnsScreenshotsOff)
{
    config.firstScaleLevel = 2;
    TestImage img = noisyImage(1920 * 4, 384 * 4, 4); // still too big at a quarter
    ReportManager manager(config);
    manager.ReportCrashWithScreenshot(nullptr, 0, nullptr, &img.info, "c");
    EXPECT_FALSE(manager.Config().screenshotsEnabled);
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(ElementText(transport.sent[0].text, "screenshot"), "");
}

TEST_F(ScreenshotReportTest, FirstLevelThreeTurnsScreenshotsOffWithoutMeasuring)
{
    config.firstScaleLevel = 3;
    TestImage img(64, 64, 0);
    ReportManager manager(config);
    manager.ReportDesyncWithScreenshot("c", "d", "data", &img.info);
    EXPECT_FALSE(manager.Config().screenshotsEnabled);
    EXPECT_EQ(ElementText(transport.sent[0].text, "screenshot"), "");
}

TEST_F(ScreenshotReportTest, DesyncWithScreenshotAndSmallImage)
{
    TestImage img(64, 64, 0);
    ReportManager manager(config);
    manager.ReportDesyncWithScreenshot("c", "d", "data", &img.info);
    std::string shot = ElementText(transport.sent[0].text, "screenshot");
    DecodedImage d = DecodeJpeg(DecodeBase64(shot));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 64u);
    // Not idle: a second call is ignored.
    manager.ReportDesyncWithScreenshot("c", "d", "data", &img.info);
    EXPECT_EQ(transport.sent.size(), 1u);
    manager.FinishPendingReport();
}

} // namespace
