#include "curves/CurvePrimitives.h"

#include <cmath>
#include <limits>

float bspline_pts(float p0, float p1, float p2, float p3, float t)
{
    // Coefficients of the segment polynomial; the fused steps are written out
    // as fmaf, everything else rounds on its own.
    const float a = std::fmaf(-3.0f, p2, std::fmaf(3.0f, p1, -p0)) + p3;
    const float b = 3.0f * p2 + std::fmaf(3.0f, p0, -6.0f * p1);
    const float c = std::fmaf(-3.0f, p0, 3.0f * p2);
    const float d = std::fmaf(4.0f, p1, p0) + p2;

    const float cd = std::fmaf(c, t, d);
    const float bt = b * t;
    const float rest = std::fmaf(bt, t, cd);
    const float at = a * t;
    const float att = at * t;
    const float r = std::fmaf(att, t, rest);
    return r / 6.0f;
}

float mylog2(float x)
{
    if (!(x > 0.0f))
        return 0.0f;
    // An infinite argument (10 raised to a range of 40 or more in single
    // precision) would never normalise; it counts as the largest float.
    if (std::isinf(x))
        x = std::numeric_limits<float>::max();
    int e = 0;
    while (x < 1.0f) {
        x = x + x;
        --e;
    }
    while (x >= 2.0f) {
        x = x * 0.5f;
        ++e;
    }
    float f = 0.0f;
    float b = 0.5f;
    x = x * x;
    for (int i = 0; i < 23; ++i) {
        if (x >= 2.0f) {
            f = f + b;
            x = x * 0.5f;
        }
        b = b * 0.5f;
        if (i != 22)
            x = x * x;
    }
    return f + static_cast<float>(e);
}
