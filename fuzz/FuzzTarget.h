// What a fuzz target defines. FuzzMain.cpp holds libFuzzer's entry points for
// every target: it makes the catalogue once, calls the target's setUp, and
// hands each input to the target's fuzzOne.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filmsim::fuzz {

/// The target's own set-up, once before the first input; the catalogue is made.
void setUp();

/// Runs one input; a fault found stops the run through fail() or a sanitizer.
void fuzzOne(const uint8_t* data, size_t size);

}  // namespace filmsim::fuzz
