// Natives of javax/microedition/m3g/Graphics3D: the render target (an lcdui
// Graphics or an Image2D), the engine pixel pointer kept current while the
// graphics layer moves a context's pixel memory between frames, viewport,
// depth range, hints and the clear.
#pragma once

#include "mx_native_table.h"

#include <vmkit/vmkit.h>

#include <cstddef>
#include <cstdint>

// The target surface of an lcdui Graphics as the engine is handed it.
struct M3gSurface {
    int32_t width;
    int32_t height;
    int32_t rowBytes;
    void* pixels;
};

// The surface of the Graphics' context; false with RuntimeException "Can't
// get graphics context." pending when it has none.
bool SWV_GetGraphicsSurface(VmkitObject graphics, M3gSurface* surface);

const MxNativeEntry* M3gGraphics3DNatives_table(size_t* count);
