// The natives of the vector-graphics engine's Java binding (the JSR-226
// classes outside the ROM image). The VM finds them by class and method name
// through the porting layer's extension table; the program hands them over
// at start-up with ZvExtLibSetNatives (zv_environment.h).
#pragma once

#include "zv_environment.h"

// The rows, one per native of the table, in no particular order.
const ZvExtLibNativeRow* SvgNatives_rows(int* count);
