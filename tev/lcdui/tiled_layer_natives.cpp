/*
 * Connects the Java TiledLayer class to the porting layer's tiled layers. The natives pop their
 * arguments, read the layer's handle and counts from Java fields, apply the rules of the checks
 * module and pass an integer array to the ZvGameLayer calls. They depend on field ids that are
 * looked up once and kept in g_tiled, so each native that reads a field resolves them first. A
 * broken rule leaves a Java exception pending and the native layer untouched.
 */
#include "tiled_layer_natives.h"

#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "tiled_layer_checks.h"
#include "zv_game.h"

namespace {

const char kGraphics[] = "javax/microedition/lcdui/Graphics";
const char kImage[] = "javax/microedition/lcdui/Image";
const char kTiledLayer[] = "javax/microedition/lcdui/game/TiledLayer";

// Selectors for ZvGameLayerSet; each one fixes the layout of the argument array passed with it.
enum Command : int {
    kSetCells = 0,
    kSetTileSet = 1,
    kSetAnimatedTile = 6,
};
// Selectors for ZvGameLayerGet, numbered apart from the commands: 0 reads a cell here but writes
// cells there.
enum Query : int {
    kGetCell = 0,
    kGetAnimatedTile = 1,
};

// The ids may be used once resolved is nonzero; it is set after the last of them is stored.
struct TiledLayerNativesState {
    int32_t resolved;
    TevLayerFields fields;
};

MX_VMBSS(TiledLayerNativesState, g_tiled);

// Call this after TevLayerFields_resolve has succeeded, because it does not resolve anything
// itself.
const TevLayerFields& F()
{
    return g_tiled.fields;
}

// Both values mean there is nothing to destroy: createLayer answers -1 when it can't start, and
// finalize stores 0 after destroying.
bool NoLayer(int32_t handle)
{
    return handle == 0 || handle == -1;
}

// The receiver's handle and counts, once the ids are known.
bool Receiver(VmkitObject self, int32_t* handle, TiledLayerCounts* counts)
{
    // On false neither output is written and this function throws nothing itself, so callers start
    // with zeroed values and end quietly.
    if (!self || !TevLayerFields_resolve())
        return false;
    *handle = mxNativeMethod_getIntField(F().tiledId, self);
    // The counts are read afresh on each call because createAnimatedTile changes one of them in
    // the Java object.
    counts->frameCount = mxNativeMethod_getIntField(F().frameCount, self);
    counts->animTileCount = mxNativeMethod_getIntField(F().animTileCount, self);
    counts->gridColumns = mxNativeMethod_getIntField(F().gridColumns, self);
    counts->gridRows = mxNativeMethod_getIntField(F().gridRows, self);
    return true;
}

// True when the rule was broken (the exception is then pending).
bool Throws(const TiledLayerFault& fault)
{
    if (!fault.exceptionClass)
        return false;
    mxNativeMethod_throwExceptionWithMessage(fault.exceptionClass, fault.message);
    return true;
}

// Serves single cells as well as regions, and does no checking: the caller must have validated the
// region and tile.
void FillCells(int32_t handle, int32_t col, int32_t row, int32_t cols, int32_t rows, int32_t tile)
{
    const int args[5] = {col, row, cols, rows, tile};
    ZvGameLayerSet(ZV_GAME_TILED_LAYER, handle, kSetCells, args);
}

// Reads fields of the image, so the caller must have resolved the ids and ruled out a null image.
void SetTileSet(int32_t handle, VmkitObject image, int32_t width, int32_t height)
{
    const int args[5] = {mxNativeMethod_getIntField(F().imageId, image),
                         mxNativeMethod_getByteField(F().imageOffScreen, image), width, height, 0};
    ZvGameLayerSet(ZV_GAME_TILED_LAYER, handle, kSetTileSet, args);
}

// static void initClass()
void TiledLayerInit()
{
    // The result is ignored because a failed lookup is tried again by the next native that needs
    // the ids.
    TevLayerFields_resolve();
}

// int createLayer(Image image, int tileWidth, int tileHeight, int columns, int rows)
void TiledLayerCreate()
{
    int32_t ints[4];
    // Arguments come off the stack last one first, so filling the array from the end restores the
    // declared order: tile width, tile height, columns, rows.
    for (int i = 3; i >= 0; --i)
        ints[i] = vmkitPopInt();
    VmkitObject image = vmkitPopObject();
    // The receiver is not needed, but it has to be popped too so that the stack holds nothing of
    // this call.
    vmkitPopObject();
    // Failure is reported as handle -1 without an exception from here.
    if (!image || !TevLayerFields_resolve()) {
        vmkitReturnInt(-1);
        return;
    }
    // The order is fixed by the create call: image id, off-screen flag, tile width and height,
    // then columns and rows.
    const int params[6] = {mxNativeMethod_getIntField(F().imageId, image),
                           mxNativeMethod_getByteField(F().imageOffScreen, image),
                           ints[0],
                           ints[1],
                           ints[2],
                           ints[3]};
    vmkitReturnInt(ZvGameLayerCreate(ZV_GAME_TILED_LAYER, params));
}

// static void setTileSet(int handle, Image image, int tileWidth, int tileHeight)
void TiledLayerSetTileSet()
{
    // This method is static, so the handle comes in as an argument and there is no receiver to
    // pop.
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    VmkitObject image = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    if (image && TevLayerFields_resolve())
        SetTileSet(handle, image, width, height);
}

// static void fill(int handle, int col, int row, int numCols, int numRows, int tileIndex):
// the Java half's own use, already checked there.
void TiledLayerFill()
{
    // Popping backwards leaves a[0] as the handle and a[1] to a[5] as column, row, column count,
    // row count and tile, which is the order FillCells takes.
    int32_t a[6];
    for (int i = 5; i >= 0; --i)
        a[i] = vmkitPopInt();
    FillCells(a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Adds one animated tile showing the given static tile and returns its negative index. The checks
// run before the count changes, so a refused call leaves the layer as it was and returns 0 beside
// the pending exception.
void TiledLayerCreateAnimatedTile()
{
    const int32_t staticIndex = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    if (!Receiver(self, &handle, &counts) || Throws(TiledLayer_checkCreateAnimatedTile(counts, staticIndex))) {
        vmkitReturnInt(0);
        return;
    }
    // Animated tiles are numbered downwards from -1, so a layer that has 2 gets count 3 and the
    // new index -3.
    const int32_t count = counts.animTileCount + 1;
    // The Java field must be raised as well, since later checks read it: without this,
    // setAnimatedTile and setCell would refuse the index just returned.
    mxNativeMethod_setIntField(F().animTileCount, self, count);
    const int args[2] = {-count, staticIndex};
    ZvGameLayerSet(ZV_GAME_TILED_LAYER, handle, kSetAnimatedTile, args);
    vmkitReturnInt(-count);
}

// Pops everything before the first check, so an early return leaves no argument on the stack. A
// refused call changes nothing.
void TiledLayerSetAnimatedTile()
{
    const int32_t staticIndex = vmkitPopInt();
    const int32_t animatedIndex = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    if (!Receiver(self, &handle, &counts) ||
        Throws(TiledLayer_checkSetAnimatedTile(counts, animatedIndex, staticIndex)))
        return;
    const int args[2] = {animatedIndex, staticIndex};
    ZvGameLayerSet(ZV_GAME_TILED_LAYER, handle, kSetAnimatedTile, args);
}

void TiledLayerGetAnimatedTile()
{
    const int32_t animatedIndex = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    // Stays 0 when a check fails, because the method must hand an int back on that path too.
    int value = 0;
    if (Receiver(self, &handle, &counts) && !Throws(TiledLayer_checkGetAnimatedTile(counts, animatedIndex))) {
        const int args[1] = {animatedIndex};
        ZvGameLayerGet(ZV_GAME_TILED_LAYER, handle, kGetAnimatedTile, args, &value);
    }
    vmkitReturnInt(value);
}

void TiledLayerSetCell()
{
    const int32_t tile = vmkitPopInt();
    const int32_t row = vmkitPopInt();
    const int32_t col = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    // A single cell is a region of 1 by 1, so it goes through the same native command as
    // fillCells.
    if (Receiver(self, &handle, &counts) && !Throws(TiledLayer_checkSetCell(counts, col, row, tile)))
        FillCells(handle, col, row, 1, 1, tile);
}

void TiledLayerGetCell()
{
    const int32_t row = vmkitPopInt();
    const int32_t col = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    int value = 0;
    // The check keeps a column or row outside the grid from reaching the porting layer.
    if (Receiver(self, &handle, &counts) && !Throws(TiledLayer_checkGetCell(counts, col, row))) {
        const int args[2] = {col, row};
        ZvGameLayerGet(ZV_GAME_TILED_LAYER, handle, kGetCell, args, &value);
    }
    vmkitReturnInt(value);
}

// Fills a region after the full check. A call can end without drawing in three ways: the receiver
// is not usable, a rule is broken, or the region is empty.
void TiledLayerFillCells()
{
    const int32_t tile = vmkitPopInt();
    const int32_t rows = vmkitPopInt();
    const int32_t cols = vmkitPopInt();
    const int32_t row = vmkitPopInt();
    const int32_t col = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    int32_t handle = 0;
    TiledLayerCounts counts{};
    bool nothing = false;
    // The flag is tested last because the check has to run first to set it. For 0 columns there is
    // no exception and no native call.
    if (Receiver(self, &handle, &counts) &&
        !Throws(TiledLayer_checkFillCells(counts, col, row, cols, rows, tile, &nothing)) && !nothing)
        FillCells(handle, col, row, cols, rows, tile);
}

void TiledLayerPaint()
{
    VmkitObject g = vmkitPopObject();
    VmkitObject self = vmkitPopObject();
    // Tested before visibility, so painting a hidden layer with a null Graphics still throws.
    if (!g) {
        mxNativeMethod_throwExceptionWithMessage("java/lang/NullPointerException", "g is null");
        return;
    }
    if (!self || !TevLayerFields_resolve())
        return;
    // A hidden layer returns before any drawing call, without an exception.
    if (!(mxNativeMethod_getIntField(F().tiledFlags, self) & TEV_LAYER_VISIBLE))
        return;
    // The layer's position is relative to the Graphics origin: an origin of 10 and a layer at 20
    // paint at 30.
    ZvGameLayerPaint(
        mxNativeMethod_getIntField(F().graphicsId, g), ZV_GAME_TILED_LAYER,
        mxNativeMethod_getIntField(F().tiledId, self),
        mxNativeMethod_getIntField(F().graphicsOriginX, g) + mxNativeMethod_getIntField(F().tiledX, self),
        mxNativeMethod_getIntField(F().graphicsOriginY, g) + mxNativeMethod_getIntField(F().tiledY, self));
}

// Releases the native layer when the Java object is finalized; missing field ids end it early
// since the handle can't be read.
void TiledLayerFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self || !TevLayerFields_resolve())
        return;
    const int32_t handle = mxNativeMethod_getIntField(F().tiledId, self);
    if (NoLayer(handle))
        return;
    ZvGameLayerDestroy(ZV_GAME_TILED_LAYER, handle);
    // Clearing the handle makes a second finalize stop at NoLayer instead of destroying the same
    // layer twice.
    mxNativeMethod_setIntField(F().tiledId, self, 0);
}

const MxNativeEntry kNatives[] = {
    {kTiledLayer, "initClass", nullptr, TiledLayerInit},
    {kTiledLayer, "createLayer", nullptr, TiledLayerCreate},
    {kTiledLayer, "setTileSet", nullptr, TiledLayerSetTileSet},
    {kTiledLayer, "fill", nullptr, TiledLayerFill},
    {kTiledLayer, "createAnimatedTile", nullptr, TiledLayerCreateAnimatedTile},
    {kTiledLayer, "setAnimatedTile", nullptr, TiledLayerSetAnimatedTile},
    {kTiledLayer, "getAnimatedTile", nullptr, TiledLayerGetAnimatedTile},
    {kTiledLayer, "setCell", nullptr, TiledLayerSetCell},
    {kTiledLayer, "getCell", nullptr, TiledLayerGetCell},
    {kTiledLayer, "fillCells", nullptr, TiledLayerFillCells},
    {kTiledLayer, "paint", nullptr, TiledLayerPaint},
    {kTiledLayer, "finalize", nullptr, TiledLayerFinalize},
};

}  // namespace

// Looks up the ids on first success and returns the stored set afterwards. Null means a needed
// class is not loaded yet, and a later call may still succeed.
const TevLayerFields* TevLayerFields_resolve()
{
    if (g_tiled.resolved)
        return &g_tiled.fields;
    VmkitClass graphics = vmkitFindLoadedClass(kGraphics);
    VmkitClass image = vmkitFindLoadedClass(kImage);
    VmkitClass tiled = vmkitFindLoadedClass(kTiledLayer);
    // Nothing is stored unless the three classes are present, so a failed attempt leaves the state
    // ready for another try.
    if (!graphics || !image || !tiled)
        return nullptr;
    TevLayerFields& f = g_tiled.fields;
    // Graphics, Image and TiledLayer each declare their own _nId, so the three lookups give
    // separate ids that must not be exchanged.
    f.graphicsId = mxNativeMethod_getFieldId("_nId", "I", graphics);
    f.graphicsOriginX = mxNativeMethod_getFieldId("_nOriginOffsetX", "I", graphics);
    f.graphicsOriginY = mxNativeMethod_getFieldId("_nOriginOffsetY", "I", graphics);
    f.imageId = mxNativeMethod_getFieldId("_nId", "I", image);
    // The type letter Z is a Java boolean, which is why the natives read this field as a byte.
    f.imageOffScreen = mxNativeMethod_getFieldId("isOffScreen", "Z", image);
    f.tiledId = mxNativeMethod_getFieldId("_nId", "I", tiled);
    f.tiledX = mxNativeMethod_getFieldId("m_LayerX", "I", tiled);
    f.tiledY = mxNativeMethod_getFieldId("m_LayerY", "I", tiled);
    f.tiledFlags = mxNativeMethod_getFieldId("m_LayerFlags", "I", tiled);
    f.frameCount = mxNativeMethod_getFieldId("m_FrameCount", "I", tiled);
    f.animTileCount = mxNativeMethod_getFieldId("m_AnimTileCount", "I", tiled);
    f.gridColumns = mxNativeMethod_getFieldId("m_GridColumns", "I", tiled);
    f.gridRows = mxNativeMethod_getFieldId("m_GridRows", "I", tiled);
    // Set last, so the shortcut at the top can't return a partly filled set.
    g_tiled.resolved = 1;
    return &g_tiled.fields;
}

int TevTiledLayerNatives_register()
{
    return mxNatives_register(kNatives);
}
