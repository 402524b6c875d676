// The appearance parts and the animation objects, which the loader builds
// and duplicate copies besides their own operations.
#pragma once

#include "engine_internal.h"
#include "image2d.h"

namespace m3g {

// Holds the state of the appearance parts, textures and animation objects, with the values a new
// object starts from. Most are plain settings without behaviour; the texture and the animation
// track give back references to the objects they point to, and the keyframe sequence frees its own
// arrays. The controller turns world time into a sequence position and decides whether it is
// active.
struct PolygonMode : Object {
    int32_t culling = 160;
    int32_t shading = 165;
    int32_t winding = 168;
    int32_t twoSided = 0;
    int32_t localCamera = 0;
    int32_t perspective = 0;
};

struct CompositingMode : Object {
    int32_t blending = 68;
    float alphaThreshold = 0;
    float depthOffsetFactor = 0;
    float depthOffsetUnits = 0;
    int32_t depthTest = 1;
    int32_t depthWrite = 1;
    int32_t colorWrite = 1;
    int32_t alphaWrite = 1;
};

struct Fog : Object {
    int32_t color = 0;
    float density = 1;
    int32_t mode = 81;
    float nearDistance = 0;
    float farDistance = 1;
};

struct Material : Object {
    int32_t ambient = 0x333333;
    // The cast is needed because the literal is above the largest int32_t.
    int32_t diffuse = static_cast<int32_t>(0xFFCCCCCC);
    int32_t emissive = 0;
    int32_t specular = 0;
    float shininess = 0;
    int32_t vertexColorTracking = 0;
};

// Owns one reference to its image, given back on destruction; the image may be null until one is
// set.
struct Texture2D : Object {
    ~Texture2D() { Release(image); }
    Image2D* image = nullptr;
    int32_t blending = 227;
    int32_t blendColor = 0;
    int32_t wrapS = 241;
    int32_t wrapT = 241;
    int32_t levelFilter = 208;
    int32_t imageFilter = 210;
};

// Owns both arrays outright, so they must come from the allocator that Free belongs to and must
// not be shared between sequences.
struct KeyframeSequence : Object {
    ~KeyframeSequence()
    {
        Free(times);
        Free(values);
    }
    int32_t keyframes = 0;
    int32_t components = 0;
    int32_t interpolation = M3G_INTERPOLATION_LINEAR;
    int32_t duration = 0;
    int32_t repeatMode = M3G_REPEAT_CONSTANT;
    int32_t validFirst = 0;
    int32_t validLast = 0;
    int32_t* times = nullptr;
    float* values = nullptr;
};

struct AnimationController : Object {
    int32_t activeStart = 0;
    int32_t activeEnd = 0;  // start == end: always active
    float speed = 1.0f;
    float weight = 1.0f;
    float refPosition = 0.0f;
    int32_t refWorldTime = 0;

    // With speed 2, refPosition 100 and refWorldTime 50, world time 60 gives 100 + 2 * 10 = 120.
    float Position(int32_t worldTime) const
    {
        // World times span the whole int range: their difference may not.
        return refPosition + speed * static_cast<float>(int64_t(worldTime) - refWorldTime);
    }
    // The end is exclusive: 10 to 20 is active at 10 and 19 but not at 20. A start later than the
    // end is never active.
    bool Active(int32_t worldTime) const
    {
        return activeStart == activeEnd || (worldTime >= activeStart && worldTime < activeEnd);
    }
};

// Holds a counted reference to each of its two objects, so they can be shared by several tracks.
struct AnimationTrack : Object {
    ~AnimationTrack()
    {
        Release(sequence);
        Release(controller);
    }
    KeyframeSequence* sequence = nullptr;
    AnimationController* controller = nullptr;
    int32_t property = 0;
};

}  // namespace m3g
