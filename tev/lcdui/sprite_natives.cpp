/*
 * Keeps a sprite's state in the fields of its Java object and forwards changes to the native layer
 * named by the handle in kId. An instance native pops its arguments, gets the object from
 * Receiver, which also makes sure the field ids are known, and then works through Get, Set and
 * Command. The position is not part of those commands: painting and collision tests read it from
 * the fields. Transform changes go through Sprite_transformFrame, and StoreTransformed writes the
 * results back. The field ids in g_sprite are the state shared by the natives.
 */
#include "sprite_natives.h"

#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "sprite_transform.h"
#include "tiled_layer_natives.h"
#include "zv_game.h"

#include <cstdint>

namespace {

const char kSprite[] = "javax/microedition/lcdui/game/Sprite";
const char kIllegalArgument[] = "java/lang/IllegalArgumentException";
const char kNullPointer[] = "java/lang/NullPointerException";

// Commands of ZvGameLayerSet for a sprite. Each expects its own argument array: five ints for the
// image, two for the frame position, four for the rectangle, two for the reference pixel and one
// for the transform.
enum Command : int {
    kSetImage = 1,
    kSetFramePosition = 2,
    kSetCollisionRect = 3,
    kSetRefPixel = 4,
    kSetTransform = 5,
};

// Tells the collision query what sort of thing the other handle belongs to. Images are split in
// two by their off-screen byte.
enum OtherKind : int32_t {
    kOtherSprite = 0,
    kOtherTiledLayer = 1,
    kOtherMutableImage = 2,
    kOtherImmutableImage = 3,
};

// Indexes both kFieldNames and g_sprite.ids, so a new entry must go to the same place in the
// names. kSpriteFields has to stay last because it serves as the count.
enum SpriteField : int {
    kId,
    kX,
    kY,
    kWidth,
    kHeight,
    kFlags,
    kFrameW,
    kFrameH,
    // Frames in one row of the image; ShowSequenceIndex divides by it to find row and column.
    kFrameCols,
    kSequence,
    kSequenceCount,
    kSequenceIndex,
    kTransform,
    // The reference pixel as Java defined it, in the untransformed frame. kRefPixelX and
    // kRefPixelY hold the same point under the current transform, measured from the layer's
    // corner.
    kRefX,
    kRefY,
    kRefPixelX,
    kRefPixelY,
    kCollisionX,
    kCollisionY,
    kCollisionW,
    kCollisionH,
    // The collision rectangle under the current transform, derived from the four untransformed
    // values above. It is written in StoreTransformed.
    kTCollisionX,
    kTCollisionY,
    kTCollisionW,
    kTCollisionH,
    kSpriteFields
};

// The array has a fixed size, so a name left out would still compile and leave a null pointer in
// the last place.
const char* const kFieldNames[kSpriteFields] = {"_nId",
                                                "m_LayerX",
                                                "m_LayerY",
                                                "m_LayerWidth",
                                                "m_LayerHeight",
                                                "m_LayerFlags",
                                                "m_FrameW",
                                                "m_FrameH",
                                                "m_FrameCols",
                                                "m_Sequence",
                                                "m_SequenceCount",
                                                "m_SequenceIndex",
                                                "m_Transform",
                                                "dRefX",
                                                "dRefY",
                                                "m_RefPixelX",
                                                "m_RefPixelY",
                                                "collisionRectX",
                                                "collisionRectY",
                                                "collisionRectW",
                                                "collisionRectH",
                                                "t_collisionRectX",
                                                "t_collisionRectY",
                                                "t_collisionRectW",
                                                "t_collisionRectH"};

struct SpriteNativesState {
    int32_t resolved;
    int32_t ids[kSpriteFields];
};

MX_VMBSS(SpriteNativesState, g_sprite);

bool Resolve()
{
    // A failed attempt leaves the flag clear, so the next native tries again once the classes are
    // there.
    if (g_sprite.resolved)
        return true;
    VmkitClass sprite = vmkitFindLoadedClass(kSprite);
    // The shared layer fields are checked here because L() uses them without a null test.
    if (!sprite || !TevLayerFields_resolve())
        return false;
    // The frame sequence is an int array and needs its own signature; the other fields are plain
    // ints.
    for (int i = 0; i < kSpriteFields; ++i)
        g_sprite.ids[i] = mxNativeMethod_getFieldId(kFieldNames[i], i == kSequence ? "[I" : "I", sprite);
    g_sprite.resolved = 1;
    return true;
}

// Call this only after Resolve has succeeded, since the result is dereferenced unchecked.
const TevLayerFields& L()
{
    return *TevLayerFields_resolve();
}

int32_t Get(VmkitObject s, SpriteField field)
{
    return mxNativeMethod_getIntField(g_sprite.ids[field], s);
}

void Set(VmkitObject s, SpriteField field, int32_t value)
{
    mxNativeMethod_setIntField(g_sprite.ids[field], s, value);
}

// The receiver of an instance native, once the ids are known.
VmkitObject Receiver()
{
    // The receiver lies below the arguments on the stack, so callers pop those first. It is popped
    // even when the ids cannot be resolved.
    VmkitObject self = vmkitPopObject();
    return self && Resolve() ? self : nullptr;
}

// The function hides the enum of the same name from here on; the type would have to be written as
// enum Command.
void Command(VmkitObject s, int command, const int* args)
{
    ZvGameLayerSet(ZV_GAME_SPRITE, Get(s, kId), command, args);
}

// Reads the untransformed rectangle and reference pixel. Using the transformed fields instead
// would apply the transform a second time. A caller that changes one of these fields must store it
// before calling.
SpriteFrame FrameOf(VmkitObject s)
{
    return {Get(s, kFrameW),     Get(s, kFrameH),     Get(s, kCollisionX), Get(s, kCollisionY),
            Get(s, kCollisionW), Get(s, kCollisionH), Get(s, kRefX),       Get(s, kRefY)};
}

// Stores the transformed collision rectangle, reference pixel and layer size,
// and moves the position so that the reference pixel stays where it was
// (from the reference pixel (fromX, fromY) of the frame as it was).
void StoreTransformed(VmkitObject s, const SpriteTransformed& t, int32_t fromX, int32_t fromY)
{
    // With x at 100, an old reference pixel at 2 and a new one at 7, x becomes 95, and 95 + 7 is
    // the same 102 on screen as before.
    Set(s, kX, Get(s, kX) + fromX - t.refX);
    Set(s, kY, Get(s, kY) + fromY - t.refY);
    Set(s, kTCollisionX, t.collisionX);
    Set(s, kTCollisionY, t.collisionY);
    Set(s, kTCollisionW, t.collisionWidth);
    Set(s, kTCollisionH, t.collisionHeight);
    Set(s, kRefPixelX, t.refX);
    Set(s, kRefPixelY, t.refY);
    Set(s, kWidth, t.width);
    Set(s, kHeight, t.height);
}

void SendTransform(VmkitObject s, int transform)
{
    // The layer numbers the transforms differently: 3 in the Java field goes out as 2. kTransform
    // keeps the Java number.
    const int args[1] = {Sprite_layerTransformCode(transform)};
    Command(s, kSetTransform, args);
}

void SendImage(int32_t handle, VmkitObject image, int32_t width, int32_t height)
{
    // L() is used here, so the caller must have resolved the ids first, as SpriteSetImage does.
    const int args[5] = {mxNativeMethod_getIntField(L().imageId, image),
                         mxNativeMethod_getByteField(L().imageOffScreen, image), width, height, 0};
    ZvGameLayerSet(ZV_GAME_SPRITE, handle, kSetImage, args);
}

void SendFramePosition(int32_t handle, int32_t x, int32_t y)
{
    const int args[2] = {x, y};
    ZvGameLayerSet(ZV_GAME_SPRITE, handle, kSetFramePosition, args);
}

// The id of the flags field is passed in because sprites and tiled layers each have their own.
bool Visible(VmkitObject layer, int32_t flagsField)
{
    return (mxNativeMethod_getIntField(flagsField, layer) & TEV_LAYER_VISIBLE) != 0;
}

// ---- Natives ------------------------------------------------------------------

void SpriteInit()
{
    Resolve();
}

// int createLayer(Image image, int frameWidth, int frameHeight)
void SpriteCreate()
{
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    VmkitObject image = vmkitPopObject();
    // The receiver is only taken off the stack. The new handle goes back as the result and is not
    // written to kId here.
    vmkitPopObject();
    if (!image || !Resolve()) {
        // The same -1 is recognised in SpriteFinalize as a sprite without a layer.
        vmkitReturnInt(-1);
        return;
    }
    const int params[4] = {mxNativeMethod_getIntField(L().imageId, image),
                           mxNativeMethod_getByteField(L().imageOffScreen, image), width, height};
    vmkitReturnInt(ZvGameLayerCreate(ZV_GAME_SPRITE, params));
}

// static void setLayerImage(int handle, Image image, int frameWidth, int frameHeight)
void SpriteSetImage()
{
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    VmkitObject image = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    if (image && Resolve())
        SendImage(handle, image, width, height);
}

// static void setCollisionRect(int handle, int x, int y, int w, int h)
void SpriteSetCollisionRect()
{
    // Filled from the back, so the array ends up in the order of the Java parameters: the handle
    // in a[0] and the rectangle from a[1] on. There is no object here, so only the layer learns
    // the rectangle.
    int32_t a[5];
    for (int i = 4; i >= 0; --i)
        a[i] = vmkitPopInt();
    ZvGameLayerSet(ZV_GAME_SPRITE, a[0], kSetCollisionRect, a + 1);
}

// static void setFramePosition(int handle, int frame, int columns, int frameWidth, int frameHeight)
void SpriteSetFramePosition()
{
    int32_t a[5];
    for (int i = 4; i >= 0; --i)
        a[i] = vmkitPopInt();
    const int32_t frame = a[1], columns = a[2];
    if (columns == 0)
        return;  // the Java half never passes an image narrower than a frame
    // Frame 5 in an image of 3 columns with 16 x 20 frames is column 2 of row 1, at pixel (32,
    // 20).
    SendFramePosition(a[0], (frame % columns) * a[3], (frame / columns) * a[4]);
}

void SpriteSetTransform()
{
    const int32_t transform = vmkitPopInt();
    VmkitObject self = Receiver();
    if (!self)
        return;
    const SpriteFrame frame = FrameOf(self);
    SpriteTransformed t{};
    // The transform is checked before a field or the layer changes, so a refused value leaves the
    // sprite as it was.
    if (!Sprite_transformFrame(transform, frame, &t)) {
        mxNativeMethod_throwException(kIllegalArgument);
        return;
    }
    int32_t oldX = 0, oldY = 0;
    // Works from the transform still in kTransform, so it must run before the new one is stored
    // below. The result is the point that StoreTransformed holds in place.
    Sprite_transformedRefPixel(Get(self, kTransform), frame, &oldX, &oldY);
    SendTransform(self, transform);
    StoreTransformed(self, t, oldX, oldY);
    Set(self, kTransform, transform);
}

void SpriteDefineReferencePixel()
{
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    VmkitObject self = Receiver();
    if (!self)
        return;
    const int args[2] = {x, y};
    // The layer is given the untransformed point.
    Command(self, kSetRefPixel, args);
    // Both must be stored before FrameOf reads them back for the transformed point.
    Set(self, kRefX, x);
    Set(self, kRefY, y);
    int32_t rx = 0, ry = 0;
    Sprite_transformedRefPixel(Get(self, kTransform), FrameOf(self), &rx, &ry);
    // The sprite does not move here: its position stays, and only the point it is addressed by
    // changes.
    Set(self, kRefPixelX, rx);
    Set(self, kRefPixelY, ry);
}

void SpriteSetRefPixelPosition()
{
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    VmkitObject self = Receiver();
    if (!self)
        return;
    // Asking for x 50 with a transformed reference pixel at 7 puts the left edge at 43, and
    // getRefPixelX then answers 50 again. The layer needs no command, since painting passes the
    // position along.
    Set(self, kX, x - Get(self, kRefPixelX));
    Set(self, kY, y - Get(self, kRefPixelY));
}

void SpriteGetRefPixelX()
{
    VmkitObject self = Receiver();
    vmkitReturnInt(self ? Get(self, kX) + Get(self, kRefPixelX) : 0);
}

void SpriteGetRefPixelY()
{
    VmkitObject self = Receiver();
    vmkitReturnInt(self ? Get(self, kY) + Get(self, kRefPixelY) : 0);
}

// Makes index the current index of the sequence and shows its frame.
void ShowSequenceIndex(VmkitObject self, int32_t index)
{
    // Stored before the column test below, so the index moves on even when no frame position is
    // sent.
    Set(self, kSequenceIndex, index);
    // The array reference is read as a 32-bit field value and widened to a pointer.
    auto sequence = reinterpret_cast<VmkitObject>(static_cast<intptr_t>(Get(self, kSequence)));
    // Without a sequence the index is itself the frame number. With the sequence 4, 2 and index 1
    // the frame is 2, which in 3 columns of 16 x 20 frames lies at (32, 0).
    const uint32_t frame = static_cast<uint32_t>(sequence ? mxNativeMethod_getArrayElement(sequence, index)
                                                          : index);
    const uint32_t columns = static_cast<uint32_t>(Get(self, kFrameCols));
    if (columns == 0)
        return;  // the Java half refuses such an image before any frame native runs
    SendFramePosition(Get(self, kId), static_cast<int32_t>(frame % columns) * Get(self, kFrameW),
                      static_cast<int32_t>(frame / columns) * Get(self, kFrameH));
}

void SpriteSetFrame()
{
    const int32_t index = vmkitPopInt();
    VmkitObject self = Receiver();
    if (!self)
        return;
    // The unsigned comparison catches negative indexes as well: -1 turns into 4294967295, which is
    // beyond a count of zero or more.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(Get(self, kSequenceCount))) {
        mxNativeMethod_throwExceptionWithMessage(
            "java/lang/IndexOutOfBoundsException",
            "frameindex is equal to or greater than the length of the current frame sequence");
        return;
    }
    ShowSequenceIndex(self, index);
}

void SpriteNextFrame()
{
    VmkitObject self = Receiver();
    if (!self)
        return;
    // Wraps to the start: with 4 entries, index 3 becomes 4 and then 0.
    int32_t index = Get(self, kSequenceIndex) + 1;
    if (index >= Get(self, kSequenceCount))
        index = 0;
    ShowSequenceIndex(self, index);
}

void SpritePrevFrame()
{
    VmkitObject self = Receiver();
    if (!self)
        return;
    // Wraps to the end: with 4 entries, index 0 becomes -1 and then 3.
    int32_t index = Get(self, kSequenceIndex) - 1;
    if (index < 0)
        index = Get(self, kSequenceCount) - 1;
    ShowSequenceIndex(self, index);
}

void SpritePaint()
{
    VmkitObject g = vmkitPopObject();
    VmkitObject self = Receiver();
    // Tested before visibility, so a null graphics object throws even for a hidden sprite.
    if (!g) {
        mxNativeMethod_throwExceptionWithMessage(kNullPointer, "g is null");
        return;
    }
    if (!self || !Visible(self, g_sprite.ids[kFlags]))
        return;
    // The layer already has its frame and transform, so only the place is passed. An origin of 10
    // and a sprite x of 5 paint at 15.
    ZvGameLayerPaint(mxNativeMethod_getIntField(L().graphicsId, g), ZV_GAME_SPRITE, Get(self, kId),
                     mxNativeMethod_getIntField(L().graphicsOriginX, g) + Get(self, kX),
                     mxNativeMethod_getIntField(L().graphicsOriginY, g) + Get(self, kY));
}

void SpriteDefineCollisionRectangle()
{
    int32_t r[4];
    for (int i = 3; i >= 0; --i)
        r[i] = vmkitPopInt();
    VmkitObject self = Receiver();
    if (!self)
        return;
    // Refused before a field is written. A width or height of 0 is accepted.
    if (r[2] < 0 || r[3] < 0) {
        mxNativeMethod_throwExceptionWithMessage(kIllegalArgument, "specified width or height is less than 0");
        return;
    }
    // The four fields must be stored before FrameOf builds the frame for the transform below.
    Set(self, kCollisionX, r[0]);
    Set(self, kCollisionY, r[1]);
    Set(self, kCollisionW, r[2]);
    Set(self, kCollisionH, r[3]);
    Command(self, kSetCollisionRect, r);
    const int32_t transform = Get(self, kTransform);
    SpriteTransformed t{};
    if (!Sprite_transformFrame(transform, FrameOf(self), &t)) {
        mxNativeMethod_throwException(kIllegalArgument);
        return;
    }
    // The transform has not changed, so the stored reference pixel equals the new one as long as
    // the fields agree, and the position stays where it is.
    StoreTransformed(self, t, Get(self, kRefPixelX), Get(self, kRefPixelY));
    SendTransform(self, transform);
}

// Asks the porting layer when both parties are visible.
void Collides(VmkitObject self, bool otherVisible, int32_t pixelLevel, OtherKind kind, int32_t other, int32_t x,
              int32_t y)
{
    // A hidden party cannot collide, so the answer is 0 without a query.
    if (!Visible(self, g_sprite.ids[kFlags]) || !otherVisible) {
        vmkitReturnInt(0);
        return;
    }
    const ZvGameCollisionQuery query{
        pixelLevel != 0 ? 1 : 0, Get(self, kId), Get(self, kX), Get(self, kY), kind, other, x, y};
    vmkitReturnInt(ZvGameSpriteCollides(&query) ? 1 : 0);
}

// False (and the answer false) when the other party is null, which throws
// with the message first, or the receiver cannot be read.
bool Partners(VmkitObject self, VmkitObject other, const char* nullMessage)
{
    // On false the result 0 has already been handed to the VM, so the caller must return at once
    // and not answer again.
    if (!other)
        mxNativeMethod_throwExceptionWithMessage(kNullPointer, nullMessage);
    if (other && self)
        return true;
    vmkitReturnInt(0);
    return false;
}

// boolean collidesWith(Sprite s, boolean pixelLevel)
void SpriteCollidesWithSprite()
{
    const int32_t pixelLevel = vmkitPopInt();
    VmkitObject other = vmkitPopObject();
    VmkitObject self = Receiver();
    if (!Partners(self, other, "s is null"))
        return;
    // These reads need a non-null other and resolved ids. Partners has just confirmed both, since
    // a non-null self means Receiver resolved them.
    Collides(self, Visible(other, g_sprite.ids[kFlags]), pixelLevel, kOtherSprite, Get(other, kId), Get(other, kX),
             Get(other, kY));
}

// boolean collidesWith(TiledLayer t, boolean pixelLevel)
void SpriteCollidesWithTiledLayer()
{
    const int32_t pixelLevel = vmkitPopInt();
    VmkitObject other = vmkitPopObject();
    VmkitObject self = Receiver();
    if (!Partners(self, other, "t is null"))
        return;
    // A tiled layer's handle, position and flags are read through its own ids, not through those
    // of the sprite.
    Collides(self, Visible(other, L().tiledFlags), pixelLevel, kOtherTiledLayer,
             mxNativeMethod_getIntField(L().tiledId, other), mxNativeMethod_getIntField(L().tiledX, other),
             mxNativeMethod_getIntField(L().tiledY, other));
}

// boolean collidesWith(Image image, int x, int y, boolean pixelLevel)
void SpriteCollidesWithImage()
{
    const int32_t pixelLevel = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    VmkitObject image = vmkitPopObject();
    VmkitObject self = Receiver();
    if (!Partners(self, image, "image is null"))
        return;
    const bool offScreen = mxNativeMethod_getByteField(L().imageOffScreen, image) != 0;
    // An image has no visibility flag and no position of its own, so it counts as visible and
    // takes the x and y of the call.
    Collides(self, true, pixelLevel, offScreen ? kOtherMutableImage : kOtherImmutableImage,
             mxNativeMethod_getIntField(L().imageId, image), x, y);
}

void SpriteFinalize()
{
    VmkitObject self = Receiver();
    if (!self)
        return;
    const int32_t handle = Get(self, kId);
    // 0 marks a layer already destroyed and -1 a creation that failed; neither has anything to
    // release.
    if (handle == 0 || handle == -1)
        return;
    ZvGameLayerDestroy(ZV_GAME_SPRITE, handle);
    // Clearing the handle keeps a second finalize from destroying the same layer again.
    Set(self, kId, 0);
}

// collidesWith is overloaded, so its three rows carry a signature to tell them apart. Names that
// occur once leave it null.
const MxNativeEntry kNatives[] = {
    {kSprite, "initClass", nullptr, SpriteInit},
    {kSprite, "createLayer", nullptr, SpriteCreate},
    {kSprite, "setLayerImage", nullptr, SpriteSetImage},
    {kSprite, "setCollisionRect", nullptr, SpriteSetCollisionRect},
    {kSprite, "setFramePosition", nullptr, SpriteSetFramePosition},
    {kSprite, "setTransform", nullptr, SpriteSetTransform},
    {kSprite, "defineReferencePixel", nullptr, SpriteDefineReferencePixel},
    {kSprite, "setRefPixelPosition", nullptr, SpriteSetRefPixelPosition},
    {kSprite, "getRefPixelX", nullptr, SpriteGetRefPixelX},
    {kSprite, "getRefPixelY", nullptr, SpriteGetRefPixelY},
    {kSprite, "setFrame", nullptr, SpriteSetFrame},
    {kSprite, "nextFrame", nullptr, SpriteNextFrame},
    {kSprite, "prevFrame", nullptr, SpritePrevFrame},
    {kSprite, "paint", nullptr, SpritePaint},
    {kSprite, "defineCollisionRectangle", nullptr, SpriteDefineCollisionRectangle},
    {kSprite, "collidesWith", "(Ljavax/microedition/lcdui/game/Sprite;Z)Z", SpriteCollidesWithSprite},
    {kSprite, "collidesWith", "(Ljavax/microedition/lcdui/game/TiledLayer;Z)Z", SpriteCollidesWithTiledLayer},
    {kSprite, "collidesWith", "(Ljavax/microedition/lcdui/Image;IIZ)Z", SpriteCollidesWithImage},
    {kSprite, "finalize", nullptr, SpriteFinalize},
};

}  // namespace

int TevSpriteNatives_register()
{
    return mxNatives_register(kNatives);
}
