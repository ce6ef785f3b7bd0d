#include "simulation/SimSet.h"

#include <cmath>

void SimSet::Load(_FilmSimDef* record)
{
    m_Channel[0].ImportFSD(record, 0);
    if (!m_Channel[0].m_bMono) {
        m_Channel[1].ImportFSD(record, 1);
        m_Channel[2].ImportFSD(record, 2);
        m_nChannels = 3;
    } else {
        m_nChannels = 1;
    }
}

void SimSet::Init()
{
    if (m_nChannels == 3) {
        m_Channel[1].Make(false);
        m_Channel[0].Make(false);
        m_Channel[2].Make(false);
    } else {
        m_Channel[0].Make(false);
    }
}

namespace {

// Log sensitivity quantised down to hundredths. A sensitivity that is not
// above 0 has no logarithm; it counts as the smallest one a stock could
// plausibly carry (1/1000), so the filtration stays finite.
double quantisedLog(float sensitivity)
{
    const double w = sensitivity > 0.0f ? static_cast<double>(sensitivity) : 0.001;
    return std::floor(std::log10(w) * 100.0) / 100.0;
}

}  // namespace

void SimSet::GetFiltration(float* red, float* green, float* blue) const
{
    const FilmSim& ref = Reference();
    const double qr = quantisedLog(ref.m_fRedSens);
    const double qg = quantisedLog(ref.m_fGreenSens);
    const double qb = quantisedLog(ref.m_fBlueSens);
    const double m = std::floor(((qr + qg) + qb) / 3.0 * 100.0);
    const double k = m / -100.0 + 1.5;
    *red = static_cast<float>(qr + k);
    *green = static_cast<float>(qg + k);
    *blue = static_cast<float>(qb + k);
}
