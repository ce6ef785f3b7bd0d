// Small pieces of text the subcommands on stills and the catalogue share: a
// label that may be missing and a column of fixed width.
#pragma once

#include <string>

namespace filmsim::cli {

/// A label of the catalogue, "" for none.
inline const char* text(const char* s)
{
    return s != nullptr ? s : "";
}

inline std::string padded(const std::string& s, size_t width)
{
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace filmsim::cli
