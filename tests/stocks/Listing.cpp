#include "Listing.h"

namespace listing {

const ListedStock kFilms[85] = {
    {"Fujifilm", "Velvia 100T", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {16, 17, 17}},
    {"Fuji", "Eterna-CP 3521", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {23, 14, 24}},
    {"Kodak", "Ektachrome 100D / 7285", "colour reversal", 1.0f, 1.0f, 1.0f, kColourStops, {14, 14, 11}},
    {"Kodak", "Ektachrome 64T / 7280", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {26, 30, 27}},
    {"Kodak", "Kodachrome 40 / 7268", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {30, 28, 29}},
    {"Fuji", "Eterna-CP 3513", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {17, 15, 14}},
    {"Agfa", "Agfachrome RSX II", "colour reversal", 1.0f, 1.0f, 1.0f, kColour, {13, 16, 15}},
    {"Foma", "Fomapan 100", "Microphen 11min 68F", 0.64f, 0.56f, 0.38f, kMono, {15}},
    {"Foma", "Fomapan 100", "Microphen  7min 68F", 0.64f, 0.56f, 0.38f, kMono, {12}},
    {"Foma", "Fomapan 100", "Microphen  5min 68F", 0.64f, 0.56f, 0.38f, kMono, {10}},
    {"Agfa", "Agfapan 25", "Refinal 6min", 2.45f, 2.3f, 2.45f, kMono, {17}},
    {"Ilford", "FP4 Plus 125", "Ilfotec HC 8min 68F", 0.91f, 0.75f, 0.82f, kMono, {14}},
    {"Kodak", "Kodalith", "Kodalith 2.75min 1:1", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Kodak", "Tri-X Pan (TX)", "T-MAX 11min 75F", 5.49f, 5.37f, 12.5f, kMono, {17}},
    {"Kodak", "Tri-X Pan (TX)", "T-MAX  9min 75F", 5.49f, 5.37f, 12.5f, kMono, {16}},
    {"Kodak", "Tri-X Pan (TX)", "T-MAX  7min 75F", 5.49f, 5.37f, 12.5f, kMono, {15}},
    {"Kodak", "Tri-X Pan (TX)", "T-MAX  5min 75F", 5.49f, 5.37f, 12.5f, kMono, {16}},
    {"Agfa", "Agfapan APX 100", "Refinal  6min 68F", 3.8f, 5.0f, 6.0f, kMono, {16}},
    {"Agfa", "Agfapan APX 400", "Refinal  5min 68F", 9.3f, 12.0f, 8.3f, kMono, {14}},
    {"Adox", "KB 25", "D-76  4min 68F", 1.1f, 1.3f, 1.0f, kMono, {11}},
    {"Adox", "KB 25", "D-76  7min 68F", 1.1f, 1.3f, 1.0f, kMono, {14}},
    {"Adox", "KB 25", "D-76 10min 68F", 1.1f, 1.3f, 1.0f, kMono, {14}},
    {"Adox", "KB 25", "D-76 12min 68F", 1.1f, 1.3f, 1.0f, kMono, {15}},
    {"Adox", "KB 50", "D-76  4min 68F", 1.1f, 1.25f, 1.0f, kMono, {12}},
    {"Adox", "KB 50", "D-76 12min 68F", 1.1f, 1.25f, 1.0f, kMono, {13}},
    {"Adox", "KB 50", "D-76 10min 68F", 1.1f, 1.25f, 1.0f, kMono, {13}},
    {"Adox", "KB 50", "D-76  7min 68F", 1.1f, 1.25f, 1.0f, kMono, {12}},
    {"Adox", "KB 100", "D-76  4min 68F", 1.1f, 0.9f, 1.0f, kMono, {8}},
    {"Adox", "KB 100", "D-76 12min 68F", 1.1f, 0.9f, 1.0f, kMono, {10}},
    {"Adox", "KB 100", "D-76 10min 68F", 1.1f, 0.9f, 1.0f, kMono, {10}},
    {"Adox", "KB 100", "D-76  7min 68F", 1.1f, 0.9f, 1.0f, kMono, {9}},
    {"FujiFilm", "Neopan 100", "Microfine 10min 68F", 3.16f, 2.88f, 2.97f, kMono, {12}},
    {"FujiFilm", "Neopan 100", "Microfine  5min 68F", 3.16f, 2.88f, 2.97f, kMono, {10}},
    {"FujiFilm", "Neopan 100", "Microfine 15min 68F", 3.16f, 2.88f, 2.97f, kMono, {12}},
    {"FujiFilm", "Neopan 100", "Microfine 20min 68F", 3.16f, 2.88f, 2.97f, kMono, {11}},
    {"FujiFilm", "Neopan 400", "SPD 9min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}},
    {"FujiFilm", "Neopan 400", "SPD 5.75min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}},
    {"FujiFilm", "Neopan 400", "SPD 4.25min 68F", 2.8f, 2.8f, 3.8f, kMono, {18}},
    {"FujiFilm", "Neopan 400", "D-76 12min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}},
    {"FujiFilm", "Neopan 400", "D-76  8.75min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}},
    {"FujiFilm", "Neopan 400", "D-76  7.5min 68F", 2.8f, 2.8f, 3.8f, kMono, {16}},
    {"FujiFilm", "Neopan 400", "T-MAX 10min 68F", 2.8f, 2.8f, 3.8f, kMono, {14}},
    {"FujiFilm", "Neopan 400", "T-MAX  7.5min 68F", 2.8f, 2.8f, 3.8f, kMono, {13}},
    {"FujiFilm", "Neopan 400", "T-MAX  6min 68F", 2.8f, 2.8f, 3.8f, kMono, {13}},
    {"FujiFilm", "Neopan 1600", "SPD 2.75min 68F", 3.3f, 2.8f, 5.3f, kMono, {12}},
    {"FujiFilm", "Neopan 1600", "SPD 6.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}},
    {"FujiFilm", "Neopan 1600", "SPD 4.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}},
    {"FujiFilm", "Neopan 1600", "D-76 4min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "D-76 7.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "D-76 5.25min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "Fujidol E 4.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "Fujidol E 6.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {12}},
    {"FujiFilm", "Neopan 1600", "Fujidol E 5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "Microfine 5.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {11}},
    {"FujiFilm", "Neopan 1600", "Microfine 8min 68F", 3.3f, 2.8f, 5.3f, kMono, {13}},
    {"FujiFilm", "Neopan 1600", "Microfine 6.5min 68F", 3.3f, 2.8f, 5.3f, kMono, {10}},
    {"Ilford", "PANF Plus 50", "Ilfotec HC 4min 68F", 7.2f, 6.76f, 5.4f, kMono, {12}},
    {"Ilford", "Delta 3200", "Ilfotec DD-X  7min 68F", 8.9f, 7.2f, 7.4f, kMono, {13}},
    {"Ilford", "Delta 3200", "Ilfotec DD-X 16min 68F", 8.9f, 7.2f, 7.4f, kMono, {15}},
    {"Ilford", "Delta 3200", "Ilfotec DD-X 12min 68F", 8.9f, 7.2f, 7.4f, kMono, {14}},
    {"Ilford", "Delta 3200", "Ilfotec DD-X  9min 68F", 8.9f, 7.2f, 7.4f, kMono, {13}},
    {"Kodak", "Tech Pan 25", "HC-110 8min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {14}},
    {"Kodak", "Tech Pan 25", "HC-110 6min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {15}},
    {"Kodak", "Tech Pan 25", "HC-110 4min 68F DilD", 5.09f, 3.63f, 4.89f, kMono, {11}},
    {"Kodak", "Tech Pan 25", "Dektol 3min 68F", 5.09f, 3.63f, 4.89f, kMono, {16}},
    {"Kodak", "Tech Pan 25", "Technidol  5min 68F", 5.09f, 3.63f, 4.89f, kMono, {12}},
    {"Kodak", "Tech Pan 25", "Technidol  7min 68F", 5.09f, 3.63f, 4.89f, kMono, {11}},
    {"Kodak", "Tech Pan 25", "Technidol 11min 68F", 5.09f, 3.63f, 4.89f, kMono, {12}},
    {"Kodak", "HS Infrared", "Unfiltered, D-76", 1.17f, 0.54f, 6.6f, kMono, {14}},
    {"Kodak", "HS Infrared", "Filtered, D-76", 117.0f, 1.0f, 1.0f, kMono, {15}},
    {"Kodak", "HS Infrared", "Filtered, HC-110 DilB", 117.0f, 1.0f, 1.0f, kMono, {15}},
    {"Kodak", "HS Infrared", "Filtered, D-19", 117.0f, 1.0f, 1.0f, kMono, {18}},
    {"Kodak", "Imagelink HQ", "Prostar Plus 10fpm 100F", 2.08f, 3.8f, 2.51f, kMono, {20}},
    {"Kodak", "Verichrome Pan", "D-76 15min", 1.0f, 1.5f, 2.0f, kMono, {13}},
    {"Kodak", "Verichrome Pan", "D-76  9min", 1.0f, 1.5f, 2.0f, kMono, {13}},
    {"Kodak", "Verichrome Pan", "D-76  7min", 1.0f, 1.5f, 2.0f, kMono, {13}},
    {"Kodak", "Verichrome Pan", "HC-110 12min DilB", 1.0f, 1.5f, 2.0f, kMono, {16}},
    {"Kodak", "Verichrome Pan", "HC-110  8min DilB", 1.0f, 1.5f, 2.0f, kMono, {16}},
    {"Kodak", "Verichrome Pan", "HC-110  5min DilB", 1.0f, 1.5f, 2.0f, kMono, {15}},
    {"Kodak", "Tri-X Pan (TX)", "D-76 11min 68F", 5.49f, 5.37f, 12.5f, kMono, {18}},
    {"Kodak", "Tri-X Pan (TX)", "D-76  9min 68F", 5.49f, 5.37f, 12.5f, kMono, {18}},
    {"Kodak", "Tri-X Pan (TX)", "D-76  7min 68F", 5.49f, 5.37f, 12.5f, kMono, {17}},
    {"Kodak", "Kodalith", "D-11 2min", 1.0f, 1.0f, 1.0f, kMono, {14}},
    {"Kodak", "Kodalith", "D-11 2.5min", 1.0f, 1.0f, 1.0f, kMono, {14}},
    {"Kodak", "Kodalith", "D-11 3min", 1.0f, 1.0f, 1.0f, kMono, {16}},
};

const ListedStock kPapers[60] = {
    {"Fuji", "Crystal Archive SP", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {13, 15, 15}},
    {"Kodak", "Pro Image II", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 15, 14}},
    {"Kodak", "Ultra Endura", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 13, 14}},
    {"Kodak", "Portra Endura", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 15, 15}},
    {"Kodak", "Supra Endura VC", "Colour Print", 1.0f, 1.0f, 1.0f, kColour, {15, 13, 16}},
    {"Agfa", "MultiContrast Premium", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Agfa", "MultiContrast Premium", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {9}},
    {"Agfa", "MultiContrast Premium", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Agfa", "MultiContrast Premium", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {13}},
    {"Agfa", "MultiContrast Premium", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Agfa", "MultiContrast Premium", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {13}},
    {"Forte", "Fortezo", "Soft", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Forte", "Fortezo", "Normal", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Forte", "Fortezo", "Hard", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Kodak", "Portra", "RA-4", 0.08f, 3.66f, 5.07f, kMono, {17}},
    {"Agfa", "Brovira-Speed", "0 - Extra Soft", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Agfa", "Brovira-Speed", "1 - Soft", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Agfa", "Brovira-Speed", "2 - Special", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Agfa", "Brovira-Speed", "3 - Normal", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Agfa", "Brovira-Speed", "4 - Hard", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Agfa", "Brovira-Speed", "5 - Extra Hard", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Agfa", "Record-Rapid", "1 - Soft", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Agfa", "Record-Rapid", "2 - Special", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Agfa", "Record-Rapid", "3 - Normal", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Agfa", "Record-Rapid", "4 - Hard", 1.0f, 1.0f, 1.0f, kMono, {21}},
    {"Kodak", "Polymax II RC", "Filter 0 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {16}},
    {"Kodak", "Polymax II RC", "Filter 1 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {13}},
    {"Kodak", "Polymax II RC", "Filter 2 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {15}},
    {"Kodak", "Polymax II RC", "Filter 3 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {12}},
    {"Kodak", "Polymax II RC", "Filter 4 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {15}},
    {"Kodak", "Polymax II RC", "Filter 5 - Dektol", 0.0f, 0.398f, 1.58f, kMono, {10}},
    {"Kodak", "AZO", "Grade 2", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kodak", "AZO", "Grade 3", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Foma", "Fomaspeed Variant III", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Foma", "Fomaspeed Variant III", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Foma", "Fomaspeed Variant III", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Foma", "Fomaspeed Variant III", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Foma", "Fomaspeed Variant III", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {17}},
    {"Foma", "Fomaspeed Variant III", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Foma", "Fomaspeed", "1 - Soft Grade", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Foma", "Fomaspeed", "2 - Special Grade", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Foma", "Fomaspeed", "3 - Normal Grade", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Foma", "Fomaspeed", "4 - Hard Grade", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Ilford", "Multigrade IV FB", "Filter 00", 1.0f, 1.0f, 1.0f, kMono, {23}},
    {"Ilford", "Multigrade IV FB", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {22}},
    {"Ilford", "Multigrade IV FB", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {22}},
    {"Ilford", "Multigrade IV FB", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {20}},
    {"Ilford", "Multigrade IV FB", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {19}},
    {"Ilford", "Multigrade IV FB", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {20}},
    {"Ilford", "Multigrade IV FB", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {22}},
    {"Kentmere", "Art Classic", "Base", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Kentmere", "Art De Luxe", "Grade 2", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kentmere", "Art De Luxe", "Grade 3", 1.0f, 1.0f, 1.0f, kMono, {18}},
    {"Kentmere", "VC Select", "Filter 00", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kentmere", "VC Select", "Filter 0", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kentmere", "VC Select", "Filter 1", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kentmere", "VC Select", "Filter 2", 1.0f, 1.0f, 1.0f, kMono, {15}},
    {"Kentmere", "VC Select", "Filter 3", 1.0f, 1.0f, 1.0f, kMono, {14}},
    {"Kentmere", "VC Select", "Filter 4", 1.0f, 1.0f, 1.0f, kMono, {16}},
    {"Kentmere", "VC Select", "Filter 5", 1.0f, 1.0f, 1.0f, kMono, {16}},
};

const GroupRanges kColourFilms = {{-4.994f, 1.943f}, {0.395f, 4.609f}, {3.041f, 4.827f}, {0.078f, 0.161f}};
const GroupRanges kMonoFilms = {{-3.946f, 1.191f}, {-0.386f, 4.305f}, {0.030f, 0.601f}, {0.818f, 4.169f}};
const GroupRanges kColourPapers = {{-3.0f, -2.623f}, {-0.157f, 0.639f}, {0.078f, 0.119f}, {2.104f, 2.745f}};
const GroupRanges kMonoPapers = {{-2.959f, 2.369f}, {-0.684f, 4.104f}, {0.006f, 0.117f}, {1.517f, 2.843f}};

namespace {

const CurvePoint kEktachromeRed[] = {
    {-4.945f, 3.097f}, {-4.606f, 3.065f}, {-3.976f, 2.952f}, {-3.103f, 2.742f},
    {-2.715f, 2.581f}, {-2.376f, 2.387f}, {-1.939f, 2.065f}, {-1.503f, 1.774f},
    {-0.824f, 1.371f}, {-0.242f, 1.097f}, {0.436f, 0.823f}, {1.115f, 0.565f},
    {1.891f, 0.355f}, {2.764f, 0.161f},
};

const CurvePoint kEktachromeGreen[] = {
    {-4.994f, 3.419f}, {-4.461f, 3.355f}, {-3.83f, 3.21f}, {-3.297f, 3.016f},
    {-2.764f, 2.758f}, {-2.424f, 2.516f}, {-1.939f, 2.194f}, {-1.552f, 1.855f},
    {-1.164f, 1.565f}, {-0.339f, 1.145f}, {0.485f, 0.758f}, {1.212f, 0.516f},
    {2.133f, 0.274f}, {3.055f, 0.113f},
};

const CurvePoint kEktachromeBlue[] = {
    {-4.945f, 3.5f}, {-4.606f, 3.435f}, {-4.121f, 3.29f}, {-3.442f, 2.984f},
    {-2.861f, 2.597f}, {-2.376f, 2.226f}, {-1.745f, 1.774f}, {-1.018f, 1.339f},
    {-0.097f, 0.855f}, {1.406f, 0.387f}, {2.909f, 0.081f},
};

const CurvePoint kTriXPoints[] = {
    {-3.33824f, 0.285246f}, {-3.1299f, 0.295082f}, {-2.95833f, 0.314754f}, {-2.81127f, 0.344262f},
    {-2.57843f, 0.452459f}, {-2.43137f, 0.540984f}, {-2.24755f, 0.688525f}, {-2.08824f, 0.82623f},
    {-1.92892f, 0.944262f}, {-1.65931f, 1.14098f}, {-1.47549f, 1.27869f}, {-1.26716f, 1.4459f},
    {-1.1201f, 1.51475f}, {-0.936275f, 1.63279f}, {-0.740196f, 1.75082f}, {-0.495098f, 1.84918f},
    {-0.262255f, 1.96721f}, {0.00735294f, 2.10492f},
};

const CurvePoint kCrystalRed[] = {
    {-2.631f, 0.112f}, {-2.156f, 0.12f}, {-1.96f, 0.163f}, {-1.756f, 0.275f},
    {-1.618f, 0.43f}, {-1.473f, 0.702f}, {-1.347f, 1.035f}, {-1.186f, 1.508f},
    {-1.037f, 1.888f}, {-0.857f, 2.167f}, {-0.598f, 2.349f}, {-0.315f, 2.457f},
    {0.639f, 2.609f},
};

const CurvePoint kCrystalGreen[] = {
    {-2.623f, 0.112f}, {-2.132f, 0.124f}, {-1.928f, 0.174f}, {-1.689f, 0.333f},
    {-1.599f, 0.465f}, {-1.446f, 0.764f}, {-1.328f, 1.105f}, {-1.171f, 1.535f},
    {-1.045f, 1.787f}, {-0.92f, 1.984f}, {-0.759f, 2.124f}, {-0.496f, 2.252f},
    {-0.166f, 2.353f}, {0.274f, 2.422f}, {0.611f, 2.453f},
};

const CurvePoint kCrystalBlue[] = {
    {-2.631f, 0.112f}, {-2.113f, 0.124f}, {-1.924f, 0.174f}, {-1.697f, 0.326f},
    {-1.555f, 0.539f}, {-1.398f, 0.888f}, {-1.304f, 1.171f}, {-1.198f, 1.477f},
    {-1.096f, 1.694f}, {-0.978f, 1.876f}, {-0.794f, 2.047f}, {-0.547f, 2.167f},
    {-0.327f, 2.24f}, {0.046f, 2.31f}, {0.627f, 2.36f},
};

const CurvePoint kBroviraPoints[] = {
    {-0.226419f, 0.0952381f}, {-0.0731983f, 0.104762f}, {0.0798759f, 0.152381f}, {0.165827f, 0.219048f},
    {0.242127f, 0.304762f}, {0.308739f, 0.419048f}, {0.337147f, 0.504762f}, {0.431983f, 0.752381f},
    {0.488725f, 0.942857f}, {0.583488f, 1.20952f}, {0.64023f, 1.4f}, {0.754005f, 1.70476f},
    {0.858456f, 1.94286f}, {0.915344f, 2.09524f}, {1.01055f, 2.24762f}, {1.09657f, 2.29524f},
    {1.29765f, 2.31429f},
};

}  // namespace

const GivenRow kGivenRows[4] = {
    {true, 2, {kEktachromeRed, kEktachromeGreen, kEktachromeBlue}, {14, 14, 11}, 164233,
     "CP Kodak Ektachrome 100D / 7285 - colour reversal (7.3)"},
    {true, 79, {kTriXPoints, nullptr, nullptr}, {18, 0, 0}, -395958, "BN Kodak Tri-X Pan (TX) - D-76 11min 68F (9.7)"},
    {false, 0, {kCrystalRed, kCrystalGreen, kCrystalBlue}, {13, 15, 15}, -15728,
     "CN Fuji Crystal Archive SP - Colour Print (8.4)"},
    {false, 18, {kBroviraPoints, nullptr, nullptr}, {17, 0, 0}, 904919, "BN Agfa Brovira-Speed - 3 - Normal (3.7)"},
};

}  // namespace listing
