// The MIDP 2.0 transform arithmetic of Sprite: the collision rectangle, the
// reference pixel and the layer size of a frame under each of the eight
// transforms, and the code the native sprite layer knows each transform by.
#pragma once

#include <cstdint>

enum : int { SPRITE_TRANSFORMS = 8 };

// A frame as the Sprite defines it, untransformed.
struct SpriteFrame {
    int32_t width, height;
    int32_t collisionX, collisionY, collisionWidth, collisionHeight;
    int32_t refX, refY;
};

struct SpriteTransformed {
    int32_t collisionX, collisionY, collisionWidth, collisionHeight;
    int32_t refX, refY;
    int32_t width, height;  // of the layer
};

// False for a transform outside 0 to 7 (out is left alone).
bool Sprite_transformFrame(int transform, const SpriteFrame& frame, SpriteTransformed* out);
// The transformed reference pixel; (0, 0) for a transform outside 0 to 7.
void Sprite_transformedRefPixel(int transform, const SpriteFrame& frame, int32_t* x, int32_t* y);
// The native layer's code of a transform (0 to 7), -1 outside.
int Sprite_layerTransformCode(int transform);
