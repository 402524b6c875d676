// What the permission confirmation dialog needs of the soft keys, in its
// least form: the soft-key command table. The dialog's screen and graphics
// calls are those of zv_graphics.h, its full-screen switch that of
// zv_video.h.
//
// VM execution thread only.
#pragma once

#include "zv_graphics.h"
#include "zv_video.h"

#include <cstdint>

// Soft key of each command code 100 + i, for the seven codes 100 to 106.
enum : int32_t { ZV_SOFTKEY_COMMANDS = 7, ZV_SOFTKEY_LEFT = 21, ZV_SOFTKEY_RIGHT = 22, ZV_SOFTKEY_MENU = 23 };

// Codes 100 to 103 show on the left soft key, 104 to 106 on the right;
// nothing for a null table.
void ZvSoftKeyInitCommandTable(int32_t* table);
