// Natives of javax/microedition/lcdui/game/TiledLayer: every MIDP argument
// rule of the cell and animated-tile methods checked first, then the work
// forwarded to the porting layer's native tiled layer (cells, tile set,
// animated tiles, painting).
//
// VM execution thread only.
#pragma once

#include <cstdint>

#include <vmkit/vmkit.h>

// Field ids the game-layer natives share: Graphics, Image and TiledLayer.
struct TevLayerFields {
    int32_t graphicsId, graphicsOriginX, graphicsOriginY;
    int32_t imageId, imageOffScreen;
    int32_t tiledId, tiledX, tiledY, tiledFlags;
    int32_t frameCount, animTileCount, gridColumns, gridRows;
};

// The ids, resolved on the first call that finds the three classes; null
// while any of them is missing.
const TevLayerFields* TevLayerFields_resolve();

// Bit 0 of a layer's flags.
enum : int32_t { TEV_LAYER_VISIBLE = 1 };

// Registers the natives with the kit.
int TevTiledLayerNatives_register();
