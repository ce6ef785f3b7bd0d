// The plug-in's render through the in-process host, with whatever a host may
// hand it: any bitmap geometry, any parameter values, any pixels.
//
// Input, front to back (see FuzzInput for the encodings):
//   flags byte: 1 the output has its own geometry (else the input's),
//               2 the output is the input bitmap (rendered in place),
//               4 the host withholds parameter retrieval,
//               8 / 16 the input / output has no data pointer
//   input geometry, then the output's when flag 1 is set:
//     width % 65, height % 65, depth selector, row selector, alignment offset
//     (bytes), pixel format (i32), colour information (i32)
//   parameter count % 32, then per parameter: parameter selector, value kind
//     (bit 0: a colour of three numbers, bit 1: a keyframe at a time number),
//     then the numbers
//   render time (a number)
//   the rest: the pixels of the input buffer, padding included, repeated
//
// Checked: the render succeeds exactly when the host's bitmaps allow it;
// nothing outside the output's pixels of the common rectangle changes
// (guard bytes around every buffer, row padding, the rest of the output);
// alpha is copied bit for bit; a float colour component is not-a-number only
// where the input's was. Reads and writes outside the buffers are reported by
// AddressSanitizer, whose poison covers the guard bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/GuardedBuffer.h"
#include "host/InProcessHost.h"
#include "render/Parameters.h"

namespace filmsim::fuzz {
namespace {

constexpr uint8_t kOutputFill = 0x3C;

struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 8;
    size_t rowBytes = 0;
    size_t offset = 0;
    int32_t pixelFormat = 0;
    int32_t colorInfo = 0;
};

size_t componentBytes(uint32_t depth)
{
    return (static_cast<size_t>(depth) + 7) / 8;
}

Geometry readGeometry(FuzzInput& in)
{
    static constexpr uint32_t kDepths[8] = {8, 32, 16, 0, 64, 24, 7, 33};
    Geometry g;
    g.width = in.u8() % 65u;
    g.height = in.u8() % 65u;
    g.depth = kDepths[in.u8() & 7u];
    const size_t packed = static_cast<size_t>(g.width) * 4 * componentBytes(g.depth);
    const uint8_t rows = in.u8();
    const size_t amount = rows >> 2;
    switch (rows & 3u) {
    case 0:
        g.rowBytes = packed;
        break;
    case 1:
        g.rowBytes = packed + amount;  // padded, also by amounts that break alignment
        break;
    case 2:
        g.rowBytes = packed > amount + 1 ? packed - amount - 1 : 0;  // too short for the width
        break;
    default:
        g.rowBytes = 0;
        break;
    }
    g.offset = in.u8() & 15u;
    g.pixelFormat = in.i32();
    g.colorInfo = in.i32();
    return g;
}

FxBitmap bitmapOf(const Geometry& g, GuardedBuffer& buffer, bool nullData)
{
    FxBitmap b;
    b.width = g.width;
    b.height = g.height;
    b.depth = g.depth;
    b.pixelFormat = g.pixelFormat;
    b.rowBytes = g.rowBytes;
    b.colorInfo = g.colorInfo;
    b.dataPtr = nullData ? nullptr : buffer.pixels();
    return b;
}

// What the plug-in must accept: bytes or floats, the same on both sides, and
// memory for every pixel it is told of.
bool fits(const FxBitmap& b, size_t pixelSize)
{
    if (b.width == 0 || b.height == 0)
        return true;
    return b.dataPtr != nullptr && b.rowBytes >= static_cast<size_t>(b.width) * pixelSize;
}

void setParameters(FuzzInput& in, InProcessHost& host)
{
    static constexpr uint32_t kIDs[16] = {
        kParamFilmID, kParamPaperID, kParamFilmStock, kParamPaperStock, kParamExposure, kParamDarkroom,
        kParamFilter, kParamFilmLatitude, kParamPaperLatitude, kParamDMAX, kParamRGB, kParamInputDR,
        kParamFinal, kParamIndicator, 9008, 0,
    };
    const unsigned count = in.u8() % 32u;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t id = kIDs[in.u8() & 15u];
        const uint8_t kind = in.u8();
        HostValue v = {in.number(), 0.0, 0.0};
        if (kind & 1u) {
            v[1] = in.number();
            v[2] = in.number();
        }
        if (kind & 2u) {
            double time = in.number();
            if (!std::isfinite(time))  // the host keeps keyframes in a map ordered by time
                time = 0.0;
            host.userSetKeyframe(id, time, v);
        } else if (kind & 1u) {
            host.userSetColor(id, v[0], v[1], v[2]);
        } else {
            host.userSet(id, v[0]);
        }
    }
}

bool isNaN(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, sizeof f);
    return std::isnan(f);
}

// Compares the output with the input after a successful render.
void checkPixels(const Geometry& gi, const std::vector<uint8_t>& input, size_t inBefore, const Geometry& go,
                 const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, size_t outBefore)
{
    const size_t cs = componentBytes(go.depth);
    const size_t px = 4 * cs;
    const uint32_t rows = std::min(gi.height, go.height);
    const uint32_t cols = std::min(gi.width, go.width);
    const int alpha = gi.pixelFormat == kFxPixelFormatARGB ? 0 : 3;
    for (uint32_t y = 0; y < go.height; ++y) {
        const size_t rowStart = outBefore + y * go.rowBytes;
        const size_t written = y < rows ? static_cast<size_t>(cols) * px : 0;
        for (size_t b = written; b < go.rowBytes; ++b) {
            if (after[rowStart + b] != before[rowStart + b])
                fail("a byte outside the rendered pixels changed (row padding or beyond the input's size)");
        }
        if (y >= rows)
            continue;
        const uint8_t* src = input.data() + inBefore + y * gi.rowBytes;
        const uint8_t* dst = after.data() + rowStart;
        for (uint32_t x = 0; x < cols; ++x, src += px, dst += px) {
            if (std::memcmp(src + alpha * cs, dst + alpha * cs, cs) != 0)
                fail("alpha is not copied bit for bit");
            if (cs != 4)
                continue;
            for (int c = 0; c < 4; ++c) {
                if (c != alpha && isNaN(dst + 4 * c) && !isNaN(src + 4 * c))
                    fail("not-a-number in an output colour component whose input was a number");
            }
        }
    }
}

}  // namespace

void setUp()
{
    // The catalogue is all this target needs.
}

void fuzzOne(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.u8();
    const Geometry gi = readGeometry(in);
    const Geometry go = (flags & 1u) ? readGeometry(in) : gi;
    const bool inPlace = (flags & 2u) != 0;

    InProcessHost host;
    FxOryn& filter = host.applyFilter();
    setParameters(in, host);
    const double time = in.number();
    if (flags & 4u)
        host.withholdProtocol(FxProtocol::ParameterRetrieval);

    GuardedBuffer inBuffer(gi.rowBytes * gi.height, 0, gi.offset);
    const std::span<const uint8_t> pixels = in.rest();
    if (!pixels.empty()) {
        for (size_t i = 0; i < inBuffer.size(); ++i)
            inBuffer.pixels()[i] = pixels[i % pixels.size()];
    }
    GuardedBuffer outBuffer(inPlace ? 0 : go.rowBytes * go.height, kOutputFill, inPlace ? 0 : go.offset);
    const FxBitmap input = bitmapOf(gi, inBuffer, (flags & 8u) != 0);
    const FxBitmap output = inPlace ? input : bitmapOf(go, outBuffer, (flags & 16u) != 0);
    const Geometry& og = inPlace ? gi : go;
    GuardedBuffer& target = inPlace ? inBuffer : outBuffer;

    const std::vector<uint8_t> inputBefore = inBuffer.snapshot();
    const std::vector<uint8_t> outputBefore = target.snapshot();

    // One frame as a video application asks for it.
    const FxRenderInfo info{time};
    const FxImageInfo inputInfo{input.width, input.height};
    bool hardware = true;
    bool software = false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!filter.frameSetup(info, inputInfo, &hardware, &software) || !software || hardware)
        fail("frame set-up does not ask for software rendering");
    if (!filter.getOutputWidth(&width, &height, inputInfo, info) || width != input.width || height != input.height)
        fail("the output size is not the input's");
    const bool rendered = filter.renderOutput(output, input, info);
    filter.frameCleanup();

    const bool depthOK = (input.depth == 8 || input.depth == 32) && input.depth == output.depth;
    const size_t pixelSize = 4 * componentBytes(input.depth);
    const bool expected = (flags & 4u) == 0 && depthOK && fits(input, pixelSize) && fits(output, pixelSize);
    if (rendered != expected)
        fail(rendered ? "rendered bitmaps it cannot walk safely" : "refused bitmaps it can render");

    if (!inBuffer.guardsIntact() || !outBuffer.guardsIntact())
        fail("a guard byte outside a bitmap's memory changed");
    const std::vector<uint8_t> outputAfter = target.snapshot();
    if (!inPlace && inBuffer.snapshot() != inputBefore)
        fail("the input changed");
    if (!rendered) {
        if (outputAfter != outputBefore)
            fail("a refused render wrote into the output");
        return;
    }
    checkPixels(gi, inputBefore, inBuffer.before(), og, outputBefore, outputAfter, target.before());
}

}  // namespace filmsim::fuzz
