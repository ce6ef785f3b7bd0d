// A contact sheet: frames reduced to half size in a grid, each captioned.
#pragma once

#include <string>
#include <vector>

#include "app/ImageIO.h"

namespace filmsim::cli {

/// One picture of a contact sheet and the lines printed under it.
struct SheetTile {
    const Frame* frame;  ///< 8-bit frame; all tiles of a sheet have one size
    std::vector<std::string> caption;
};

/// Lays `tiles` out in rows of `columns`, each at half its size with its
/// caption below, on a dark ground. Returns an 8-bit RGB frame, or an empty
/// one (no data) when there is nothing to lay out.
Frame makeContactSheet(const std::vector<SheetTile>& tiles, int columns);

}  // namespace filmsim::cli
