// Message crackers of the window messages the system reads.
#pragma once

#include <windef.h>

// The pen's position in a mouse message's lParam, with its sign: a point
// left of or above the window (the pen dragged out of it) is negative.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
