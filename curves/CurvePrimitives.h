// Numeric primitives of the characteristic curves, single precision throughout.
#pragma once

/// One coordinate of a uniform cubic B-spline segment with control values
/// p0..p3 at position t (0 <= t < 1). Four equal control values give that
/// value back for every t.
float bspline_pts(float p0, float p1, float p2, float p3, float t);

/// Base-2 logarithm with 23 fraction bits found by repeated squaring;
/// 0 when x is not greater than 0.
float mylog2(float x);
