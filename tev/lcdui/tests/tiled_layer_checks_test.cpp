/*
 * Runs the argument checks of TiledLayer against one small fixed layer and compares each answer
 * with expected text. A table of calls covers the edges of every range and the order in which
 * rules are tested, since a call breaking two rules must report a particular one. The flag that
 * fillCells reports through a pointer is tested apart, after the table.
 */
#include "tiled_layer_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 5 static tiles, 2 animated tiles, a grid of 4 columns and 3 rows.
const TiledLayerCounts kLayer = {5, 2, 4, 3};

// Flattens a fault to one string so class and message are compared together. The message is read
// after the null test because a good result carries a null message, which must not reach
// std::string.
std::string Describe(const TiledLayerFault& fault)
{
    if (!fault.exceptionClass)
        return "ok";
    return std::string(fault.exceptionClass) + ": " + fault.message;
}

TEST(TiledLayerChecks, EachMethodsRulesInTheirOrder)
{
    const std::string noTile = "java/lang/IndexOutOfBoundsException: there is no tile with index tileIndex";
    const std::string grid =
        "java/lang/IndexOutOfBoundsException: row or col is outside bounds of the TiledLayer grid";
    const std::string region =
        "java/lang/IndexOutOfBoundsException: rectangular region defined by the parameters "
        "extends beyond the bounds of the TiledLayer grid";
    const std::string staticBad = "java/lang/IndexOutOfBoundsException: staticTileIndex is invalid";
    // The call text is a label for the failure output; the check itself runs while the table is
    // being built.
    struct Case {
        std::string call;
        TiledLayerFault fault;
        std::string expected;
    };
    // Shared by the fillCells rows, each of which overwrites it, so the table says nothing about
    // its value.
    bool nothing = false;
    // The limits follow from kLayer: static index 5 passes and 6 fails, animated -2 passes and -3
    // fails. For fillCells(1, 0, 4, 1, 1), column 1 is beyond 4 - 4 = 0, so the region is refused.
    const std::vector<Case> cases = {
        {"createAnimatedTile(0)", TiledLayer_checkCreateAnimatedTile(kLayer, 0), "ok"},
        {"createAnimatedTile(5)", TiledLayer_checkCreateAnimatedTile(kLayer, 5), "ok"},
        {"createAnimatedTile(6)", TiledLayer_checkCreateAnimatedTile(kLayer, 6), staticBad},
        {"createAnimatedTile(-1)", TiledLayer_checkCreateAnimatedTile(kLayer, -1), staticBad},
        {"setAnimatedTile(-2, 5)", TiledLayer_checkSetAnimatedTile(kLayer, -2, 5), "ok"},
        {"setAnimatedTile(-3, 1)", TiledLayer_checkSetAnimatedTile(kLayer, -3, 1),
         "java/lang/IndexOutOfBoundsException: animated tile index is invalid"},
        {"setAnimatedTile(-3, 6)", TiledLayer_checkSetAnimatedTile(kLayer, -3, 6), staticBad},  // static first
        {"setAnimatedTile(0, 1)", TiledLayer_checkSetAnimatedTile(kLayer, 0, 1),
         "java/lang/IndexOutOfBoundsException: animated tile index is invalid"},
        {"getAnimatedTile(-1)", TiledLayer_checkGetAnimatedTile(kLayer, -1), "ok"},
        {"getAnimatedTile(0)", TiledLayer_checkGetAnimatedTile(kLayer, 0),
         "java/lang/IndexOutOfBoundsException: anmated tile index is invalid"},
        {"getAnimatedTile(MIN)", TiledLayer_checkGetAnimatedTile(kLayer, INT32_MIN),
         "java/lang/IndexOutOfBoundsException: anmated tile index is invalid"},
        {"setCell(3, 2, -2)", TiledLayer_checkSetCell(kLayer, 3, 2, -2), "ok"},
        {"setCell(4, 0, 1)", TiledLayer_checkSetCell(kLayer, 4, 0, 1), grid},
        {"setCell(0, -1, 1)", TiledLayer_checkSetCell(kLayer, 0, -1, 1), grid},
        {"setCell(4, 0, 6)", TiledLayer_checkSetCell(kLayer, 4, 0, 6), noTile},  // tile first
        {"setCell(0, 0, -3)", TiledLayer_checkSetCell(kLayer, 0, 0, -3), noTile},
        {"getCell(0, 3)", TiledLayer_checkGetCell(kLayer, 0, 3), grid},
        {"fillCells(0, 0, 4, 3, 5)", TiledLayer_checkFillCells(kLayer, 0, 0, 4, 3, 5, &nothing), "ok"},
        {"fillCells(0, 0, 0, 3, 6)", TiledLayer_checkFillCells(kLayer, 0, 0, 0, 3, 6, &nothing), noTile},
        {"fillCells(9, 9, 0, -1, 1)", TiledLayer_checkFillCells(kLayer, 9, 9, 0, -1, 1, &nothing), "ok"},
        {"fillCells(0, 0, 1, -1, 1)", TiledLayer_checkFillCells(kLayer, 0, 0, 1, -1, 1, &nothing),
         "java/lang/IllegalArgumentException: numCols or numRows is less than zero"},
        {"fillCells(1, 0, 4, 1, 1)", TiledLayer_checkFillCells(kLayer, 1, 0, 4, 1, 1, &nothing), region},
        {"fillCells(-1, 0, 1, 1, 1)", TiledLayer_checkFillCells(kLayer, -1, 0, 1, 1, 1, &nothing), region},
        {"fillCells(0, 1, 1, MAX, 1)", TiledLayer_checkFillCells(kLayer, 0, 1, 1, INT32_MAX, 1, &nothing), region},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(c.fault), c.expected) << c.call;

    // The last table row left the flag false, so a true value here must come from this call with 0
    // columns.
    EXPECT_TRUE(TiledLayer_checkFillCells(kLayer, 0, 0, 0, 3, 1, &nothing).exceptionClass == nullptr);
    EXPECT_TRUE(nothing);
    // Starts with the flag still true, which shows that an ordinary fill clears it.
    TiledLayer_checkFillCells(kLayer, 0, 0, 1, 1, 1, &nothing);
    EXPECT_FALSE(nothing);
}

}  // namespace
