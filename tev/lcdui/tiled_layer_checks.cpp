/*
 * Decides whether the arguments of a TiledLayer method are legal, from the layer's counts alone
 * and without touching the virtual machine or the native layer. Each check tests its rules in a
 * fixed order and returns the first one broken as an exception class and message, or kGood. The
 * strings are constants, so a returned fault owns nothing and stays valid.
 */
#include "tiled_layer_checks.h"

namespace {

const char kIndexOutOfBounds[] = "java/lang/IndexOutOfBoundsException";
const char kIllegalArgument[] = "java/lang/IllegalArgumentException";

constexpr TiledLayerFault kGood = {nullptr, nullptr};

// Accepts static, animated and empty cells: with 5 static and 2 animated tiles the range is -2 to
// 5, including 0.
bool IsTile(const TiledLayerCounts& c, int32_t tile)
{
    return tile >= -c.animTileCount && tile <= c.frameCount;
}

// Index 0 is not an animated tile. Widening before the negation keeps the comparison free of
// 32-bit overflow, even for an index of INT32_MIN.
bool IsAnimated(const TiledLayerCounts& c, int32_t animated)
{
    return animated <= -1 && int64_t(animated) >= -int64_t(c.animTileCount);
}

bool InGrid(const TiledLayerCounts& c, int32_t col, int32_t row)
{
    return col >= 0 && col < c.gridColumns && row >= 0 && row < c.gridRows;
}

}  // namespace

TiledLayerFault TiledLayer_checkCreateAnimatedTile(const TiledLayerCounts& c, int32_t staticIndex)
{
    // The unsigned comparison covers both ends at once: -1 becomes 4294967295 and exceeds the
    // count. Index 0 passes.
    if (static_cast<uint32_t>(staticIndex) > static_cast<uint32_t>(c.frameCount))
        return {kIndexOutOfBounds, "staticTileIndex is invalid"};
    return kGood;
}

TiledLayerFault TiledLayer_checkSetAnimatedTile(const TiledLayerCounts& c, int32_t animatedIndex,
                                                int32_t staticIndex)
{
    // The static index is tested first, so a call with both indexes wrong reports this one.
    if (staticIndex < 0 || staticIndex > c.frameCount)
        return {kIndexOutOfBounds, "staticTileIndex is invalid"};
    if (!IsAnimated(c, animatedIndex))
        return {kIndexOutOfBounds, "animated tile index is invalid"};
    return kGood;
}

TiledLayerFault TiledLayer_checkGetAnimatedTile(const TiledLayerCounts& c, int32_t animatedIndex)
{
    if (!IsAnimated(c, animatedIndex))
        return {kIndexOutOfBounds, "anmated tile index is invalid"};
    return kGood;
}

TiledLayerFault TiledLayer_checkSetCell(const TiledLayerCounts& c, int32_t col, int32_t row, int32_t tileIndex)
{
    // The tile is tested before the position, which is then left to the getCell rule so both
    // methods report the same grid fault.
    if (!IsTile(c, tileIndex))
        return {kIndexOutOfBounds, "there is no tile with index tileIndex"};
    return TiledLayer_checkGetCell(c, col, row);
}

TiledLayerFault TiledLayer_checkGetCell(const TiledLayerCounts& c, int32_t col, int32_t row)
{
    if (!InGrid(c, col, row))
        return {kIndexOutOfBounds, "row or col is outside bounds of the TiledLayer grid"};
    return kGood;
}

TiledLayerFault TiledLayer_checkFillCells(const TiledLayerCounts& c, int32_t col, int32_t row, int32_t numCols,
                                          int32_t numRows, int32_t tileIndex, bool* nothing)
{
    *nothing = false;
    if (!IsTile(c, tileIndex))
        return {kIndexOutOfBounds, "there is no tile with index tileIndex"};
    // An empty region succeeds before the sign and bounds tests, so 0 columns with -1 rows at (9,
    // 9) is good. The tile index has already been tested and can still fail.
    if (numCols == 0 || numRows == 0) {
        *nothing = true;
        return kGood;
    }
    if (numCols < 0 || numRows < 0)
        return {kIllegalArgument, "numCols or numRows is less than zero"};
    // Subtracting in 64 bits avoids overflow in col + numCols. In a grid of 3 rows, row 1 with
    // 2147483647 rows compares 1 with -2147483644 and is refused.
    if (col < 0 || int64_t(col) > int64_t(c.gridColumns) - numCols || row < 0 ||
        int64_t(row) > int64_t(c.gridRows) - numRows)
        return {kIndexOutOfBounds,
                "rectangular region defined by the parameters extends beyond the bounds of the TiledLayer grid"};
    return kGood;
}
