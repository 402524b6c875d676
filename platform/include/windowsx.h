// Message crackers: the pen's position in a mouse message's lParam, signed,
// so that a point left or above the window reads as negative.
#pragma once

#include <windef.h>

#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
