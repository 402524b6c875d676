// The MIDP 2.0 argument rules of the TiledLayer cell and animated-tile
// methods, apart from the native layer they guard: each check answers the
// exception the method throws (class and text), or no exception.
#pragma once

#include <cstdint>

struct TiledLayerCounts {
    int32_t frameCount;     // static tiles 1 .. frameCount
    int32_t animTileCount;  // animated tiles -1 .. -animTileCount
    int32_t gridColumns, gridRows;
};

struct TiledLayerFault {
    const char* exceptionClass;  // null: the arguments are good
    const char* message;
};

TiledLayerFault TiledLayer_checkCreateAnimatedTile(const TiledLayerCounts& c, int32_t staticIndex);
TiledLayerFault TiledLayer_checkSetAnimatedTile(const TiledLayerCounts& c, int32_t animatedIndex,
                                                int32_t staticIndex);
TiledLayerFault TiledLayer_checkGetAnimatedTile(const TiledLayerCounts& c, int32_t animatedIndex);
TiledLayerFault TiledLayer_checkSetCell(const TiledLayerCounts& c, int32_t col, int32_t row, int32_t tileIndex);
TiledLayerFault TiledLayer_checkGetCell(const TiledLayerCounts& c, int32_t col, int32_t row);
// A good call with numCols or numRows of 0 changes nothing: *nothing is set.
TiledLayerFault TiledLayer_checkFillCells(const TiledLayerCounts& c, int32_t col, int32_t row, int32_t numCols,
                                          int32_t numRows, int32_t tileIndex, bool* nothing);
