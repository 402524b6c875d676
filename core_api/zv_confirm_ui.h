// What the permission confirmation dialog needs of the soft keys, in its
// least form: the soft-key command table of the device services. The
// dialog's screen and graphics calls are those of zv_graphics.h, its
// full-screen switch that of zv_video.h.
//
// VM execution thread only.
#pragma once

#include "zv_device_services.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include <cstdint>
