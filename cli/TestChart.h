// The built-in test chart of `filmsim demo`, drawn in code: a grey step
// wedge in half stops, smooth grey and colour ramps, saturated colours,
// skin tones and a hue sweep.
#pragma once

#include <OpenImageIO/imageio.h>

#include "cli/ImageIO.h"

namespace filmsim::cli {

/// Size of the chart.
constexpr uint32_t kChartWidth = 768;
constexpr uint32_t kChartHeight = 512;

/// The chart as an 8-bit RGB frame, gamma-encoded for 2.2. The same every time.
Frame makeTestChart();

/// The file header the chart is written with: 8-bit RGB, sRGB.
OIIO::ImageSpec testChartSpec();

}  // namespace filmsim::cli
