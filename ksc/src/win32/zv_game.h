// The native side of the MIDP game layers: sprite and tiled-layer records
// changed by numbered commands, painted through a graphics context, and
// collisions of a sprite with a sprite, a tiled layer or an image, at
// rectangle or pixel level.
//
// The commands do not check cell or animated-tile indexes: the Sprite and
// TiledLayer natives validate every argument before they call.
//
// VM execution thread only.
#pragma once

#include "raster.h"

#include <windef.h>

#include <cstdint>

enum ZvGameLayerKind : int32_t {
    ZV_GAME_SPRITE = 1,
    ZV_GAME_TILED_LAYER = 2,
};

// Internal transform codes: 0 none, 1 rotate 90, 2 rotate 180, 3 rotate 270,
// 4 mirror, 5 mirror and rotate 90, 6 mirror and rotate 180, 7 mirror and
// rotate 270.
struct ZvGameSprite {
    int32_t kind;         // 1
    int32_t opaqueImage;  // 1: an offscreen surface, drawn without alpha
    int32_t image;        // image or offscreen handle
    uint16_t frameX;
    uint16_t frameY;
    uint16_t frameWidth;
    uint16_t frameHeight;
    int32_t transform;
    int16_t collisionX;  // relative to the untransformed frame
    int16_t collisionY;
    int16_t collisionWidth;
    int16_t collisionHeight;
    int16_t referenceX;
    int16_t referenceY;
};
static_assert(sizeof(ZvGameSprite) == 36);

// Animated tiles -1, -2, ... two to a block: tile -k is slot (k - 1) mod 2
// of block (k - 1) / 2.
struct ZvGameAnimatedBlock {
    ZvGameAnimatedBlock* next;
    uint16_t values[2];
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvGameAnimatedBlock) == 8);

// One block: this header, then columns x rows cells row by row (0 empty,
// n > 0 static tile n, -k animated tile k).
struct ZvGameTiledLayer {
    int32_t kind;  // 2
    int32_t opaqueImage;
    int32_t image;
    uint16_t cellWidth;
    uint16_t cellHeight;
    uint16_t columns;
    uint16_t rows;
    ZvGameAnimatedBlock* animated;
    int16_t cells[1];
};

struct ZvGameCollisionQuery {
    int32_t pixelLevel;
    int32_t sprite;  // sprite layer handle
    int32_t x;       // top-left of its transformed frame on the screen
    int32_t y;
    int32_t otherKind;  // 0 sprite, 1 tiled layer, 2 mutable image, 3 immutable image
    int32_t other;
    int32_t otherX;
    int32_t otherY;
};
static_assert(sizeof(ZvGameCollisionQuery) == 32);

// params: image handle, opaque-image flag, frame or cell width, frame or cell
// height, columns, rows (the last two for a tiled layer). -1 for another
// kind or when memory is short.
int ZvGameLayerCreate(int kind, const int* params);
void ZvGameLayerDestroy(int kind, int layer);
// Commands 0 cells, 1 image and size, 2 frame position, 3 collision
// rectangle, 4 reference pixel, 5 transform, 6 animated tile.
void ZvGameLayerSet(int kind, int layer, int command, const int* args);
// Tiled layers only: command 0 (column, row) a cell, 1 (animated index) an
// animated tile; 1 with *out set, 0 for anything else.
int ZvGameLayerGet(int kind, int layer, int command, const int* args, int* out);
void ZvGameLayerPaint(int graphics, int kind, int layer, int x, int y);
int ZvGameSpriteCollides(const ZvGameCollisionQuery* query);

// Painting onto a surface with a clip, as ZvGameLayerPaint does for a
// context's target and clip.
void ZvGameLayerPaintOn(RasterSurface* target, const RasterClip* clip, int kind, int layer, int x, int y);
