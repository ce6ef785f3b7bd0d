// Costs of the core: making the catalogue, setting up one print chain, and one
// evaluation of it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "catalogue/Catalogue.h"
#include "simulation/SimManager.h"

namespace {

// The catalogue is made once per process; to time its work, the same steps
// (145 imports with their labels, two sorts) run on copies of the built-in
// tables, restored before every round.
void BM_CatalogueInitialisation(benchmark::State& state)
{
    const std::vector<_FilmSimDef> builtFilms(fsdFilms, fsdFilms + 86);
    const std::vector<_FilmSimDef> builtPapers(fsdPapers, fsdPapers + 61);
    std::vector<_FilmSimDef> films, papers;
    for (auto _ : state) {
        films = builtFilms;
        papers = builtPapers;
        FilmSim scratch;
        for (auto* table : {&films, &papers}) {
            const int count = table == &films ? 85 : 60;
            for (int i = 0; i < count; ++i) {
                (*table)[static_cast<size_t>(i)].pszStockLabel = nullptr;
                scratch.ImportFSD(&(*table)[static_cast<size_t>(i)], 0);
            }
            std::qsort(table->data(), static_cast<size_t>(count), sizeof(_FilmSimDef), FilmSimDefSortFun);
        }
        benchmark::DoNotOptimize(films.data());
        for (auto* table : {&films, &papers}) {
            for (_FilmSimDef& r : *table) {
                std::free(r.pszStockLabel);
                std::free(r.pszProcessLabel);
                std::free(r.pszMenuLabel);
                std::free(r.pszSortKey);
            }
        }
    }
}
BENCHMARK(BM_CatalogueInitialisation);

void configure(SimManager& sim, int film, int paper)
{
    sim.m_Film.Load(&fsdFilms[film]);
    sim.m_bPrint = !sim.m_Film.Reference().m_bPositive;
    sim.m_Paper.Load(&fsdPapers[paper]);
    for (int i = 0; i < sim.m_Film.m_nChannels; ++i)
        sim.m_Film.m_Channel[i].m_fExposure = sim.m_Film.m_Channel[i].m_fLatitude = 0.0f;
    for (int i = 0; i < sim.m_Paper.m_nChannels; ++i)
        sim.m_Paper.m_Channel[i].m_fExposure = sim.m_Paper.m_Channel[i].m_fLatitude = 0.0f;
    sim.m_bIndicator = false;
    sim.m_nBlackLevel = 0;
    sim.m_fFinalExposure = 0.0f;
    sim.m_fInputRange = 2.40824f;
    sim.m_fInputGain = 256.0f;
    sim.Init();
}

// Film 0 on paper 0 (both monochrome), and the last film (colour reversal) on
// the last paper (colour).
void BM_SimManagerSetup(benchmark::State& state)
{
    InitFilmPaper();
    const int film = state.range(0) ? gnFilmCount - 1 : 0;
    const int paper = state.range(0) ? gnPaperCount - 1 : 0;
    for (auto _ : state) {
        SimManager sim;
        configure(sim, film, paper);
        benchmark::DoNotOptimize(sim.m_fOutScale);
    }
}
BENCHMARK(BM_SimManagerSetup)->Arg(0)->Arg(1);

void BM_Calculate(benchmark::State& state)
{
    InitFilmPaper();
    SimManager sim;
    configure(sim, 0, 0);
    float level = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim.Calculate(1, level));
        level = level < 65000.0f ? level + 97.0f : 0.0f;
    }
}
BENCHMARK(BM_Calculate);

}  // namespace

BENCHMARK_MAIN();
