// A stock as the channel curves the print chain evaluates: one channel for a
// monochrome stock, three (red, green, blue) for a colour stock.
#pragma once

#include <cstdint>

#include "curves/FilmSim.h"

class SimSet {
public:
    /// Imports channel 0, and for a colour stock channels 1 and 2, from `record`.
    void Load(_FilmSimDef* record);
    /// Synthesises the dense curve of every channel in use (densities as measured).
    void Init();
    /// The stock's per-channel filtration in log10 units: quantised log
    /// sensitivities shifted so that their quantised mean lands at 1.5.
    void GetFiltration(float* red, float* green, float* blue) const;

    /// Channel 1 of a three-channel set, channel 0 of a one-channel set.
    FilmSim& Reference() { return m_Channel[m_nChannels == 3 ? 1 : 0]; }
    const FilmSim& Reference() const { return m_Channel[m_nChannels == 3 ? 1 : 0]; }

    FilmSim m_Channel[3];
    int32_t m_nChannels = 1;
};
