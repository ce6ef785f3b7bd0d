// The stock list: every film and paper of the built-in tables with its texts,
// sensitivities, flags, point counts and either the parameters of its curves
// or its measured points.
#pragma once

#include <cstdint>

#include "CurveModel.h"

namespace stockgen {

/// Number of stocks in each table.
constexpr int kFilmCount = 85;
constexpr int kPaperCount = 60;

/// Flag values of a stock record.
constexpr uint32_t kMono = 1u;
constexpr uint32_t kColour = 0u;
constexpr uint32_t kColourStops = 2u;

/// A measured point, as stored: 32-bit floats.
struct MeasuredPoint {
    float x;
    float y;
};

/// Measured curves that stand in a table as they are: red, green, blue (only
/// the first for a monochrome stock).
struct MeasuredCurves {
    const MeasuredPoint* points[3];
    int count[3];
};

/// How one colour channel differs from the green one.
struct ChannelTint {
    double speed = 0;     ///< added to the speed point, log exposure
    double contrast = 1;  ///< factor on the contrast
    double base = 0;      ///< added to the base density
    double dmax = 0;      ///< added to the maximum density
};

/// One stock record of a table.
struct StockRow {
    int position;
    const char* maker;
    const char* name;
    const char* process;
    float red;
    float green;
    float blue;
    uint32_t flags;
    int points[3];
    Shape shape = {};                     ///< the only channel, or the green channel of a colour stock
    ChannelTint tint[2] = {};             ///< colour stock: red, blue against green
    const MeasuredCurves* measured = nullptr;  ///< measured points that replace the model
};

/// The film table (curve contrast is the gamma) and the paper table (curve
/// contrast is the ISO exposure range), in table order.
extern const StockRow kFilms[kFilmCount];
extern const StockRow kPapers[kPaperCount];

}  // namespace stockgen
