// The render target and the background, which the clear and the renderer
// share.
#pragma once

#include "engine_internal.h"
#include "image2d.h"
#include "matrix.h"

#include <algorithm>

namespace m3g {

struct Background : Object {
    ~Background() { Release(image); }
    int32_t argb = 0;
    int32_t colorClear = 1;
    int32_t depthClear = 1;
    // Kept and read back; the clear draws no image.
    Object* image = nullptr;
    int32_t modeX = 32;
    int32_t modeY = 32;
    int32_t crop[4] = {0, 0, 0, 0};
};

struct Rect {
    int32_t x, y, width, height;
};

inline Rect Intersect(const Rect& a, const Rect& b)
{
    const int32_t left = a.x > b.x ? a.x : b.x;
    const int32_t top = a.y > b.y ? a.y : b.y;
    const int64_t right = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (right <= left || bottom <= top)
        return {left, top, 0, 0};
    return {left, top, static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

struct Graphics3D : Object {
    ~Graphics3D()
    {
        Release(image);
        Free(depth);
        Release(camera);
        for (int32_t i = 0; i < lightCount; ++i)
            Release(lights[i]);
    }
    // The bound target: a surface (pixels) or an image.
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    uint8_t* pixels = nullptr;
    int32_t pixelChanges = 0;
    Image2D* image = nullptr;
    // Clip and viewport in target coordinates; rendering starts at the
    // clip's origin.
    Rect clip{};
    Rect viewport{};
    int32_t depthBuffer = 1;
    int32_t hints = 0;
    float depthNear = 0.0f;
    float depthFar = 1.0f;
    // Camera and lights for node and immediate rendering (references).
    Object* camera = nullptr;
    Matrix cameraTransform;
    static constexpr int32_t kMaxLights = 8;
    Object* lights[kMaxLights] = {};
    Matrix lightTransforms[kMaxLights];
    int32_t lightCount = 0;
    // One depth per target pixel (0 near to kFarDepth), made for the bound
    // target's size. Integers: the rasteriser steps through them without
    // floating point.
    uint32_t* depth = nullptr;
    int32_t depthPixels = 0;
};

// Writes the colour at a target pixel (inside the target).
void PutPixel(Graphics3D* g, int32_t x, int32_t y, uint32_t argb);
constexpr uint32_t kFarDepth = 0xFFFFFF;

// The depth plane for the bound target (made and cleared to far when its
// size changed); null with -4 stored when memory is short.
uint32_t* DepthPlane(Graphics3D* g);

}  // namespace m3g
