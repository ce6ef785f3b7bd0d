#include "video/FrameLook.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "render/PixelLoops.h"

namespace filmsim::video {

namespace {

// Bicubic where a picture is scaled, rounding done accurately, and chroma
// interpolated from and to full resolution rather than picked.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

// Rows of float pixels converted at a time in the deep path.
constexpr uint32_t kBandRows = 16;

bool jpegFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return false;
    }
}

bool fullRange(AVPixelFormat format, AVColorRange range)
{
    return range == AVCOL_RANGE_JPEG || jpegFormat(format) || rgbFormat(format);
}

}  // namespace

bool deepFormat(AVPixelFormat format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr)
        return false;
    for (int i = 0; i < desc->nb_components; ++i) {
        if (desc->comp[i].depth > 8)
            return true;
    }
    return false;
}

bool rgbFormat(AVPixelFormat format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

FrameLook::FrameLook(const BakedLook& look, const PictureShape& output, const TexturedLook* texture)
    : m_look(look), m_texture(texture), m_out(output),
      m_workFormat(look.depth() == Depth::U8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGBA64)
{
    m_fromRgb = sws_getContext(m_out.width, m_out.height, m_workFormat, m_out.width, m_out.height,
                               m_out.format, kScaleFlags, nullptr, nullptr, nullptr);
    if (m_fromRgb != nullptr) {
        const int* coefficients = sws_getCoefficients(m_out.colorspace);
        sws_setColorspaceDetails(m_fromRgb, coefficients, 1, coefficients,
                                 fullRange(m_out.format, m_out.range) ? 1 : 0, 0, 1 << 16, 1 << 16);
    }
    m_work = av_frame_alloc();
    if (m_work != nullptr) {
        m_work->format = m_workFormat;
        m_work->width = m_out.width;
        m_work->height = m_out.height;
        if (av_frame_get_buffer(m_work, 0) < 0)
            av_frame_free(&m_work);
    }
    if (look.depth() == Depth::F32) {
        // Texture spreads over the whole frame (halation), so it takes the frame at once.
        m_bandRows = m_texture != nullptr ? static_cast<uint32_t>(m_out.height) : kBandRows;
        const size_t bytes = static_cast<size_t>(m_out.width) * 4 * m_bandRows * sizeof(float);
        m_band = static_cast<float*>(av_malloc(bytes));
    }
}

FrameLook::~FrameLook()
{
    sws_freeContext(m_toRgb);
    sws_freeContext(m_fromRgb);
    av_frame_free(&m_work);
    av_free(m_band);
}

std::string FrameLook::toRgb(const AVFrame& src)
{
    const auto format = static_cast<AVPixelFormat>(src.format);
    SwsContext* before = m_toRgb;
    m_toRgb = sws_getCachedContext(m_toRgb, src.width, src.height, format, m_out.width, m_out.height,
                                   m_workFormat, kScaleFlags, nullptr, nullptr, nullptr);
    if (m_toRgb == nullptr)
        return std::string("cannot convert frames of pixel format ") + (av_get_pix_fmt_name(format) ? av_get_pix_fmt_name(format) : "(unknown)");
    if (m_toRgb != before || src.colorspace != m_srcSpace || src.color_range != m_srcRange) {
        const int* coefficients = sws_getCoefficients(src.colorspace);
        sws_setColorspaceDetails(m_toRgb, coefficients, fullRange(format, src.color_range) ? 1 : 0,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
        m_srcSpace = src.colorspace;
        m_srcRange = src.color_range;
    }
    const int rows = sws_scale(m_toRgb, src.data, src.linesize, 0, src.height, m_work->data, m_work->linesize);
    if (rows != m_out.height)
        return "cannot convert a frame to RGB";
    return {};
}

void FrameLook::applyDeep(uint64_t frameIndex)
{
    const auto width = static_cast<uint32_t>(m_out.width);
    const auto height = static_cast<uint32_t>(m_out.height);
    const size_t count = static_cast<size_t>(width) * 4;
    for (uint32_t y0 = 0; y0 < height; y0 += m_bandRows) {
        const uint32_t rows = std::min(m_bandRows, height - y0);
        for (uint32_t r = 0; r < rows; ++r) {
            const auto* src = reinterpret_cast<const uint16_t*>(m_work->data[0] + static_cast<size_t>(y0 + r) * m_work->linesize[0]);
            float* dst = m_band + r * count;
            for (size_t i = 0; i < count; ++i)
                dst[i] = u16ToFloat(src[i]);
        }
        const BitmapView band{m_band, width, rows, count * sizeof(float), false};
        if (m_texture != nullptr)
            m_texture->apply(band, band, frameIndex);
        else
            applyLook(m_look, band, band);
        for (uint32_t r = 0; r < rows; ++r) {
            auto* dst = reinterpret_cast<uint16_t*>(m_work->data[0] + static_cast<size_t>(y0 + r) * m_work->linesize[0]);
            const float* src = m_band + r * count;
            for (size_t i = 0; i < count; ++i)
                dst[i] = floatToU16(src[i]);
        }
    }
}

std::string FrameLook::process(const AVFrame& src, AVFrame& dst, uint64_t frameIndex)
{
    if (m_fromRgb == nullptr)
        return std::string("cannot convert frames to pixel format ") + av_get_pix_fmt_name(m_out.format);
    if (m_work == nullptr || (m_look.depth() == Depth::F32 && m_band == nullptr))
        return "not enough memory for a frame";
    std::string error = toRgb(src);
    if (!error.empty())
        return error;

    if (m_look.depth() == Depth::U8) {
        const BitmapView view{m_work->data[0], static_cast<uint32_t>(m_out.width), static_cast<uint32_t>(m_out.height),
                              static_cast<size_t>(m_work->linesize[0]), false};
        if (m_texture != nullptr)
            m_texture->apply(view, view, frameIndex);
        else
            applyLook(m_look, view, view);
    } else {
        applyDeep(frameIndex);
    }

    dst.format = m_out.format;
    dst.width = m_out.width;
    dst.height = m_out.height;
    if (av_frame_get_buffer(&dst, 0) < 0)
        return "not enough memory for a frame";
    const int rows = sws_scale(m_fromRgb, m_work->data, m_work->linesize, 0, m_out.height, dst.data, dst.linesize);
    if (rows != m_out.height)
        return std::string("cannot convert a frame to ") + av_get_pix_fmt_name(m_out.format);
    av_frame_copy_props(&dst, &src);
    dst.pict_type = AV_PICTURE_TYPE_NONE;
    dst.colorspace = m_out.colorspace;
    dst.color_range = m_out.range;
    return {};
}

}  // namespace filmsim::video
