// The frei0r C interface (Debian's frei0r-plugins-dev), with C linkage: the
// header itself declares its functions without it.
#pragma once

extern "C" {
#include <frei0r.h>
}
