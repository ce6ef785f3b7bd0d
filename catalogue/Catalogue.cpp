#include "catalogue/Catalogue.h"

#include <cstring>
#include <mutex>

#include "curves/FilmSim.h"

int32_t gnFilmCount = 0;
int32_t gnPaperCount = 0;
int32_t g_bInitSimulators = 0;

namespace {

int32_t countRecords(const _FilmSimDef* table)
{
    int32_t n = 0;
    while (table[n].pszMaker != nullptr)
        ++n;
    return n;
}

void importAll(FilmSim& scratch, _FilmSimDef* table, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        table[i].pszStockLabel = nullptr;
        scratch.ImportFSD(&table[i], 0);
    }
}

// In-place insertion sort of whole records with the catalogue comparator. It
// is stable, so records whose kind and sort key are equal keep their table
// order, the same on every platform.
void sortRecords(_FilmSimDef* table, int32_t count)
{
    for (int32_t i = 1; i < count; ++i) {
        _FilmSimDef moving;
        std::memcpy(&moving, &table[i], sizeof moving);
        int32_t j = i;
        while (j > 0 && FilmSimDefSortFun(&table[j - 1], &moving) > 0) {
            std::memcpy(&table[j], &table[j - 1], sizeof moving);
            --j;
        }
        std::memcpy(&table[j], &moving, sizeof moving);
    }
}

std::once_flag gCatalogueOnce;

void makeCatalogue()
{
    FilmSim scratch;
    g_bInitSimulators = 1;
    gnFilmCount = countRecords(fsdFilms);
    gnPaperCount = countRecords(fsdPapers);
    importAll(scratch, fsdFilms, gnFilmCount);
    sortRecords(fsdFilms, gnFilmCount);
    importAll(scratch, fsdPapers, gnPaperCount);
    sortRecords(fsdPapers, gnPaperCount);
}

}  // namespace

void InitFilmPaper()
{
    std::call_once(gCatalogueOnce, makeCatalogue);
}

int FilmSimDefSortFun(const void* a, const void* b)
{
    const auto* ra = static_cast<const _FilmSimDef*>(a);
    const auto* rb = static_cast<const _FilmSimDef*>(b);
    const int ma = static_cast<int>(ra->nFlags & kFlagMono);
    const int mb = static_cast<int>(rb->nFlags & kFlagMono);
    if (ma != mb)
        return (1 - ma) - (1 - mb);
    return std::strcmp(ra->pszSortKey, rb->pszSortKey);
}

bool isMeasuredStock(int32_t stockID)
{
    constexpr int32_t kMeasured[] = {164233, -395958, -15728, 904919};
    for (const int32_t id : kMeasured) {
        if (id == stockID)
            return true;
    }
    return false;
}

int findSim(int id, _FilmSimDef* table, int count)
{
    for (int i = 0; i < count; ++i) {
        if (table[i].nStockID == id)
            return i;
    }
    return 0;
}
