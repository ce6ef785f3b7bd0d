#include "catalogue/Catalogue.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitFilmPaper();
    filmsim::fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    filmsim::fuzz::fuzzOne(data, size);
    return 0;
}
