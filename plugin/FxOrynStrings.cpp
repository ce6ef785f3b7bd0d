// English display names of the filter's parameters. FilmID and PaperID are
// shown under their keys and have no entry.
#include "plugin/FxOryn.h"

namespace filmsim {

const FxStringTable& orynStrings()
{
    static const FxStringTable table({
        {"FxOryn::FilmStock", "Film"},
        {"FxOryn::PaperStock", "Paper"},
        {"FxOryn::InputDR", "Input Range"},
        {"FxOryn::Exposure", "Exposure"},
        {"FxOryn::Darkroom", "Print Exposure"},
        {"FxOryn::Final", "Final Exposure"},
        {"FxOryn::Filter", "Filter"},
        {"FxOryn::FilmLatitude", "Film Latitude"},
        {"FxOryn::PaperLatitude", "Paper Latitude"},
        {"FxOryn::DMAX", "Maximum Density"},
        {"FxOryn::RGB", "Separate Colour Channels"},
        {"FxOryn::Indicator", "Range Indicator"},
    });
    return table;
}

}  // namespace filmsim
