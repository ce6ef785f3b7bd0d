// The stock list. One line per stock, in table order:
//   position, maker, name, process, red/green/blue sensitivity, flags,
//   point counts, shape, colour tints, measured points.
// Shape: {base, dmax, contrast, speed, toe, shoulder} (CurveModel.h). In the
// film table the contrast is the gamma of the straight line; in the paper
// table it is the ISO exposure range of the grade, from which the gamma is
// solved. A colour stock's shape is its green channel; the two tints give
// red and blue as {speed offset, contrast factor, base offset, dmax offset}.
// catalogue/STOCKS.md explains how the values were chosen.
#include "StockList.h"

namespace stockgen {

namespace {

// Measured curves, each number the 32-bit float nearest to the published
// decimal.

// Kodak Ektachrome 100D / 7285, colour reversal; x in stops.
const MeasuredPoint kEktachromeRed[] = {
    {-4.945f, 3.097f}, {-4.606f, 3.065f}, {-3.976f, 2.952f}, {-3.103f, 2.742f},
    {-2.715f, 2.581f}, {-2.376f, 2.387f}, {-1.939f, 2.065f}, {-1.503f, 1.774f},
    {-0.824f, 1.371f}, {-0.242f, 1.097f}, {0.436f, 0.823f}, {1.115f, 0.565f},
    {1.891f, 0.355f}, {2.764f, 0.161f},
};

const MeasuredPoint kEktachromeGreen[] = {
    {-4.994f, 3.419f}, {-4.461f, 3.355f}, {-3.83f, 3.21f}, {-3.297f, 3.016f},
    {-2.764f, 2.758f}, {-2.424f, 2.516f}, {-1.939f, 2.194f}, {-1.552f, 1.855f},
    {-1.164f, 1.565f}, {-0.339f, 1.145f}, {0.485f, 0.758f}, {1.212f, 0.516f},
    {2.133f, 0.274f}, {3.055f, 0.113f},
};

const MeasuredPoint kEktachromeBlue[] = {
    {-4.945f, 3.5f}, {-4.606f, 3.435f}, {-4.121f, 3.29f}, {-3.442f, 2.984f},
    {-2.861f, 2.597f}, {-2.376f, 2.226f}, {-1.745f, 1.774f}, {-1.018f, 1.339f},
    {-0.097f, 0.855f}, {1.406f, 0.387f}, {2.909f, 0.081f},
};

const MeasuredCurves kEktachrome100D = {{kEktachromeRed, kEktachromeGreen, kEktachromeBlue}, {14, 14, 11}};

// Kodak Tri-X Pan (TX), D-76 11min 68F.
const MeasuredPoint kTriXPoints[] = {
    {-3.33824f, 0.285246f}, {-3.1299f, 0.295082f}, {-2.95833f, 0.314754f}, {-2.81127f, 0.344262f},
    {-2.57843f, 0.452459f}, {-2.43137f, 0.540984f}, {-2.24755f, 0.688525f}, {-2.08824f, 0.82623f},
    {-1.92892f, 0.944262f}, {-1.65931f, 1.14098f}, {-1.47549f, 1.27869f}, {-1.26716f, 1.4459f},
    {-1.1201f, 1.51475f}, {-0.936275f, 1.63279f}, {-0.740196f, 1.75082f}, {-0.495098f, 1.84918f},
    {-0.262255f, 1.96721f}, {0.00735294f, 2.10492f},
};

const MeasuredCurves kTriXD76Eleven = {{kTriXPoints, nullptr, nullptr}, {18, 0, 0}};

// Fuji Crystal Archive SP, Colour Print.
const MeasuredPoint kCrystalRed[] = {
    {-2.631f, 0.112f}, {-2.156f, 0.12f}, {-1.96f, 0.163f}, {-1.756f, 0.275f},
    {-1.618f, 0.43f}, {-1.473f, 0.702f}, {-1.347f, 1.035f}, {-1.186f, 1.508f},
    {-1.037f, 1.888f}, {-0.857f, 2.167f}, {-0.598f, 2.349f}, {-0.315f, 2.457f},
    {0.639f, 2.609f},
};

const MeasuredPoint kCrystalGreen[] = {
    {-2.623f, 0.112f}, {-2.132f, 0.124f}, {-1.928f, 0.174f}, {-1.689f, 0.333f},
    {-1.599f, 0.465f}, {-1.446f, 0.764f}, {-1.328f, 1.105f}, {-1.171f, 1.535f},
    {-1.045f, 1.787f}, {-0.92f, 1.984f}, {-0.759f, 2.124f}, {-0.496f, 2.252f},
    {-0.166f, 2.353f}, {0.274f, 2.422f}, {0.611f, 2.453f},
};

const MeasuredPoint kCrystalBlue[] = {
    {-2.631f, 0.112f}, {-2.113f, 0.124f}, {-1.924f, 0.174f}, {-1.697f, 0.326f},
    {-1.555f, 0.539f}, {-1.398f, 0.888f}, {-1.304f, 1.171f}, {-1.198f, 1.477f},
    {-1.096f, 1.694f}, {-0.978f, 1.876f}, {-0.794f, 2.047f}, {-0.547f, 2.167f},
    {-0.327f, 2.24f}, {0.046f, 2.31f}, {0.627f, 2.36f},
};

const MeasuredCurves kCrystalArchive = {{kCrystalRed, kCrystalGreen, kCrystalBlue}, {13, 15, 15}};

// Agfa Brovira-Speed, 3 - Normal.
const MeasuredPoint kBroviraPoints[] = {
    {-0.226419f, 0.0952381f}, {-0.0731983f, 0.104762f}, {0.0798759f, 0.152381f}, {0.165827f, 0.219048f},
    {0.242127f, 0.304762f}, {0.308739f, 0.419048f}, {0.337147f, 0.504762f}, {0.431983f, 0.752381f},
    {0.488725f, 0.942857f}, {0.583488f, 1.20952f}, {0.64023f, 1.4f}, {0.754005f, 1.70476f},
    {0.858456f, 1.94286f}, {0.915344f, 2.09524f}, {1.01055f, 2.24762f}, {1.09657f, 2.29524f},
    {1.29765f, 2.31429f},
};

const MeasuredCurves kBroviraNormal = {{kBroviraPoints, nullptr, nullptr}, {17, 0, 0}};

}  // namespace

// clang-format off
const StockRow kFilms[kFilmCount] = {
    {0, "Fujifilm", "Velvia 100T", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {16, 17, 17}, {0.12, 3.9, 2.2, 0.55, 0.3, 6.0}, {{0.1, 1.08, 0.0, -0.05}, {-0.33, 1.05, 0.0, 0.05}}},
    {1, "Fuji", "Eterna-CP 3521", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {23, 14, 24}, {0.09, 4.7, 2.4, 3.1, 0.22, 6.0}, {{0.0, 1.0, 0.0, -0.05}, {0.0, 1.0, 0.0, 0.05}}},
    {2, "Kodak", "Ektachrome 100D / 7285", "colour reversal", 1.0f, 1.0f, 1.0f, kColourStops, {14, 14, 11}, {}, {}, &kEktachrome100D},
    {3, "Kodak", "Ektachrome 64T / 7280", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {26, 30, 27}, {0.12, 3.5, 1.65, 0.7, 0.13, 6.0}, {{0.15, 0.98, 0.0, -0.04}, {-0.38, 1.0, 0.0, 0.04}}},
    {4, "Kodak", "Kodachrome 40 / 7268", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {30, 28, 29}, {0.14, 3.7, 1.9, 0.8, 0.2, 7.0}, {{0.06, 1.0, 0.0, -0.03}, {-0.24, 0.98, 0.0, 0.05}}},
    {5, "Fuji", "Eterna-CP 3513", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {17, 15, 14}, {0.085, 4.3, 1.75, 3.4, 0.3, 6.0}, {{0.05, 1.0, 0.0, -0.05}, {-0.05, 1.0, 0.0, 0.05}}},
    {6, "Agfa", "Agfachrome RSX II", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {13, 16, 15}, {0.11, 3.45, 1.8, 0.6, 0.24, 6.0}, {{-0.05, 1.0, 0.0, -0.04}, {0.05, 1.0, 0.0, 0.04}}},
    {7, "Foma", "Fomapan 100", "Microphen 11min 68F", 0.64f, 0.56f, 0.38f, kMono, {15}, {0.228, 3.663, 0.821, -2.183, 0.15, 2.2}},
    {8, "Foma", "Fomapan 100", "Microphen  7min 68F", 0.64f, 0.56f, 0.38f, kMono, {12}, {0.22, 3.22, 0.64, -2.15, 0.15, 2.2}},
    {9, "Foma", "Fomapan 100", "Microphen  5min 68F", 0.64f, 0.56f, 0.38f, kMono, {10}, {0.214, 2.926, 0.532, -2.126, 0.15, 2.2}},
    {10, "Agfa", "Agfapan 25", "Refinal 6min", 2.45f, 2.3f, 2.45f, kMono, {17}, {0.12, 3.42, 0.68, -1.55, 0.12, 2.4}},
    {11, "Ilford", "FP4 Plus 125", "Ilfotec HC 8min 68F", 0.91f, 0.75f, 0.82f, kMono, {14}, {0.26, 3.41, 0.62, -2.2, 0.16, 2.0}},
    {12, "Kodak", "Kodalith", "Kodalith 2.75min 1:1", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.04, 4.14, 10.0, -0.55, 0.03, 12.0}},
    {13, "Kodak", "Tri-X Pan (TX)", "T-MAX 11min 75F", 5.49f, 5.37f, 12.5f, kMono, {17}, {0.308, 3.915, 0.923, -2.783, 0.18, 1.9}},
    {14, "Kodak", "Tri-X Pan (TX)", "T-MAX  9min 75F", 5.49f, 5.37f, 12.5f, kMono, {16}, {0.304, 3.701, 0.827, -2.768, 0.18, 1.9}},
    {15, "Kodak", "Tri-X Pan (TX)", "T-MAX  7min 75F", 5.49f, 5.37f, 12.5f, kMono, {15}, {0.3, 3.45, 0.72, -2.75, 0.18, 1.9}},
    {16, "Kodak", "Tri-X Pan (TX)", "T-MAX  5min 75F", 5.49f, 5.37f, 12.5f, kMono, {16}, {0.294, 3.142, 0.598, -2.726, 0.18, 1.9}},
    {17, "Agfa", "Agfapan APX 100", "Refinal  6min 68F", 3.8f, 5.0f, 6.0f, kMono, {16}, {0.18, 3.18, 0.62, -2.1, 0.14, 2.2}},
    {18, "Agfa", "Agfapan APX 400", "Refinal  5min 68F", 9.3f, 12.0f, 8.3f, kMono, {14}, {0.28, 3.13, 0.58, -2.65, 0.2, 2.0}},
    {19, "Adox", "KB 25", "D-76  4min 68F", 1.1f, 1.3f, 1.0f, kMono, {11}, {0.09, 3.007, 0.485, -1.46, 0.1, 2.6}},
    {20, "Adox", "KB 25", "D-76  7min 68F", 1.1f, 1.3f, 1.0f, kMono, {14}, {0.1, 3.55, 0.66, -1.5, 0.1, 2.6}},
    {21, "Adox", "KB 25", "D-76 10min 68F", 1.1f, 1.3f, 1.0f, kMono, {14}, {0.106, 3.946, 0.803, -1.526, 0.1, 2.6}},
    {22, "Adox", "KB 25", "D-76 12min 68F", 1.1f, 1.3f, 1.0f, kMono, {15}, {0.109, 4.165, 0.888, -1.539, 0.1, 2.6}},
    {23, "Adox", "KB 50", "D-76  4min 68F", 1.1f, 1.25f, 1.0f, kMono, {12}, {0.11, 2.9, 0.5, -1.76, 0.11, 2.5}},
    {24, "Adox", "KB 50", "D-76 12min 68F", 1.1f, 1.25f, 1.0f, kMono, {13}, {0.129, 4.009, 0.915, -1.839, 0.11, 2.5}},
    {25, "Adox", "KB 50", "D-76 10min 68F", 1.1f, 1.25f, 1.0f, kMono, {13}, {0.126, 3.799, 0.827, -1.826, 0.11, 2.5}},
    {26, "Adox", "KB 50", "D-76  7min 68F", 1.1f, 1.25f, 1.0f, kMono, {12}, {0.12, 3.42, 0.68, -1.8, 0.11, 2.5}},
    {27, "Adox", "KB 100", "D-76  4min 68F", 1.1f, 0.9f, 1.0f, kMono, {8}, {0.13, 2.793, 0.515, -2.06, 0.12, 2.4}},
    {28, "Adox", "KB 100", "D-76 12min 68F", 1.1f, 0.9f, 1.0f, kMono, {10}, {0.149, 3.852, 0.942, -2.139, 0.12, 2.4}},
    {29, "Adox", "KB 100", "D-76 10min 68F", 1.1f, 0.9f, 1.0f, kMono, {10}, {0.146, 3.652, 0.852, -2.126, 0.12, 2.4}},
    {30, "Adox", "KB 100", "D-76  7min 68F", 1.1f, 0.9f, 1.0f, kMono, {9}, {0.14, 3.29, 0.7, -2.1, 0.12, 2.4}},
    {31, "FujiFilm", "Neopan 100", "Microfine 10min 68F", 3.16f, 2.88f, 2.97f, kMono, {12}, {0.2, 3.2, 0.62, -2.0, 0.15, 2.2}},
    {32, "FujiFilm", "Neopan 100", "Microfine  5min 68F", 3.16f, 2.88f, 2.97f, kMono, {10}, {0.188, 2.625, 0.423, -1.95, 0.15, 2.2}},
    {33, "FujiFilm", "Neopan 100", "Microfine 15min 68F", 3.16f, 2.88f, 2.97f, kMono, {12}, {0.207, 3.595, 0.775, -2.029, 0.15, 2.2}},
    {34, "FujiFilm", "Neopan 100", "Microfine 20min 68F", 3.16f, 2.88f, 2.97f, kMono, {11}, {0.212, 3.905, 0.908, -2.05, 0.15, 2.2}},
    {35, "FujiFilm", "Neopan 400", "SPD 9min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}, {0.308, 3.648, 0.793, -2.752, 0.2, 2.0}},
    {36, "FujiFilm", "Neopan 400", "SPD 5.75min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}, {0.3, 3.22, 0.62, -2.72, 0.2, 2.0}},
    {37, "FujiFilm", "Neopan 400", "SPD 4.25min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}, {0.295, 2.962, 0.525, -2.698, 0.2, 2.0}},
    {38, "FujiFilm", "Neopan 400", "D-76 12min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}, {0.305, 3.516, 0.738, -2.723, 0.2, 2.0}},
    {39, "FujiFilm", "Neopan 400", "D-76  8.75min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}, {0.3, 3.22, 0.62, -2.7, 0.2, 2.0}},
    {40, "FujiFilm", "Neopan 400", "D-76  7.5min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}, {0.297, 3.085, 0.57, -2.689, 0.2, 2.0}},
    {41, "FujiFilm", "Neopan 400", "T-MAX 10min 68F", 2.8f, 2.8f, 3.8f, kMono, {14}, {0.305, 3.488, 0.761, -2.741, 0.2, 2.0}},
    {42, "FujiFilm", "Neopan 400", "T-MAX  7.5min 68F", 2.8f, 2.8f, 3.8f, kMono, {13}, {0.3, 3.22, 0.65, -2.72, 0.2, 2.0}},
    {43, "FujiFilm", "Neopan 400", "T-MAX  6min 68F", 2.8f, 2.8f, 3.8f, kMono, {13}, {0.296, 3.027, 0.575, -2.704, 0.2, 2.0}},
    {44, "FujiFilm", "Neopan 1600", "SPD 2.75min 68F", 3.3f, 2.8f, 5.3f, kMono, {12}, {0.392, 2.63, 0.472, -2.849, 0.2, 1.8}},
    {45, "FujiFilm", "Neopan 1600", "SPD 6.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}, {0.407, 3.269, 0.742, -2.908, 0.2, 1.8}},
    {46, "FujiFilm", "Neopan 1600", "SPD 4.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}, {0.4, 2.95, 0.6, -2.88, 0.2, 1.8}},
    {47, "FujiFilm", "Neopan 1600", "D-76 4min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.395, 2.746, 0.499, -2.9, 0.2, 1.8}},
    {48, "FujiFilm", "Neopan 1600", "D-76 7.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.406, 3.244, 0.706, -2.946, 0.2, 1.8}},
    {49, "FujiFilm", "Neopan 1600", "D-76 5.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.4, 2.95, 0.58, -2.92, 0.2, 1.8}},
    {50, "FujiFilm", "Neopan 1600", "Fujidol E 4.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.398, 2.869, 0.566, -2.942, 0.2, 1.8}},
    {51, "FujiFilm", "Neopan 1600", "Fujidol E 6.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {12}, {0.405, 3.163, 0.693, -2.969, 0.2, 1.8}},
    {52, "FujiFilm", "Neopan 1600", "Fujidol E 5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.4, 2.95, 0.6, -2.95, 0.2, 1.8}},
    {53, "FujiFilm", "Neopan 1600", "Microfine 5.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}, {0.377, 2.726, 0.511, -2.868, 0.2, 1.8}},
    {54, "FujiFilm", "Neopan 1600", "Microfine 8min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}, {0.384, 3.012, 0.628, -2.895, 0.2, 1.8}},
    {55, "FujiFilm", "Neopan 1600", "Microfine 6.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {10}, {0.38, 2.85, 0.56, -2.88, 0.2, 1.8}},
    {56, "Ilford", "PANF Plus 50", "Ilfotec HC 4min 68F", 7.2f, 6.76f, 5.4f, kMono, {12}, {0.14, 3.29, 0.6, -1.8, 0.12, 2.3}},
    {57, "Ilford", "Delta 3200", "Ilfotec DD-X  7min 68F", 8.9f, 7.2f, 7.4f, kMono, {13}, {0.456, 2.96, 0.505, -2.842, 0.2, 1.7}},
    {58, "Ilford", "Delta 3200", "Ilfotec DD-X 16min 68F", 8.9f, 7.2f, 7.4f, kMono, {15}, {0.47, 3.679, 0.796, -2.902, 0.2, 1.7}},
    {59, "Ilford", "Delta 3200", "Ilfotec DD-X 12min 68F", 8.9f, 7.2f, 7.4f, kMono, {14}, {0.465, 3.408, 0.679, -2.881, 0.2, 1.7}},
    {60, "Ilford", "Delta 3200", "Ilfotec DD-X  9min 68F", 8.9f, 7.2f, 7.4f, kMono, {13}, {0.46, 3.16, 0.58, -2.86, 0.2, 1.7}},
    {61, "Kodak", "Tech Pan 25", "HC-110 8min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {14}, {0.065, 3.662, 1.816, -1.721, 0.08, 2.8}},
    {62, "Kodak", "Tech Pan 25", "HC-110 6min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {15}, {0.06, 3.36, 1.55, -1.7, 0.08, 2.8}},
    {63, "Kodak", "Tech Pan 25", "HC-110 4min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {11}, {0.053, 2.975, 1.24, -1.671, 0.08, 2.8}},
    {64, "Kodak", "Tech Pan 25", "Dektol 3min 68F", 5.09f, 3.63f, 4.89f, kMono, {16}, {0.08, 4.08, 2.5, -1.75, 0.07, 3.0}},
    {65, "Kodak", "Tech Pan 25", "Technidol  5min 68F", 5.09f, 3.63f, 4.89f, kMono, {12}, {0.044, 2.621, 0.515, -1.526, 0.1, 1.6}},
    {66, "Kodak", "Tech Pan 25", "Technidol  7min 68F", 5.09f, 3.63f, 4.89f, kMono, {11}, {0.05, 2.9, 0.62, -1.55, 0.1, 1.6}},
    {67, "Kodak", "Tech Pan 25", "Technidol 11min 68F", 5.09f, 3.63f, 4.89f, kMono, {12}, {0.058, 3.322, 0.795, -1.583, 0.1, 1.6}},
    {68, "Kodak", "HS Infrared", "Unfiltered, D-76", 1.17f, 0.54f, 6.6f, kMono, {14}, {0.32, 3.47, 0.8, -2.5, 0.16, 2.0}},
    {69, "Kodak", "HS Infrared", "Filtered, D-76", 117.0f, 1.0f, 1.0f, kMono, {15}, {0.32, 3.47, 0.8, -2.2, 0.16, 2.0}},
    {70, "Kodak", "HS Infrared", "Filtered, HC-110 DilB", 117.0f, 1.0f, 1.0f, kMono, {15}, {0.34, 3.64, 0.9, -2.25, 0.16, 2.0}},
    {71, "Kodak", "HS Infrared", "Filtered, D-19", 117.0f, 1.0f, 1.0f, kMono, {18}, {0.4, 3.9, 1.35, -2.3, 0.16, 2.2}},
    {72, "Kodak", "Imagelink HQ", "Prostar Plus 10fpm 100F", 2.08f, 3.8f, 2.51f, kMono, {20}, {0.05, 3.05, 2.6, -1.0, 0.06, 3.0}},
    {73, "Kodak", "Verichrome Pan", "D-76 15min", 1.0f, 1.5f, 2.0f, kMono, {13}, {0.209, 4.405, 0.874, -2.287, 0.15, 1.6}},
    {74, "Kodak", "Verichrome Pan", "D-76  9min", 1.0f, 1.5f, 2.0f, kMono, {13}, {0.2, 3.8, 0.66, -2.25, 0.15, 1.6}},
    {75, "Kodak", "Verichrome Pan", "D-76  7min", 1.0f, 1.5f, 2.0f, kMono, {13}, {0.196, 3.534, 0.575, -2.232, 0.15, 1.6}},
    {76, "Kodak", "Verichrome Pan", "HC-110 12min DilB", 1.0f, 1.5f, 2.0f, kMono, {16}, {0.207, 4.273, 0.9, -2.279, 0.15, 1.6}},
    {77, "Kodak", "Verichrome Pan", "HC-110  8min DilB", 1.0f, 1.5f, 2.0f, kMono, {16}, {0.2, 3.8, 0.72, -2.25, 0.15, 1.6}},
    {78, "Kodak", "Verichrome Pan", "HC-110  5min DilB", 1.0f, 1.5f, 2.0f, kMono, {15}, {0.192, 3.318, 0.556, -2.216, 0.15, 1.6}},
    {79, "Kodak", "Tri-X Pan (TX)", "D-76 11min 68F", 5.49f, 5.37f, 12.5f, kMono, {18}, {}, {}, &kTriXD76Eleven},
    {80, "Kodak", "Tri-X Pan (TX)", "D-76  9min 68F", 5.49f, 5.37f, 12.5f, kMono, {18}, {0.275, 3.275, 0.75, -2.63, 0.17, 1.85}},
    {81, "Kodak", "Tri-X Pan (TX)", "D-76  7min 68F", 5.49f, 5.37f, 12.5f, kMono, {17}, {0.271, 3.053, 0.653, -2.612, 0.17, 1.85}},
    {82, "Kodak", "Kodalith", "D-11 2min", 1.0f, 1.0f, 1.0f, kMono, {14}, {0.046, 3.413, 6.015, -0.584, 0.04, 8.0}},
    {83, "Kodak", "Kodalith", "D-11 2.5min", 1.0f, 1.0f, 1.0f, kMono, {14}, {0.05, 3.65, 6.8, -0.6, 0.04, 8.0}},
    {84, "Kodak", "Kodalith", "D-11 3min", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.053, 3.856, 7.517, -0.613, 0.04, 8.0}},
};

const StockRow kPapers[kPaperCount] = {
    {0, "Fuji", "Crystal Archive SP", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {13, 15, 15}, {}, {}, &kCrystalArchive},
    {1, "Kodak", "Pro Image II", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 15, 14}, {0.1, 2.48, 1.42, -1.95, 0.2, 2.0}, {{0.02, 1.0, 0.0, 0.12}, {-0.02, 0.97, 0.0, -0.1}}},
    {2, "Kodak", "Ultra Endura", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 13, 14}, {0.09, 2.56, 1.3, -1.98, 0.19, 2.1}, {{0.02, 1.0, 0.0, 0.12}, {-0.02, 0.97, 0.0, -0.12}}},
    {3, "Kodak", "Portra Endura", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 15, 15}, {0.1, 2.4, 1.5, -1.97, 0.2, 1.9}, {{0.02, 1.0, 0.0, 0.1}, {-0.02, 0.97, 0.0, -0.1}}},
    {4, "Kodak", "Supra Endura VC", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 13, 16}, {0.1, 2.46, 1.4, -1.95, 0.2, 2.0}, {{0.02, 1.0, 0.0, 0.12}, {-0.02, 0.97, 0.0, -0.1}}},
    {5, "Agfa", "MultiContrast Premium", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.2, 1.27, 0.1, 0.09, 7.0}},
    {6, "Agfa", "MultiContrast Premium", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {9}, {0.07, 2.2, 1.55, 0.1, 0.09, 7.0}},
    {7, "Agfa", "MultiContrast Premium", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {17}, {0.07, 2.2, 1.05, 0.1, 0.09, 7.0}},
    {8, "Agfa", "MultiContrast Premium", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {13}, {0.07, 2.2, 0.87, 0.1, 0.09, 7.0}},
    {9, "Agfa", "MultiContrast Premium", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.07, 2.2, 0.72, 0.35, 0.09, 7.0}},
    {10, "Agfa", "MultiContrast Premium", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {13}, {0.07, 2.2, 0.57, 0.35, 0.09, 7.0}},
    {11, "Forte", "Fortezo", "Soft", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.09, 2.05, 1.3, 0.0, 0.09, 6.0}},
    {12, "Forte", "Fortezo", "Normal", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.09, 2.05, 1.07, 0.05, 0.09, 6.0}},
    {13, "Forte", "Fortezo", "Hard", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.09, 2.05, 0.88, 0.1, 0.09, 6.0}},
    {14, "Kodak", "Portra", "RA-4", 0.08f, 3.66f, 5.07f, kMono, {17}, {0.1, 2.36, 1.35, -1.8, 0.17, 2.2}},
    {15, "Agfa", "Brovira-Speed", "0 - Extra Soft", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.093, 2.34, 1.494, -0.06, 0.084, 8.6}},
    {16, "Agfa", "Brovira-Speed", "1 - Soft", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.093, 2.34, 1.225, 0.0, 0.084, 8.6}},
    {17, "Agfa", "Brovira-Speed", "2 - Special", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.093, 2.34, 1.008, 0.06, 0.084, 8.6}},
    {18, "Agfa", "Brovira-Speed", "3 - Normal", 1.0f, 1.0f, 1.0f, kMono, {17}, {}, {}, &kBroviraNormal},
    {19, "Agfa", "Brovira-Speed", "4 - Hard", 1.0f, 1.0f, 1.0f, kMono, {17}, {0.093, 2.34, 0.702, 0.18, 0.084, 8.6}},
    {20, "Agfa", "Brovira-Speed", "5 - Extra Hard", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.093, 2.34, 0.591, 0.24, 0.084, 8.6}},
    {21, "Agfa", "Record-Rapid", "1 - Soft", 1.0f, 1.0f, 1.0f, kMono, {17}, {0.1, 2.25, 1.27, 0.07, 0.09, 6.0}},
    {22, "Agfa", "Record-Rapid", "2 - Special", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.1, 2.25, 1.05, 0.12, 0.09, 6.0}},
    {23, "Agfa", "Record-Rapid", "3 - Normal", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.1, 2.25, 0.87, 0.17, 0.09, 6.0}},
    {24, "Agfa", "Record-Rapid", "4 - Hard", 1.0f, 1.0f, 1.0f, kMono, {21}, {0.1, 2.25, 0.72, 0.22, 0.09, 6.0}},
    {25, "Kodak", "Polymax II RC", "Filter 0 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {16}, {0.06, 2.15, 1.55, 0.0, 0.09, 7.0}},
    {26, "Kodak", "Polymax II RC", "Filter 1 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {13}, {0.06, 2.15, 1.27, 0.0, 0.09, 7.0}},
    {27, "Kodak", "Polymax II RC", "Filter 2 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {15}, {0.06, 2.15, 1.05, 0.0, 0.09, 7.0}},
    {28, "Kodak", "Polymax II RC", "Filter 3 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {12}, {0.06, 2.15, 0.87, 0.0, 0.09, 7.0}},
    {29, "Kodak", "Polymax II RC", "Filter 4 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {15}, {0.06, 2.15, 0.72, 0.25, 0.09, 7.0}},
    {30, "Kodak", "Polymax II RC", "Filter 5 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {10}, {0.06, 2.15, 0.57, 0.25, 0.09, 7.0}},
    {31, "Kodak", "AZO", "Grade 2", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.05, 2.05, 1.05, 2.3, 0.08, 6.0}},
    {32, "Kodak", "AZO", "Grade 3", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.05, 2.05, 0.87, 2.35, 0.08, 6.0}},
    {33, "Foma", "Fomaspeed Variant III", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.08, 2.1, 1.55, 0.05, 0.09, 7.0}},
    {34, "Foma", "Fomaspeed Variant III", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.08, 2.1, 1.27, 0.05, 0.09, 7.0}},
    {35, "Foma", "Fomaspeed Variant III", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.08, 2.1, 1.05, 0.05, 0.09, 7.0}},
    {36, "Foma", "Fomaspeed Variant III", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {17}, {0.08, 2.1, 0.87, 0.05, 0.09, 7.0}},
    {37, "Foma", "Fomaspeed Variant III", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {17}, {0.08, 2.1, 0.72, 0.3, 0.09, 7.0}},
    {38, "Foma", "Fomaspeed Variant III", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.08, 2.1, 0.57, 0.3, 0.09, 7.0}},
    {39, "Foma", "Fomaspeed", "1 - Soft Grade", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.08, 2.1, 1.27, 0.03, 0.09, 7.0}},
    {40, "Foma", "Fomaspeed", "2 - Special Grade", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.08, 2.1, 1.05, 0.08, 0.09, 7.0}},
    {41, "Foma", "Fomaspeed", "3 - Normal Grade", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.08, 2.1, 0.87, 0.13, 0.09, 7.0}},
    {42, "Foma", "Fomaspeed", "4 - Hard Grade", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.08, 2.1, 0.72, 0.18, 0.09, 7.0}},
    {43, "Ilford", "Multigrade IV FB", "Filter 00", 1.0f, 1.0f, 1.0f, kMono, {23}, {0.07, 2.4, 1.8, 0.1, 0.09, 7.0}},
    {44, "Ilford", "Multigrade IV FB", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {22}, {0.07, 2.4, 1.55, 0.1, 0.09, 7.0}},
    {45, "Ilford", "Multigrade IV FB", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {22}, {0.07, 2.4, 1.27, 0.1, 0.09, 7.0}},
    {46, "Ilford", "Multigrade IV FB", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {20}, {0.07, 2.4, 1.05, 0.1, 0.09, 7.0}},
    {47, "Ilford", "Multigrade IV FB", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {19}, {0.07, 2.4, 0.87, 0.1, 0.09, 7.0}},
    {48, "Ilford", "Multigrade IV FB", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {20}, {0.07, 2.4, 0.72, 0.35, 0.09, 7.0}},
    {49, "Ilford", "Multigrade IV FB", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {22}, {0.07, 2.4, 0.57, 0.35, 0.09, 7.0}},
    {50, "Kentmere", "Art Classic", "Base", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.1, 2.05, 1.05, 0.15, 0.1, 6.0}},
    {51, "Kentmere", "Art De Luxe", "Grade 2", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.09, 2.0, 1.05, 0.1, 0.09, 6.0}},
    {52, "Kentmere", "Art De Luxe", "Grade 3", 1.0f, 1.0f, 1.0f, kMono, {18}, {0.09, 2.0, 0.87, 0.15, 0.09, 6.0}},
    {53, "Kentmere", "VC Select", "Filter 00", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.15, 1.8, 0.05, 0.09, 7.0}},
    {54, "Kentmere", "VC Select", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.15, 1.55, 0.05, 0.09, 7.0}},
    {55, "Kentmere", "VC Select", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.15, 1.27, 0.05, 0.09, 7.0}},
    {56, "Kentmere", "VC Select", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {15}, {0.07, 2.15, 1.05, 0.05, 0.09, 7.0}},
    {57, "Kentmere", "VC Select", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {14}, {0.07, 2.15, 0.87, 0.05, 0.09, 7.0}},
    {58, "Kentmere", "VC Select", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.15, 0.72, 0.3, 0.09, 7.0}},
    {59, "Kentmere", "VC Select", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {16}, {0.07, 2.15, 0.57, 0.3, 0.09, 7.0}},
};
// clang-format on

}  // namespace stockgen
