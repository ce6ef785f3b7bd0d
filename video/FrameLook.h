// One video frame through the look: the decoded picture is converted to
// four-component RGBA in the layout of the pixel loops (bytes for 8-bit
// video, floats by way of 16-bit RGBA for deeper video), the baked look is
// applied, and the result is converted to the encoder's pixel format.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "render/Look.h"
#include "render/Texture.h"

struct SwsContext;

namespace filmsim::video {

/// The picture the encoder takes: size, pixel format and colour tags.
struct PictureShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

/// True when frames of `format` take the float pixel loops (more than eight
/// bits in a component).
bool deepFormat(AVPixelFormat format);

/// True when `format` holds RGB rather than luma and chroma.
bool rgbFormat(AVPixelFormat format);

/// Converts frames, applies the look and converts back. Holds its own
/// conversion contexts and working buffer, so each thread needs its own
/// instance; any number of instances may share one baked look. The result
/// depends only on the frame and the look, never on which instance made it.
class FrameLook {
public:
    /// `texture`, when given, is applied instead of `look` (whose depth it has).
    FrameLook(const BakedLook& look, const PictureShape& output, const TexturedLook* texture = nullptr);
    ~FrameLook();
    FrameLook(const FrameLook&) = delete;
    FrameLook& operator=(const FrameLook&) = delete;

    /// Writes `src` through the look into `dst`, a new frame of the output
    /// shape; the frame properties (timestamps, side data) are copied from
    /// `src`, the colour tags are the output's. A source of another size is
    /// scaled to the output's. Returns "" or the reason.
    /// `frameIndex`, the frame's index in the source, keys its grain.
    std::string process(const AVFrame& src, AVFrame& dst, uint64_t frameIndex = 0);

private:
    std::string toRgb(const AVFrame& src);
    void applyDeep(uint64_t frameIndex);

    const BakedLook& m_look;
    const TexturedLook* m_texture = nullptr;
    PictureShape m_out;
    AVPixelFormat m_workFormat;
    SwsContext* m_toRgb = nullptr;
    SwsContext* m_fromRgb = nullptr;
    AVColorSpace m_srcSpace = AVCOL_SPC_NB;
    AVColorRange m_srcRange = AVCOL_RANGE_NB;
    AVFrame* m_work = nullptr;
    float* m_band = nullptr;
    uint32_t m_bandRows = 0;  ///< rows m_band holds: a band, or the whole frame for a textured look
};

}  // namespace filmsim::video
