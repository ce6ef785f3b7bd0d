// The catalogue: the built-in stock tables completed with stock IDs and labels
// and sorted into the order of the film and paper menus, once per process.
#pragma once

#include <cstdint>

#include "catalogue/FilmSimDef.h"

/// Number of records in the film and paper catalogues; valid once
/// InitFilmPaper has run.
extern int32_t gnFilmCount;
extern int32_t gnPaperCount;
/// 0 until the catalogue initialisation starts, then 1.
extern int32_t g_bInitSimulators;

/// Makes the catalogue; does nothing when it has been made already. A caller
/// that arrives while another is making it waits for the finished catalogue.
void InitFilmPaper();

/// Three-way comparator for qsort: monochrome before colour, then by sort key.
int FilmSimDefSortFun(const void* a, const void* b);

/// Catalogue index of the record with stock ID `id` among the first `count`
/// records of `table`, or 0 when none has it.
int findSim(int id, _FilmSimDef* table, int count);
