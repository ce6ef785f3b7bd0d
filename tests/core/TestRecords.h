// Small stock records built in the tests, so each case shows its own points.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include "catalogue/FilmSimDef.h"

/// A record made by a test. Its label texts, which an import gives a record
/// for the life of the process, are released with it.
struct TestRecord : _FilmSimDef {
    TestRecord() : _FilmSimDef{} {}
    TestRecord(TestRecord&& other) noexcept : _FilmSimDef(other)
    {
        other.pszStockLabel = other.pszProcessLabel = other.pszMenuLabel = other.pszSortKey = nullptr;
    }
    TestRecord& operator=(const TestRecord&) = delete;
    ~TestRecord()
    {
        std::free(pszStockLabel);
        std::free(pszProcessLabel);
        std::free(pszMenuLabel);
        std::free(pszSortKey);
    }
};

inline TestRecord makeRecord(std::initializer_list<CurvePoint> curve0, uint32_t flags = kFlagMono,
                              std::initializer_list<CurvePoint> curve1 = {},
                              std::initializer_list<CurvePoint> curve2 = {})
{
    TestRecord r;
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
