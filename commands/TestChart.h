// The built-in test chart of `filmsim demo`, drawn in code: a grey step
// wedge in half stops, smooth grey and colour ramps, saturated colours,
// skin tones and a hue sweep.
#pragma once

#include <OpenImageIO/imageio.h>

#include "app/ImageIO.h"

namespace filmsim::cli {

/// Size of the chart.
constexpr uint32_t kChartWidth = 768;
constexpr uint32_t kChartHeight = 512;

/// The chart as an 8-bit RGB frame, gamma-encoded for 2.2. The same every time.
Frame makeTestChart();

/// The file header of an 8-bit RGB sRGB picture of the given size, as the
/// chart and the demo's other pictures are written.
OIIO::ImageSpec srgbSpec(uint32_t width, uint32_t height);

}  // namespace filmsim::cli
