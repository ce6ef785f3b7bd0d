// Stock records of the plot tests, with every point given, so each check can
// map a known point through the chart itself.
#pragma once

#include "catalogue/FilmSimDef.h"

/// "Kodak" "Tri-X Pan (TX)" "D-76 11min 68F", monochrome, stock ID -395958.
inline const CurvePoint kTriXPoints[18] = {
    {-3.33824f, 0.285246f}, {-3.1299f, 0.295082f},  {-2.95833f, 0.314754f},  {-2.81127f, 0.344262f},
    {-2.57843f, 0.452459f}, {-2.43137f, 0.540984f}, {-2.24755f, 0.688525f},  {-2.08824f, 0.82623f},
    {-1.92892f, 0.944262f}, {-1.65931f, 1.14098f},  {-1.47549f, 1.27869f},   {-1.26716f, 1.4459f},
    {-1.1201f, 1.51475f},   {-0.936275f, 1.63279f}, {-0.740196f, 1.75082f},  {-0.495098f, 1.84918f},
    {-0.262255f, 1.96721f}, {0.00735294f, 2.10492f},
};

/// Paper 0, "Fuji" "Crystal Archive SP" "Colour Print", a colour stock.
inline const CurvePoint kCrystalArchive[3][15] = {
    {{-2.631f, 0.112f}, {-2.156f, 0.12f}, {-1.96f, 0.163f}, {-1.756f, 0.275f}, {-1.618f, 0.43f},
     {-1.473f, 0.702f}, {-1.347f, 1.035f}, {-1.186f, 1.508f}, {-1.037f, 1.888f}, {-0.857f, 2.167f},
     {-0.598f, 2.349f}, {-0.315f, 2.457f}, {0.639f, 2.609f}},
    {{-2.623f, 0.112f}, {-2.132f, 0.124f}, {-1.928f, 0.174f}, {-1.689f, 0.333f}, {-1.599f, 0.465f},
     {-1.446f, 0.764f}, {-1.328f, 1.105f}, {-1.171f, 1.535f}, {-1.045f, 1.787f}, {-0.92f, 1.984f},
     {-0.759f, 2.124f}, {-0.496f, 2.252f}, {-0.166f, 2.353f}, {0.274f, 2.422f}, {0.611f, 2.453f}},
    {{-2.631f, 0.112f}, {-2.113f, 0.124f}, {-1.924f, 0.174f}, {-1.697f, 0.326f}, {-1.555f, 0.539f},
     {-1.398f, 0.888f}, {-1.304f, 1.171f}, {-1.198f, 1.477f}, {-1.096f, 1.694f}, {-0.978f, 1.876f},
     {-0.794f, 2.047f}, {-0.547f, 2.167f}, {-0.327f, 2.24f}, {0.046f, 2.31f}, {0.627f, 2.36f}},
};

inline _FilmSimDef makeTriX()
{
    _FilmSimDef r{};
    r.pszMaker = "Kodak";
    r.pszName = "Tri-X Pan (TX)";
    r.pszProcess = "D-76 11min 68F";
    r.fRedSens = 5.49f;
    r.fGreenSens = 5.37f;
    r.fBlueSens = 12.5f;
    r.nFlags = kFlagMono;
    for (int i = 0; i < 18; ++i)
        r.Curve[0][i] = kTriXPoints[i];
    return r;
}

inline _FilmSimDef makeCrystalArchive()
{
    _FilmSimDef r{};
    r.pszMaker = "Fuji";
    r.pszName = "Crystal Archive SP";
    r.pszProcess = "Colour Print";
    r.fRedSens = r.fGreenSens = r.fBlueSens = 1.0f;
    r.nFlags = 0;
    const int counts[3] = {13, 15, 15};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < counts[c]; ++i)
            r.Curve[c][i] = kCrystalArchive[c][i];
    }
    return r;
}
