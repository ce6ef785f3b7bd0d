#include "commands/TestChart.h"

#include <array>
#include <cmath>

namespace filmsim::cli {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Bands of the chart, top to bottom, as first rows.
constexpr uint32_t kWedgeEnd = 112;
constexpr uint32_t kGreyRampEnd = 176;
constexpr uint32_t kColourRampsEnd = 272;
constexpr uint32_t kSaturatedEnd = 368;
constexpr uint32_t kSkinEnd = 448;

constexpr int kWedgeSteps = 16;

constexpr std::array<Rgb, 8> kSaturated = {{
    {255, 0, 0}, {255, 128, 0}, {255, 255, 0}, {0, 255, 0},
    {0, 255, 255}, {0, 0, 255}, {128, 0, 255}, {255, 0, 255},
}};

// Skin tones from light to dark.
constexpr std::array<Rgb, 6> kSkin = {{
    {247, 219, 196}, {236, 192, 161}, {222, 170, 132},
    {196, 137, 102}, {160, 104, 72}, {106, 67, 48},
}};

uint8_t encode(double linear)
{
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(linear, 1.0 / 2.2)));
}

uint8_t ramp(uint32_t x)
{
    return static_cast<uint8_t>((x * 255 + (kChartWidth - 1) / 2) / (kChartWidth - 1));
}

// Fully saturated hue h in 0..1 (red, yellow, green, cyan, blue, magenta, red).
Rgb hue(double h)
{
    const double s = h * 6.0;
    const int sector = static_cast<int>(s) % 6;
    const double f = s - std::floor(s);
    const auto up = static_cast<uint8_t>(std::lround(255.0 * f));
    const auto down = static_cast<uint8_t>(255 - up);
    switch (sector) {
    case 0:
        return {255, up, 0};
    case 1:
        return {down, 255, 0};
    case 2:
        return {0, 255, up};
    case 3:
        return {0, down, 255};
    case 4:
        return {up, 0, 255};
    default:
        return {255, 0, down};
    }
}

Rgb pixelAt(uint32_t x, uint32_t y)
{
    if (y < kWedgeEnd) {
        const int step = static_cast<int>(x * kWedgeSteps / kChartWidth);
        if (step == 0)
            return {0, 0, 0};
        // Half a stop per step, white at the right.
        const uint8_t v = encode(std::pow(2.0, -0.5 * (kWedgeSteps - 1 - step)));
        return {v, v, v};
    }
    if (y < kGreyRampEnd) {
        const uint8_t v = ramp(x);
        return {v, v, v};
    }
    if (y < kColourRampsEnd) {
        const uint8_t v = ramp(x);
        const uint32_t band = (y - kGreyRampEnd) / 32;
        return band == 0 ? Rgb{v, 0, 0} : band == 1 ? Rgb{0, v, 0} : Rgb{0, 0, v};
    }
    if (y < kSaturatedEnd)
        return kSaturated[x * kSaturated.size() / kChartWidth];
    if (y < kSkinEnd)
        return kSkin[x * kSkin.size() / kChartWidth];
    return hue(static_cast<double>(x) / kChartWidth);
}

}  // namespace

Frame makeTestChart()
{
    Frame f;
    f.width = kChartWidth;
    f.height = kChartHeight;
    f.channels = 3;
    f.depth = Depth::U8;
    f.data.reset(new unsigned char[f.rowBytes() * f.height]);
    for (uint32_t y = 0; y < f.height; ++y) {
        unsigned char* row = f.data.get() + y * f.rowBytes();
        for (uint32_t x = 0; x < f.width; ++x) {
            const Rgb c = pixelAt(x, y);
            row[4 * x] = c.r;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.b;
            row[4 * x + 3] = 255;
        }
    }
    return f;
}

OIIO::ImageSpec srgbSpec(uint32_t width, uint32_t height)
{
    OIIO::ImageSpec spec(static_cast<int>(width), static_cast<int>(height), 3, OIIO::TypeDesc::UINT8);
    spec.attribute("oiio:ColorSpace", "sRGB");
    return spec;
}

}  // namespace filmsim::cli
