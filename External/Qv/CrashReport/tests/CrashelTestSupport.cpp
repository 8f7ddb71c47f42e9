// Oracles and helpers of the crash-report tests.
#include "CrashelTestSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace crashel_test
{

std::vector<std::string> ElementNames(const std::string& xml)
{
    std::vector<std::string> names;
    for (size_t i = 0; (i = xml.find('<', i)) != std::string::npos; ++i)
    {
        if (i + 1 >= xml.size() || xml[i + 1] == '/' || xml[i + 1] == '?' || xml[i + 1] == '!')
            continue;
        size_t end = xml.find('>', i);
        if (end == std::string::npos)
            break;
        names.push_back(xml.substr(i + 1, end - i - 1));
    }
    return names;
}

std::string ElementText(const std::string& xml, const std::string& name)
{
    std::string open = "<" + name + ">";
    std::string close = "</" + name + ">";
    size_t a = xml.find(open);
    if (a == std::string::npos)
        return "<missing>";
    a += open.size();
    size_t b = xml.find(close, a);
    if (b == std::string::npos)
        return "<missing>";
    return xml.substr(a, b - a);
}

std::vector<uint8_t> DecodeBase64(const std::string& text)
{
    auto value = [](char c) -> int
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 4 <= text.size(); i += 4)
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | uint32_t(value(text[i + k]) & 63);
        out.push_back(uint8_t(v >> 16));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    return out;
}

namespace
{
struct DecodeError
{
    jpeg_error_mgr base;
    jmp_buf jump;
};
void decodeError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}
void decodeMessage(j_common_ptr) {}
} // namespace

DecodedImage DecodeJpeg(const std::vector<uint8_t>& bytes)
{
    static DecodedImage result;
    result = DecodedImage();
    static jpeg_decompress_struct cinfo;
    static DecodeError err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = decodeError;
    err.base.output_message = decodeMessage;
    if (setjmp(err.jump) != 0)
    {
        jpeg_destroy_decompress(&cinfo);
        result.ok = false;
        return result;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    result.width = cinfo.output_width;
    result.height = cinfo.output_height;
    result.rgb.resize(size_t(result.width) * result.height * 3);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = result.rgb.data() + size_t(cinfo.output_scanline) * result.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result.ok = true;
    return result;
}

uint32_t ReferenceCrc32Bzip2(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

} // namespace crashel_test
