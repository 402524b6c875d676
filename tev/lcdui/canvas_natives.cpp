/*
 * Connects the Java screen classes to the display, the keys, the soft keys and the UI event
 * queues. The natives take their arguments off the VM stack from last to first, with the receiver
 * of an instance method last, and then return a result if the method has one. Sizes, game actions,
 * field ids and the list of null displayables are kept in one shared state. loadGameActions has to
 * run before the game action lookups can answer, and the buffer size must have been measured
 * before it is read. GameCanvas draws into an off-screen surface that flushBuffer copies to the
 * screen inside a begin and end pair.
 */
#include "canvas_natives.h"

#include "km_service.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_key_table.h"
#include "mx_lifecycle_natives.h"
#include "mx_list.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_video.h"
#include "tev_host_services.h"
#include "zv_device_services.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include "utils/not_provided.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstdio>

namespace {

// Class names in the VM's slash form, used to bind the natives and, for some of them, to find the
// loaded class.
const char kCanvas[] = "javax/microedition/lcdui/Canvas";
const char kGameCanvas[] = "javax/microedition/lcdui/game/GameCanvas";
const char kDisplayable[] = "javax/microedition/lcdui/Displayable";
const char kDisplay[] = "javax/microedition/lcdui/Display";
const char kGraphics[] = "javax/microedition/lcdui/Graphics";
const char kImage[] = "javax/microedition/lcdui/Image";
const char kOnScreenGraphics[] = "javax/microedition/lcdui/OnScreenGraphics";
const char kScreen[] = "javax/microedition/lcdui/Screen";
const char kScreenOption[] = "com/moltra/micro/lcdui/ScreenOption";
const char kEventPoster[] = "com/moltra/micro/lcdui/MidpEventPoster";
const char kMediaControl[] = "com/moltra/media/core/MediaControl";
// The list of null displayables stores a pointer to this text, not a copy, so it must stay in
// static storage.
const char kNullDisplayable[] = "javax/microedition/midlet/NullDisplayable";
const char kUiStatuses[] = "com/moltra/micro/lcdui/UiStatuses";

// The host's table holds 12 entries for key indexes 0 to 11, then 5 for indexes 16 to 20.
constexpr int kHostGameActions = 17;
// First word of a MIDP event as it lies in the queue. PostMidpEvent compares it to recognise a
// waiting event.
constexpr int kMidpEventKind = 3;
constexpr int kDuplicateEventType = 4;
constexpr int kScreenExitCode = -127;

// The canvas size follows the current layout or what Java set, while the buffer size is that of
// the full-screen layout. gameActions is indexed by key index, not by key code. The four ids are
// usable only once gameCanvasResolved is 1.
struct CanvasNativesState {
    int32_t canvasWidth;
    int32_t canvasHeight;
    int32_t bufferWidth;
    int32_t bufferHeight;
    int32_t gameActions[MX_KEY_POSITIONS];
    int32_t gameCanvasResolved;
    int32_t gfxContextId;
    int32_t suppressGameKeyId;
    int32_t canvasHeightId;
    int32_t imageId;
    int32_t nullListCreated;
    mxList nullDisplayables;  // values: class names (static strings)
};

MX_VMBSS(CanvasNativesState, g_canvas);

// ---- Sizes ------------------------------------------------------------------

int32_t ScreenSurface()
{
    // The surface is asked for on each call and not cached here.
    ZvVideoProperty property{};
    ZvGetVideoProperty(&property);
    return property.screenSurface;
}

// The screen's size in the full-screen layout. In the normal layout the
// display is switched to full screen for the measurement and back.
void FullScreenSize(int* width, int* height)
{
    const int32_t screen = ScreenSurface();
    if (mxDisplay_getFullScreenMode()) {
        *width = ZvSurfaceGetWidth(screen);
        *height = ZvSurfaceGetHeight(screen);
        return;
    }
    // Both dimensions are read within a single switch, so the layout changes only once for the
    // pair.
    kjava_gfx_setFullScreenMode(1);
    *width = ZvSurfaceGetWidth(screen);
    *height = ZvSurfaceGetHeight(screen);
    // Without the switch back the display would stay in full screen after a mere size query.
    kjava_gfx_setFullScreenMode(0);
}

// static void setSize(int width, int height, int unused)
void CanvasSetSize()
{
    // The unused argument is on top of the stack and has to come off first. Otherwise its value
    // would be taken for the height.
    vmkitPopInt();
    g_canvas.canvasHeight = vmkitPopInt();
    g_canvas.canvasWidth = vmkitPopInt();
}

// Answers from the stored size without measuring. The value is the one left by the latest setSize
// or updateSize.
void CanvasNativeGetWidth()
{
    std::printf("Java_javax_microedition_lcdui_Canvas_nativeGetWidth() returns %d\n", g_canvas.canvasWidth);
    vmkitReturnInt(g_canvas.canvasWidth);
}

void CanvasNativeGetHeight()
{
    std::printf("Java_javax_microedition_lcdui_Canvas_nativeGetHeight() returns %d\n", g_canvas.canvasHeight);
    vmkitReturnInt(g_canvas.canvasHeight);
}

// int updateSize(): the canvas size in the current layout; the soft-key
// count of the layout (2 normal, 0 full screen).
void CanvasUpdateSize()
{
    // Overwrites the same two fields as setSize, so nativeGetWidth and nativeGetHeight give the
    // measured size from here on.
    ZvVideoProperty property{};
    ZvGetVideoProperty(&property);
    g_canvas.canvasWidth = ZvSurfaceGetWidth(property.screenSurface);
    g_canvas.canvasHeight = ZvSurfaceGetHeight(property.screenSurface);
    vmkitReturnInt(property.layout);
}

// Measures width and height together and drops the height. In the normal layout each call switches
// the display to full screen and back.
void CanvasFullScreenWidth()
{
    int width = 0, height = 0;
    FullScreenSize(&width, &height);
    vmkitReturnInt(width);
}

void CanvasFullScreenHeight()
{
    int width = 0, height = 0;
    FullScreenSize(&width, &height);
    vmkitReturnInt(height);
}

// ---- Keys ---------------------------------------------------------------------

void CanvasLoadGameActions()
{
    // The table starts as zeros, so without a host function the key indexes all end up with action
    // 0.
    int table[kHostGameActions] = {};
    const TevHostServices& host = TevHost_services();
    if (host.gameActions)
        host.gameActions(table);
    else
        ReportNotProvided("CanvasLoadGameActions", "KeyMap_GetGameActions");
    // The whole array is cleared first because the two copies below leave gaps: indexes 12 to 15
    // and those above 20 keep action 0.
    for (int i = 0; i < MX_KEY_POSITIONS; ++i)
        g_canvas.gameActions[i] = 0;
    for (int i = 0; i < 12; ++i)
        g_canvas.gameActions[i] = table[i];
    // The last five entries skip over the gap: table[12] goes to index 16 and table[16] to index
    // 20.
    for (int i = 0; i < 5; ++i)
        g_canvas.gameActions[16 + i] = table[12 + i];
}

// static int getKeyCodeOfGameAction(int action): the highest key index
// with the action, so the navigation keys win over the digits.
void CanvasKeyCodeOfGameAction()
{
    const int32_t action = vmkitPopInt();
    // The search runs downwards and stops at the first match. If indexes 2 and 16 share an action,
    // the key code of index 16 is returned.
    for (int index = MX_KEY_POSITIONS - 1; index >= 0; --index) {
        if (g_canvas.gameActions[index] == action) {
            vmkitReturnInt(mxKeyTable_getKeyCode(index));
            return;
        }
    }
    // No key has the action.
    vmkitReturnInt(0);
}

// static String getKeyName(int code): the key table keeps its names as
// UTF-16, so the String is made from them directly.
void CanvasKeyName()
{
    const int32_t code = vmkitPopInt();
    const char16_t* name = nullptr;
    int length = 0;
    // A code without a name gives a null String and no exception.
    if (!mxKeyTable_getKeyName(code, &name, &length)) {
        vmkitReturnObject(nullptr);
        return;
    }
    vmkitReturnObject(mxNativeMethod_newString(reinterpret_cast<const WCHAR*>(name), length));
}

// Three outcomes are kept apart: -1 for a code the key table does not know, 0 for a known key
// outside the action table, and otherwise the loaded action. The test against MX_KEY_POSITIONS
// also keeps the array read in range.
void CanvasGameActionOfKey()
{
    const int index = mxKeyTable_indexOf(vmkitPopInt());
    if (index < 0)
        vmkitReturnInt(-1);
    else if (index >= MX_KEY_EXT_BASE || index >= MX_KEY_POSITIONS)
        vmkitReturnInt(0);
    else
        vmkitReturnInt(g_canvas.gameActions[index]);
}

// Constant answers shared by methods that take no arguments from the stack. A method with
// parameters cannot be bound to these functions, as its arguments would be left on the stack.
void ReturnOne()
{
    vmkitReturnInt(1);
}

void ReturnZero()
{
    vmkitReturnInt(0);
}

void ReturnMinusOne()
{
    vmkitReturnInt(-1);
}

// ---- GameCanvas ---------------------------------------------------------------

bool GameCanvasResolve()
{
    // The ids are looked up once and then reused. Only classes that are already loaded are found,
    // so an early call can fail. Nothing is marked as resolved in that case, and a later call
    // tries again.
    if (g_canvas.gameCanvasResolved)
        return true;
    VmkitClass graphics = vmkitFindLoadedClass(kGraphics);
    VmkitClass image = vmkitFindLoadedClass(kImage);
    VmkitClass gameCanvas = vmkitFindLoadedClass(kGameCanvas);
    VmkitClass canvas = vmkitFindLoadedClass(kCanvas);
    // All four classes must be present before any id is stored, so the ids are either all looked
    // up or all left alone.
    if (!graphics || !image || !gameCanvas || !canvas)
        return false;
    g_canvas.gfxContextId = mxNativeMethod_getFieldId("m_GfxContextID", "I", gameCanvas);
    g_canvas.suppressGameKeyId = mxNativeMethod_getFieldId("m_bSuppressGameKey", "Z", gameCanvas);
    g_canvas.canvasHeightId = mxNativeMethod_getFieldId("_height", "I", canvas);
    g_canvas.imageId = mxNativeMethod_getFieldId("_nId", "I", image);
    g_canvas.gameCanvasResolved = 1;
    return true;
}

// The buffer takes the full-screen size even in the normal layout. GameCanvasFlush makes up for
// the difference in height when it copies.
void SetBufferSize()
{
    int width = 0, height = 0;
    FullScreenSize(&width, &height);
    g_canvas.bufferWidth = width;
    g_canvas.bufferHeight = height;
}

// static void initClassAndSize(): once, on the first call that finds the
// classes.
void GameCanvasInit()
{
    if (g_canvas.gameCanvasResolved || !GameCanvasResolve())
        return;
    SetBufferSize();
}

// Gives the width SetBufferSize stored. Nothing is measured, so the layout is not switched.
void GameCanvasBufferWidth()
{
    vmkitReturnInt(g_canvas.bufferWidth);
}

void GameCanvasBufferHeight()
{
    vmkitReturnInt(g_canvas.bufferHeight);
}

void GameCanvasRecomputeSize()
{
    // The receiver is not needed but must leave the stack. The measurement itself does not depend
    // on the GameCanvas classes being resolved.
    vmkitPopObject();
    SetBufferSize();
}

// Makes a new context on the screen surface at each call. A failure comes back as -1 without an
// exception, unlike in createContext of Graphics. GameCanvasFinalize frees the context it finds in
// m_GfxContextID.
void GameCanvasCreateScreenContext()
{
    vmkitReturnInt(ZvGraphicsCreate(ScreenSurface()));
}

// void setSuppressGameKey(boolean)
void GameCanvasSetSuppress()
{
    const int32_t suppress = vmkitPopInt();
    VmkitObject self = vmkitPopObject();
    // A boolean field is written as a byte, and any non-zero argument is stored as 1. If the
    // classes are not resolved yet, the call changes nothing.
    if (GameCanvasResolve())
        mxNativeMethod_setByteField(g_canvas.suppressGameKeyId, self, suppress != 0 ? 1 : 0);
}

// static int getImageHandle(Image)
void GameCanvasImageHandle()
{
    VmkitObject image = vmkitPopObject();
    // The return value is set even though an exception is pending. 0 is also the answer while the
    // classes are not resolved.
    if (!image) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnInt(0);
        return;
    }
    vmkitReturnInt(GameCanvasResolve() ? mxNativeMethod_getIntField(g_canvas.imageId, image) : 0);
}

int HostKeyStates()
{
    const TevHostServices& host = TevHost_services();
    // A host without this function is reported and then treated as giving 0, so the game goes on
    // without key states.
    if (!host.gameKeyStates) {
        ReportNotProvided("GameCanvasKeyStates", "KeyMap_GetGameKeyStates");
        return 0;
    }
    return host.gameKeyStates();
}

void GameCanvasKeyStates()
{
    vmkitReturnInt(HostKeyStates());
}

// Asks the host for the states and drops the answer. Nothing is cleared on this side, so the
// clearing rests on what the host does when it is read.
void GameCanvasClearKeyStates()
{
    HostKeyStates();
}

void GameCanvasFinalize()
{
    VmkitObject self = vmkitPopObject();
    // Without the field ids the context cannot be found, so nothing is freed.
    if (!self || !GameCanvasResolve())
        return;
    const int32_t context = mxNativeMethod_getIntField(g_canvas.gfxContextId, self);
    // 0 and -1 mean that no context is held. Clearing the field after the free keeps a second
    // finalize from freeing it twice.
    if (context != 0 && context != -1) {
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(context)));
        mxNativeMethod_setIntField(g_canvas.gfxContextId, self, 0);
    }
}

// static void flushBuffer(Canvas c, int x, int y, int w, int h, int bufferHeight,
//                         int gc, int offscreen, boolean skip, boolean region)
void GameCanvasFlush()
{
    // All ten arguments are taken off before the first return, so the stack is balanced whichever
    // way the call ends.
    const int32_t region = vmkitPopInt();
    const int32_t skip = vmkitPopInt();
    const int32_t offscreen = vmkitPopInt();
    const int32_t gc = vmkitPopInt();
    const int32_t bufferHeight = vmkitPopInt();
    const int32_t h = vmkitPopInt();
    const int32_t w = vmkitPopInt();
    const int32_t y = vmkitPopInt();
    const int32_t x = vmkitPopInt();
    VmkitObject canvas = vmkitPopObject();
    // Another object holds the screen (a system screen over the canvas).
    if (mxNativeMethod_getStaticObjectField("occupyScreenObject", "Ljava/lang/Object;", kUiStatuses))
        return;
    // Nothing has been opened or drawn yet, so leaving here needs no clean-up.
    if (skip || !canvas || !GameCanvasResolve())
        return;
    // Lines up the bottom edges of buffer and canvas. A canvas 280 high with a buffer of 320 gives
    // top = -40, so buffer row 40 lands on screen row 0, and a region at y = 50 is shown from row
    // 10.
    const int32_t top = mxNativeMethod_getIntField(g_canvas.canvasHeightId, canvas) - bufferHeight;
    ZvScreenBeginUpdate();
    // The clip keeps the change to the requested rectangle even when the whole buffer is drawn. It
    // stays set on gc afterwards.
    const int32_t clip[4] = {x, y + top, w, h};
    ZvGraphicsSetClip(gc, clip);
    // With the region flag the surface holds only the region; otherwise it is
    // the whole buffer.
    if (region)
        ZvGraphicsDrawOffScreen(gc, offscreen, x, y + top, 0);
    else
        ZvGraphicsDrawOffScreen(gc, offscreen, 0, top, 0);
    // Closes the update opened above and asks for the repaint at once. There must be no return
    // between the two calls, or the update would stay open.
    ZvScreenEndUpdate(1);
}

// ---- Displayable ----------------------------------------------------------------

void DisplayableSetFullScreenMode()
{
    const int32_t value = vmkitPopInt();
    vmkitPopObject();
    // Any non-zero value is passed on as 1, and the answer of the flag's setter goes back to Java.
    vmkitReturnInt(Displayable_setFullScreenFlag(value != 0 ? 1 : 0));
}

void DisplayableGetFullScreenMode()
{
    vmkitPopObject();
    vmkitReturnInt(mxDisplay_getFullScreenMode());
}

// static int getSoftKeyOfCommand(int code): codes 100 to 106.
void DisplayableSoftKeyOfCommand()
{
    // Maps code - 100 to an entry of the soft-key command table, whose order differs from that of
    // the codes: code 102 reads entry 3 and code 104 reads entry 6.
    static const int kEntryOfCode[ZV_SOFTKEY_COMMANDS] = {0, 1, 3, 2, 6, 4, 5};
    const int32_t code = vmkitPopInt();
    // The range check guards both array reads. A code outside it gives -1.
    if (code < 100 || code >= 100 + ZV_SOFTKEY_COMMANDS) {
        vmkitReturnInt(-1);
        return;
    }
    vmkitReturnInt(mxSoftKeyCommandTable_get()[kEntryOfCode[code - 100]]);
}

// Goes from key index to key code. DisplayablePlatformKeyCode goes the other way.
void DisplayableTranslateKeyCode()
{
    const int32_t index = vmkitPopInt();
    vmkitPopObject();
    vmkitReturnInt(mxKeyTable_getKeyCodeEx(index));
}

void DisplayablePlatformKeyCode()
{
    const int32_t code = vmkitPopInt();
    vmkitPopObject();
    // Code 0 counts as no key and gives -1 without a search of the key table.
    vmkitReturnInt(code == 0 ? -1 : mxKeyTable_indexOf(code));
}

// Tells Java where the extension keys begin. From this index on, getGameActionOfKey answers 0.
void DisplayableFirstExtensionIndex()
{
    vmkitReturnInt(MX_KEY_EXT_BASE);
}

void DisplayableAckDisplaySize()
{
    Displayable_ackDisplaySizeChange();
}

void DisplayableDisplaySizePending()
{
    vmkitReturnInt(Displayable_isDisplaySizeChangePending());
}

// static int[] getCommandOrder(): entry n is the place of Command type n.
void DisplayableCommandOrder()
{
    // Command types start at 1, so entry 0 belongs to none of them. BACK, type 2, has place 1,
    // EXIT, type 7, has place 2, and HELP, type 5, has the last place, 8.
    static const int32_t kOrder[9] = {0, 6, 1, 3, 5, 8, 4, 2, 7};
    // Null with the exception pending when the array cannot be made.
    vmkitReturnObject(mxNativeMethod_newIntArray(kOrder, 9));
}

// static void setSoftKeyLabel(int index, String label)
void DisplayableSetSoftKeyLabel()
{
    VmkitObject label = vmkitPopObject();
    const int32_t index = vmkitPopInt();
    // Both arguments are already off the stack, so the early returns leave nothing behind.
    if (!label) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // The characters are used from a native copy that belongs to this function. It is freed at the
    // end whether or not the label was set.
    mxNativeString* copy = mxNativeMethod_copyString(label);
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    // An empty label is not passed on, so this call does not replace a label set before. The soft
    // keys are numbered from 1 on the other side: Java's index 0 becomes 1.
    if (copy->count > 0)
        ZvSoftKeySetLabel(copy->chars, copy->count, index + 1);
    mxNativeMethod_freeString(copy);
}

void DisplayableClearSoftKeyLabels()
{
    ZvSoftKeyClearLabels();
}

void DisplayablePaintSoftKeys()
{
    vmkitPopObject();
    ZvSoftKeyShowLabels();
}

// void _setFocusState(int state)
void DisplayableSetFocusState()
{
    const int32_t state = vmkitPopInt();
    vmkitPopObject();
    // Only the low four bits count: a state of 0x13 sets mask 3. Focus uses the arrow mask and
    // scrolling the extra mask, so neither overwrites the other.
    ZvSoftKeySetArrowMask(state & 15);
}

// void _setScrollState(int state)
void DisplayableSetScrollState()
{
    const int32_t state = vmkitPopInt();
    vmkitPopObject();
    ZvSoftKeySetExtraMask(state & 15);
}

// For options that have no effect here. The argument still has to be taken off the stack.
void PopOneInt()
{
    vmkitPopInt();
}

// Takes off four numbers and the receiver and does nothing with them.
void DisplayableSetScrollPosition()
{
    for (int i = 0; i < 4; ++i)
        vmkitPopInt();
    vmkitPopObject();
}

// ---- Display ---------------------------------------------------------------------

void DisplayVideoWord()
{
    vmkitReturnInt(mxVideo_getProperty()->alphaLevels);
}

// Undoes both _setFocusState and _setScrollState, as each of them sets one of these masks.
void DisplayResetSoftKeyMasks()
{
    ZvSoftKeySetExtraMask(0);
    ZvSoftKeySetArrowMask(0);
}

// Puts the class name on the list once, and later calls return 0 without adding it again. If the
// append fails the flag stays unset, so the next call can try once more.
void DisplayRegisterNullDisplayable()
{
    if (g_canvas.nullListCreated) {
        vmkitReturnInt(0);
        return;
    }
    if (mxList_append(&g_canvas.nullDisplayables, reinterpret_cast<intptr_t>(kNullDisplayable)) != 0) {
        vmkitReturnInt(-1);
        return;
    }
    g_canvas.nullListCreated = 1;
    vmkitReturnInt(0);
}

// static int isRealDisplayable(Displayable)
void DisplayIsRealDisplayable()
{
    VmkitObject displayable = vmkitPopObject();
    // While the list is empty each displayable counts as real. Instances of subclasses of a listed
    // class count as null displayables too. A class that is not loaded is passed over, as no
    // object of it can exist.
    for (mxListNode* node = g_canvas.nullDisplayables.head; node; node = node->next) {
        VmkitClass klass = vmkitFindLoadedClass(reinterpret_cast<const char*>(node->value));
        if (klass && displayable && vmkitIsInstanceOf(displayable, klass)) {
            vmkitReturnInt(0);
            return;
        }
    }
    // Reached for a null argument as well, which therefore counts as real.
    vmkitReturnInt(1);
}

void DisplayFlashBacklight()
{
    vmkitReturnInt(ZvDeviceStartBacklightFlash(vmkitPopInt()));
}

void DisplayStopBacklightFlash()
{
    vmkitReturnInt(ZvDeviceStopBacklightFlash());
}

void DisplayVibrate()
{
    vmkitReturnInt(ZvDeviceStartVibration(vmkitPopInt()));
}

void DisplayStopVibration()
{
    vmkitReturnInt(ZvDeviceStopVibration());
}

void DisplayConstant()
{
    vmkitReturnInt(50);
}

// ---- Screen updates -------------------------------------------------------------------

void ScreenBeginUpdate()
{
    // Opens an update that endUpdate has to close. GameCanvasFlush uses the same pair for its own
    // drawing.
    ZvScreenBeginUpdate();
}

// void endUpdate(boolean repaintNow)
void ScreenEndUpdate()
{
    // The flag decides whether the repaint is asked for at once, and any non-zero value counts as
    // 1.
    const int32_t repaintNow = vmkitPopInt();
    vmkitPopObject();
    ZvScreenEndUpdate(repaintNow != 0 ? 1 : 0);
}

// ---- MIDP events ---------------------------------------------------------------------

// static void postMidpEventNative(int type, int p1, int p2, int p3, int p4)
void PostMidpEvent()
{
    int32_t p[4];
    // The last parameter is on top of the stack, so the array is filled from the back. p[0] is
    // then the first parameter, and the type comes off last.
    for (int i = 3; i >= 0; --i)
        p[i] = vmkitPopInt();
    const int32_t type = vmkitPopInt();
    if (KmPostMidpEvent(type, p[0], p[1], p[2], p[3]))
        return;
    // A full queue whose first event is this same type-4 event already
    // carries what the caller wants.
    int32_t waiting[MX_EVENT_MAX_WORDS];
    // Starts at 0 so that the comparison below fails if the peek delivers nothing.
    int count = 0;
    mxEvent_peek(mxUiEvent_queues()->midp, waiting, &count);
    // A queued event is six words: the kind, the type and four parameters. Only the first waiting
    // event is compared and only type 4 is let through, so a full queue that starts with {3, 4, 1,
    // 2, 0, 0} absorbs another type 4 event with parameters 1, 2, 0, 0.
    if (count == 6 && waiting[0] == kMidpEventKind && waiting[1] == kDuplicateEventType &&
        type == kDuplicateEventType && waiting[2] == p[0] && waiting[3] == p[1] && waiting[4] == p[2] &&
        waiting[5] == p[3])
        return;
    mxTrace_error("## fail post MIDP event type:%d param1:%d param2:%d param3:%d param4:%d\n", type, p[0], p[1],
                  p[2], p[3]);
    // An event that was neither queued nor already waiting is treated as fatal and not silently
    // dropped. The trace comes first so that its details are on record.
    mxNativeMethod_fatal("Could not post MIDP event.");
}

// static void signalEvent4(boolean post)
void SignalEvent4()
{
    // The same method raises and withdraws the signal: true posts event 4 and false clears it.
    // Event 5 can only be posted from here.
    if (vmkitPopInt() != 0)
        KmPostSignalEvent4();
    else
        KmClearSignalEvent4();
}

void SignalEvent5()
{
    KmPostSignalEvent5();
}

// static void postDisplaySizeEvent(int width, int height)
void DisplaySizeEvent()
{
    // The height was pushed last, so it comes off first. Swapping these two lines would swap the
    // dimensions.
    const int32_t height = vmkitPopInt();
    const int32_t width = vmkitPopInt();
    KmPostDisplaySizeEvent(width, height);
}

// Ends the run with a fixed exit code. Screen and ScreenOption share it.
void ScreenExit()
{
    mxNativeMethod_exit(kScreenExitCode);
}

// Binds each Java method to its function by class and method name. The function must take off
// exactly the arguments that its method declares, which also limits which methods can share one.
// No name occurs twice within a class, so the signatures are left out.
const MxNativeEntry kNatives[] = {
    {kCanvas, "setSize", nullptr, CanvasSetSize},
    {kCanvas, "nativeGetWidth", nullptr, CanvasNativeGetWidth},
    {kCanvas, "nativeGetHeight", nullptr, CanvasNativeGetHeight},
    {kCanvas, "updateSize", nullptr, CanvasUpdateSize},
    {kCanvas, "getFullScreenWidth", nullptr, CanvasFullScreenWidth},
    {kCanvas, "getFullScreenHeight", nullptr, CanvasFullScreenHeight},
    {kCanvas, "loadGameActions", nullptr, CanvasLoadGameActions},
    {kCanvas, "getKeyCodeOfGameAction", nullptr, CanvasKeyCodeOfGameAction},
    {kCanvas, "getKeyNameOfCode", nullptr, CanvasKeyName},
    {kCanvas, "getGameActionOfKey", nullptr, CanvasGameActionOfKey},
    {kCanvas, "isResizeable", nullptr, ReturnOne},
    {kCanvas, "getFixedScreenHandle", nullptr, ReturnMinusOne},
    {kGameCanvas, "initClassAndSize", nullptr, GameCanvasInit},
    {kGameCanvas, "getBufferWidth", nullptr, GameCanvasBufferWidth},
    {kGameCanvas, "getBufferHeight", nullptr, GameCanvasBufferHeight},
    {kGameCanvas, "recomputeSize", nullptr, GameCanvasRecomputeSize},
    {kGameCanvas, "createScreenContext", nullptr, GameCanvasCreateScreenContext},
    {kGameCanvas, "setSuppressGameKey", nullptr, GameCanvasSetSuppress},
    {kGameCanvas, "getImageHandle", nullptr, GameCanvasImageHandle},
    {kGameCanvas, "getKeyStates", nullptr, GameCanvasKeyStates},
    {kGameCanvas, "clearKeyStates", nullptr, GameCanvasClearKeyStates},
    {kGameCanvas, "finalize", nullptr, GameCanvasFinalize},
    {kGameCanvas, "flushBuffer", nullptr, GameCanvasFlush},
    {kDisplayable, "nativeSetFullScreenMode", nullptr, DisplayableSetFullScreenMode},
    {kDisplayable, "nativeGetFullScreenMode", nullptr, DisplayableGetFullScreenMode},
    {kDisplayable, "_setScrollPosition", nullptr, DisplayableSetScrollPosition},
    {kDisplayable, "setSoftKeyLabel", nullptr, DisplayableSetSoftKeyLabel},
    {kDisplayable, "clearSoftKeyLabels", nullptr, DisplayableClearSoftKeyLabels},
    {kDisplayable, "nativePaintSoftkey", nullptr, DisplayablePaintSoftKeys},
    {kDisplayable, "_setFocusState", nullptr, DisplayableSetFocusState},
    {kDisplayable, "_setScrollState", nullptr, DisplayableSetScrollState},
    {kDisplayable, "getSoftKeyOfCommand", nullptr, DisplayableSoftKeyOfCommand},
    {kDisplayable, "translateKeyCode", nullptr, DisplayableTranslateKeyCode},
    {kDisplayable, "_getPlatformKeyCode", nullptr, DisplayablePlatformKeyCode},
    {kDisplayable, "getFirstExtensionIndex", nullptr, DisplayableFirstExtensionIndex},
    {kDisplayable, "ackDisplaySizeChange", nullptr, DisplayableAckDisplaySize},
    {kDisplayable, "isDisplaySizeChangePending", nullptr, DisplayableDisplaySizePending},
    {kDisplayable, "getCommandOrder", nullptr, DisplayableCommandOrder},
    {kDisplayable, "setOption", nullptr, PopOneInt},
    {kDisplayable, "getTickerHeight", nullptr, ReturnZero},
    {kDisplayable, "getTitleHeight", nullptr, ReturnZero},
    {kMediaControl, "setOption", nullptr, PopOneInt},
    {kDisplay, "getVideoWord", nullptr, DisplayVideoWord},
    {kDisplay, "resetSoftKeyMasks", nullptr, DisplayResetSoftKeyMasks},
    {kDisplay, "registerNullDisplayable", nullptr, DisplayRegisterNullDisplayable},
    {kDisplay, "isRealDisplayable", nullptr, DisplayIsRealDisplayable},
    {kDisplay, "flashBacklight", nullptr, DisplayFlashBacklight},
    {kDisplay, "stopBacklightFlash", nullptr, DisplayStopBacklightFlash},
    {kDisplay, "vibrate", nullptr, DisplayVibrate},
    {kDisplay, "stopVibration", nullptr, DisplayStopVibration},
    {kDisplay, "getConstant", nullptr, DisplayConstant},
    {kOnScreenGraphics, "beginUpdate", nullptr, ScreenBeginUpdate},
    {kOnScreenGraphics, "endUpdate", nullptr, ScreenEndUpdate},
    {kEventPoster, "postMidpEventNative", nullptr, PostMidpEvent},
    {kEventPoster, "signalEvent4", nullptr, SignalEvent4},
    {kEventPoster, "signalEvent5", nullptr, SignalEvent5},
    {kEventPoster, "postDisplaySizeEvent", nullptr, DisplaySizeEvent},
    {kScreen, "exitScreen", nullptr, ScreenExit},
    {kScreenOption, "exitScreen", nullptr, ScreenExit},
};

}  // namespace

// Hands the result of the registration back to the caller.
int TevCanvasNatives_register()
{
    return mxNatives_register(kNatives);
}
