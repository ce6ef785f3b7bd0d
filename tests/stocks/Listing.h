// The published listing of the built-in stock tables, typed from the stock
// listing itself: the oracle the tables are checked against.
#pragma once

#include <cstdint>

#include "catalogue/FilmSimDef.h"

namespace listing {

/// Flag values a listed stock's record carries.
constexpr uint32_t kMono = 1u;
constexpr uint32_t kColour = 0u;
constexpr uint32_t kColourStops = 2u;

/// One row of the listing: texts exactly as quoted, sensitivities as the
/// nearest 32-bit floats, flags and the point count of each curve in use.
struct ListedStock {
    const char* maker;
    const char* name;
    const char* process;
    float red;
    float green;
    float blue;
    uint32_t flags;
    int points[3];
};

extern const ListedStock kFilms[85];
extern const ListedStock kPapers[60];

/// Closed bounds of a group's first and last x and density.
struct Bounds {
    float lo;
    float hi;
};
struct GroupRanges {
    Bounds firstX;
    Bounds lastX;
    Bounds firstY;
    Bounds lastY;
};
extern const GroupRanges kColourFilms;
extern const GroupRanges kMonoFilms;
extern const GroupRanges kColourPapers;
extern const GroupRanges kMonoPapers;

/// A row whose every point is published: table (films or papers), position,
/// the points of each curve in use and the stock ID of curve 0.
struct GivenRow {
    bool film;
    int position;
    const CurvePoint* curves[3];
    int count[3];
    int32_t stockID;
    const char* menuLabel;
};
extern const GivenRow kGivenRows[4];

}  // namespace listing
