// Placeholder until the generated tables land.
#include "catalogue/FilmSimDef.h"

_FilmSimDef fsdFilms[86] = {};
_FilmSimDef fsdPapers[61] = {};
