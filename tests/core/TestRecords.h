// Small stock records built in the tests, so each case shows its own points.
#pragma once

#include <initializer_list>

#include "catalogue/FilmSimDef.h"

inline _FilmSimDef makeRecord(std::initializer_list<CurvePoint> curve0, uint32_t flags = kFlagMono,
                              std::initializer_list<CurvePoint> curve1 = {},
                              std::initializer_list<CurvePoint> curve2 = {})
{
    _FilmSimDef r{};
    r.pszMaker = "Maker";
    r.pszName = "Stock";
    r.pszProcess = "Process";
    r.fRedSens = r.fGreenSens = r.fBlueSens = 1.0f;
    r.nFlags = flags;
    int c = 0;
    for (const auto& curve : {curve0, curve1, curve2}) {
        int i = 0;
        for (const CurvePoint& p : curve)
            r.Curve[c][i++] = p;
        ++c;
    }
    return r;
}
