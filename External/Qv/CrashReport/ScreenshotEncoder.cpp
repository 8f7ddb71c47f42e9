// JPEG encoding of report screenshots with libjpeg, and the memory hooks that make libjpeg take
// its memory from the report's allocator.
//
// libjpeg's system memory layer (jpeg_get_small and its siblings) is supplied here, so the
// library's own malloc-based layer is never linked. While an encoding runs, requests of its
// compressor go to the configured allocator; requests of any other libjpeg object (a decoder in
// a test, say) go to the C library as before. Errors unwind to the encoder by longjmp: only
// libjpeg's C frames and this file's trivially destructible frames lie between.
#include "External/Qv/CrashReport/ScreenshotEncoder.h"

#include "External/Qv/CrashReport/ReportStreams.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace Qv::Crashel
{

namespace
{

// The compressor whose memory comes from the allocator (one encoding at a time, as the report
// operations are serialised by their callers).
struct ActiveEncoder
{
    const void* cinfo;
    Qv::Allocator::ICoreAllocator* allocator;
};
ActiveEncoder s_active = {nullptr, nullptr};

Qv::Allocator::ICoreAllocator* allocatorFor(const void* cinfo)
{
    return cinfo && cinfo == s_active.cinfo ? s_active.allocator : nullptr;
}

struct ErrorManager
{
    jpeg_error_mgr base;
    jmp_buf jump;
};

struct Destination
{
    jpeg_destination_mgr base;
    JOCTET chunk[kJpegChunkSize];
    Base64ReportStream* output;
    bool failed;
};

[[noreturn]] void onError(j_common_ptr cinfo)
{
    ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

void onMessage(j_common_ptr) {} // no text output: this may run inside a crash handler

void initDestination(j_compress_ptr cinfo)
{
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->base.next_output_byte = dest->chunk;
    dest->base.free_in_buffer = kJpegChunkSize;
}

boolean emptyOutput(j_compress_ptr cinfo)
{
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (!dest->output->Write(dest->chunk, kJpegChunkSize))
    {
        dest->failed = true;
        onError(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->base.next_output_byte = dest->chunk;
    dest->base.free_in_buffer = kJpegChunkSize;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    Destination* dest = reinterpret_cast<Destination*>(cinfo->dest);
    size_t rest = kJpegChunkSize - dest->base.free_in_buffer;
    if (rest && !dest->output->Write(dest->chunk, rest))
    {
        dest->failed = true;
        onError(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

struct Encoder
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    Destination dest;
    JSAMPLE row[kJpegRowBytes];
};

// Runs the compressor; every local here is trivially destructible, as longjmp may leave it.
bool compress(Encoder& e, const ScaledImageSource& source)
{
    memset(&e.cinfo, 0, sizeof(e.cinfo));
    e.cinfo.err = jpeg_std_error(&e.err.base);
    e.err.base.error_exit = onError;
    e.err.base.output_message = onMessage;
    s_active.cinfo = &e.cinfo;
    if (setjmp(e.err.jump) != 0)
    {
        jpeg_destroy_compress(&e.cinfo);
        s_active.cinfo = nullptr;
        return false;
    }
    jpeg_create_compress(&e.cinfo);
    e.dest.base.init_destination = initDestination;
    e.dest.base.empty_output_buffer = emptyOutput;
    e.dest.base.term_destination = termDestination;
    e.cinfo.dest = &e.dest.base;
    e.cinfo.image_width = source.ScaledWidth();
    e.cinfo.image_height = source.ScaledHeight();
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&e.cinfo);
    jpeg_start_compress(&e.cinfo, TRUE);
    // The source never scales to more than 1920 columns, so every row fits the row buffer.
    for (uint32_t y = 0; y < source.ScaledHeight(); ++y)
    {
        for (uint32_t x = 0; x < source.ScaledWidth(); ++x)
            source.AveragedPixel(&e.row[x * 3], x, y);
        JSAMPROW rows[1] = {e.row};
        jpeg_write_scanlines(&e.cinfo, rows, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    jpeg_destroy_compress(&e.cinfo);
    s_active.cinfo = nullptr;
    return true;
}

} // namespace

void ReadLayoutPixel(const ScreenshotInfo& info, int64_t x, int64_t y, uint8_t out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!info.pixels || info.width == 0 || info.height == 0)
        return;
    if (x > int64_t(info.width) - 1)
        x = int64_t(info.width) - 1;
    if (y > int64_t(info.height) - 1)
        y = int64_t(info.height) - 1;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    const uint8_t* p = info.pixels + uint64_t(y) * info.rowPitch + uint64_t(x) * info.bytesPerPixel;
    switch (info.pixelLayout)
    {
    case PixelLayout_XRGB:
        if (info.bytesPerPixel < 4)
            return;
        out[0] = p[1];
        out[1] = p[2];
        out[2] = p[3];
        return;
    case PixelLayout_BGRX:
        if (info.bytesPerPixel < 3)
            return;
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        return;
    default:
        return;
    }
}

ScaledImageSource::ScaledImageSource(const ScreenshotInfo& info) : ImageSource(info)
{
    m_factor = info.scaleLevel == 1 ? 2 : info.scaleLevel == 2 ? 4 : 1;
    // Rows wider than the row buffer are scaled down further rather than dropped.
    while (info.width / m_factor > kMaxJpegWidth)
        m_factor *= 2;
    m_scaledWidth = info.width / m_factor;
    m_scaledHeight = info.height / m_factor;
}

void ScaledImageSource::GetPixel(uint8_t out[3], uint32_t x, uint32_t y) const
{
    ReadLayoutPixel(*m_info, x, y, out);
}

void ScaledImageSource::AveragedPixel(uint8_t out[3], uint32_t x, uint32_t y) const
{
    uint32_t sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < m_factor; ++i)
    {
        for (uint32_t j = 0; j < m_factor; ++j)
        {
            uint8_t px[3];
            GetPixel(px, x * m_factor + j, y * m_factor + i);
            sum[0] += px[0];
            sum[1] += px[1];
            sum[2] += px[2];
        }
    }
    const float reciprocal = 1.0f / float(m_factor * m_factor);
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t(float(sum[c]) * reciprocal);
}

bool EncodeScreenshot(ReportStream& stream, const ScreenshotInfo& info,
                      Qv::Allocator::ICoreAllocator* allocator)
{
    if (!allocator || !info.pixels)
        return false;
    ScaledImageSource source(info);
    if (source.ScaledWidth() == 0 || source.ScaledHeight() == 0)
        return false;
    Base64ReportStream base64(stream);
    static Encoder s_encoder; // 6 KB of state kept off the (crash handler's) stack
    Encoder& e = s_encoder;
    e.dest.output = &base64;
    e.dest.failed = false;
    s_active.allocator = allocator;
    bool ok = compress(e, source);
    s_active.allocator = nullptr;
    if (e.dest.failed)
        return false;
    return base64.Finish() && ok;
}

} // namespace Qv::Crashel

// ---- libjpeg's system memory layer ------------------------------------------------------------

extern "C"
{

    struct backing_store_struct;

    void* jpeg_get_small(j_common_ptr cinfo, size_t sizeofobject)
    {
        if (Qv::Allocator::ICoreAllocator* a = Qv::Crashel::allocatorFor(cinfo))
            return a->Alloc(sizeofobject, "Crashel-libjpeg", 0);
        return malloc(sizeofobject);
    }

    void jpeg_free_small(j_common_ptr cinfo, void* object, size_t)
    {
        if (Qv::Allocator::ICoreAllocator* a = Qv::Crashel::allocatorFor(cinfo))
            a->Free(object, 0);
        else
            free(object);
    }

    void* jpeg_get_large(j_common_ptr cinfo, size_t sizeofobject)
    {
        return jpeg_get_small(cinfo, sizeofobject);
    }

    void jpeg_free_large(j_common_ptr cinfo, void* object, size_t sizeofobject)
    {
        jpeg_free_small(cinfo, object, sizeofobject);
    }

    size_t jpeg_mem_available(j_common_ptr cinfo, size_t, size_t max_bytes_needed,
                              size_t already_allocated)
    {
        const size_t limit =
            cinfo->mem->max_memory_to_use > 0 ? size_t(cinfo->mem->max_memory_to_use) : 0;
        if (limit)
            return limit > already_allocated ? limit - already_allocated : 0;
        return max_bytes_needed;
    }

    void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct*, long)
    {
        cinfo->err->msg_code = JERR_NO_BACKING_STORE;
        (*cinfo->err->error_exit)(cinfo);
    }

    long jpeg_mem_init(j_common_ptr)
    {
        return 0;
    }

    void jpeg_mem_term(j_common_ptr) {}

} // extern "C"
