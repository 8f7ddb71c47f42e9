// Binary and text stream forms of the math types over the memory writers and readers.
#include "TestUtil.h"

#include "Engine/Core/Math/MathStream.h"
#include "Engine/Core/Math/MathStreamBuffers.h"

#include <string>

using namespace km;
using namespace km::test;

TEST(MathStream, BinaryIsRawLittleEndianFloatsWithoutW)
{
    MathBinaryWriter w;
    Vec3 v = v3(1.0f, -2.0f, 0.5f);
    v.w = 99.0f;
    writeBinary(w, v);
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00,
                                           0x00, 0xc0, 0x00, 0x00, 0x00, 0x3f};
    EXPECT_EQ(std::vector<uint8_t>(w.bytes().begin(), w.bytes().end()), expected);

    MathBinaryReader r(w.bytes().data(), w.bytes().size());
    Vec3 back = v3(0, 0, 0);
    back.w = 7.0f;
    readBinary(r, back);
    expectVec3Eq(back, v);
    EXPECT_EQ(back.w, 7.0f); // w is never streamed
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_FALSE(r.failed());
}

TEST(MathStream, BinaryCountsAndRoundTrip)
{
    MathBinaryWriter w;
    const Vec2 v2 = {1, 2};
    const Vec4 v4 = {1, 2, 3, 4};
    const Quat q = {0.1f, 0.2f, 0.3f, 0.9f};
    const Plane pl = {0, 1, 0, -5};
    const AxisAlignedBox box = {v3(-1, -2, -3), v3(4, 5, 6)};
    LinearTransform t = makeRotationYMatrix(0.3f);
    t.trans = v3(7, 8, 9);
    Mat4 m;
    for (int i = 0; i < 16; ++i)
        m.data()[i] = float(i) * 0.5f;
    QuatTransform qt;
    qt.setIdentity();
    qt.transAndScale[0] = 3;
    const struct
    {
        size_t bytes;
    } sizes[] = {{8}, {16}, {16}, {16}, {24}, {48}, {64}, {32}, {4}};
    size_t before = 0, k = 0;
    auto check = [&]()
    {
        EXPECT_EQ(w.bytes().size() - before, sizes[k].bytes) << k;
        before = w.bytes().size();
        ++k;
    };
    writeBinary(w, v2), check();
    writeBinary(w, v4), check();
    writeBinary(w, q), check();
    writeBinary(w, pl), check();
    writeBinary(w, box), check();
    writeBinary(w, t), check();
    writeBinary(w, m), check();
    writeBinary(w, qt), check();
    writeBinaryUInt32(w, 0xA1B2C3D4u), check();
    EXPECT_EQ(w.bytes().back(), 0xA1);

    MathBinaryReader r(w.bytes().data(), w.bytes().size());
    Vec2 rv2;
    Vec4 rv4;
    Quat rq;
    Plane rpl;
    AxisAlignedBox rbox;
    LinearTransform rt = {};
    Mat4 rm;
    QuatTransform rqt;
    uint32_t u = 0;
    readBinary(r, rv2);
    readBinary(r, rv4);
    readBinary(r, rq);
    readBinary(r, rpl);
    readBinary(r, rbox);
    readBinary(r, rt);
    readBinary(r, rm);
    readBinary(r, rqt);
    readBinaryUInt32(r, u);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(rv2.y, 2.0f);
    EXPECT_EQ(rv4.w, 4.0f);
    EXPECT_EQ(rq.w, 0.9f);
    EXPECT_EQ(rpl.w, -5.0f);
    expectVec3Eq(rbox.max, box.max);
    expectTransformNear(rt, t, 0.0f);
    EXPECT_EQ(std::memcmp(rm.data(), m.data(), 64), 0);
    EXPECT_EQ(std::memcmp(&rqt, &qt, 32), 0);
    EXPECT_EQ(u, 0xA1B2C3D4u);
}

TEST(MathStream, ShortBinaryInputLeavesValueAndFails)
{
    const uint8_t bytes[6] = {0, 0, 0x80, 0x3f, 0, 0};
    MathBinaryReader r(bytes, sizeof(bytes));
    Vec3 v = v3(5, 6, 7);
    readBinary(r, v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 6.0f);
    EXPECT_EQ(v.z, 7.0f);
    EXPECT_TRUE(r.failed());
}

TEST(MathStream, TextWriteUsesGAndSingleSpaces)
{
    struct Case
    {
        std::string (*write)();
        const char* text;
    } cases[] = {
        {[]
         {
             MathTextWriter w;
             writeText(w, v3(1, 2.5f, -3));
             return std::string(w.text().c_str());
         },
         "1 2.5 -3"},
        {[]
         {
             MathTextWriter w;
             writeText(w, Vec2{0.125f, 1e10f});
             return std::string(w.text().c_str());
         },
         "0.125 1e+10"},
        {[]
         {
             MathTextWriter w;
             writeText(w, Quat{0, 0, 0, 1});
             return std::string(w.text().c_str());
         },
         "0 0 0 1"},
        {[]
         {
             MathTextWriter w;
             writeText(w, AxisAlignedBox{v3(1, 2, 3), v3(4, 5, 6)});
             return std::string(w.text().c_str());
         },
         "1 2 3 4 5 6"},
        {[]
         {
             MathTextWriter w;
             writeText(w, LinearTransform::identity());
             return std::string(w.text().c_str());
         },
         "1 0 0 0 1 0 0 0 1 0 0 0"},
        {[]
         {
             MathTextWriter w;
             writeText(w, identityMatrix());
             return std::string(w.text().c_str());
         },
         "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
        {[]
         {
             MathTextWriter w;
             QuatTransform q;
             q.setIdentity();
             writeText(w, q);
             return std::string(w.text().c_str());
         },
         "0 0 0 1 0 0 0 1"},
        {[]
         {
             MathTextWriter w;
             const uint8_t c[4] = {1, 255, 0, 7};
             writeTextBytes4(w, c);
             return std::string(w.text().c_str());
         },
         "1 255 0 7"},
        {[]
         {
             MathTextWriter w;
             w.setFloatFormat("%.2f");
             writeText(w, v3(1, 2, 3));
             return std::string(w.text().c_str());
         },
         "1.00 2.00 3.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.write(), c.text);
}

TEST(MathStream, TextReadScansFAndSkipsWhitespace)
{
    const std::string text = "1 2.5 -3 \t\r\n  next";
    MathTextReader r(text.data(), text.data() + text.size());
    Vec3 v = v3(0, 0, 0);
    readText(r, v);
    expectVec3Eq(v, v3(1, 2.5f, -3));
    EXPECT_EQ(std::string(r.position()), "next");

    const std::string bad = "1 x 3";
    MathTextReader rb(bad.data(), bad.data() + bad.size());
    Vec3 w = v3(9, 9, 9);
    readText(rb, w);
    expectVec3Eq(w, v3(1, 9, 3)); // a token that does not scan leaves its component

    const std::string mat = "1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15 16";
    MathTextReader rm(mat.data(), mat.data() + mat.size());
    Mat4 m = {};
    readText(rm, m);
    EXPECT_EQ(m.m11, 1.0f);
    EXPECT_EQ(m.m23, 7.0f);
    EXPECT_EQ(m.m44, 16.0f);

    const std::string bytes = "1 256 300 x";
    MathTextReader rc(bytes.data(), bytes.data() + bytes.size());
    uint8_t c[4] = {9, 9, 9, 9};
    readTextBytes4(rc, c);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 0);  // low 8 bits of 256
    EXPECT_EQ(c[2], 44); // low 8 bits of 300
    EXPECT_EQ(c[3], 9);

    // Reading past the end leaves values unchanged and stays inside the range.
    MathTextReader empty(text.data(), text.data());
    Vec4 e = {1, 2, 3, 4};
    readText(empty, e);
    EXPECT_EQ(e.w, 4.0f);

    // Round trip through text for every type.
    AxisAlignedBox box = {v3(-1.5f, 2, 3), v3(4, 5.25f, 6)}, boxBack = {};
    MathTextWriter tw;
    writeText(tw, box);
    MathTextReader tr(tw.text().data(), tw.text().data() + tw.text().size());
    readText(tr, boxBack);
    expectVec3Eq(boxBack.min, box.min);
    expectVec3Eq(boxBack.max, box.max);
}
