// Choosing a stock the way a person names it: by stock ID, by catalogue index
// written #N, or by part of its menu label. Shared by every front end that
// takes stock names as text (the command's options, the frei0r parameters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ExtraStocks.h"

namespace filmsim {

/// The outcome of a selection: a catalogue entry, or one line saying why none
/// was chosen. Exactly one of the two is set.
struct StockChoice {
    StockKind kind = StockKind::Film;
    int index = -1;     ///< catalogue index; -1 when nothing was chosen
    std::string error;  ///< empty when a stock was chosen
    bool ok() const { return index >= 0; }
};

/// Chooses one stock of `kind` (the catalogue is made first if need be).
/// The selector is, in this order of precedence:
///  - `#N`: the catalogue index N;
///  - an integer that is the stock ID of a stock;
///  - text, compared case-insensitively and with runs of spaces folded:
///    a whole menu label selects that stock; otherwise the stocks whose
///    label contains the text, or failing that every one of its words, are
///    the matches. One match selects it; several are an error listing up to
///    ten of them; none is an error naming the closest labels.
/// Never throws and prints nothing.
StockChoice selectStock(StockKind kind, std::string_view selector);

/// As selectStock, over films and papers together (an ID or a label can name
/// either); a catalogue index, which would name one of each, is refused.
StockChoice selectAnyStock(std::string_view selector);

/// Up to `count` menu labels of the given kinds closest to `text` (by the
/// number of typing errors between its words and the label), best first.
std::vector<std::string> closestLabels(const std::vector<StockKind>& kinds, std::string_view text, int count);

}  // namespace filmsim
