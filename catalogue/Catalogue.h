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

/// True for the four stocks whose points are measurements (Ektachrome 100D,
/// Tri-X in D-76 11 min, Crystal Archive SP, Brovira-Speed grade 3); every
/// other stock's points are tabulated from a model of published figures.
bool isMeasuredStock(int32_t stockID);
