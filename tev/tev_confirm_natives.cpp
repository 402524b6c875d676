/*
 * Binds the natives of a Java class to the TevConfirm functions. A native pops its arguments from
 * the VM stack itself, last argument first and the receiver after them, or leaves that to a
 * TevNative helper, and then calls the toolkit. Natives that handle strings themselves work on
 * copies of the characters and release them after the call, and they turn a negative result into
 * an OutOfMemoryError. The table at the end ties each function to a Java name and signature, and
 * registration hands that table to the VM kit.
 */
#include "tev_confirm_natives.h"

#include "tev_confirm.h"
#include "tev_native.h"
#include "zv_graphics.h"

#include "mx_native_method.h"
#include "mx_native_table.h"

#include <vmkit/vmkit.h>

namespace {

constexpr char kConfirmClass[] = "com/moltra/tev/TevConfirm";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

void Create()
{
    TevNative_create(TevConfirm_create);
}

void Destroy()
{
    TevNative_destroy(TevConfirm_destroy);
}

// Its Java signature has no argument, while nativeDestroy is passed the handle as an int, so here
// the handle has to come from the object being finalized.
void Finalize()
{
    TevNative_finalize(TevConfirm_destroy);
}

// static (int graphics context, int dialog handle)
void PaintToRealScreen()
{
    const TevHandle dialog = static_cast<TevHandle>(vmkitPopInt());
    const int32_t graphics = vmkitPopInt();
    ZvScreenBeginUpdate();
    // The order is x, y, width, height. Setting the clip before the paint confines the drawing to
    // the dialog's own bounds.
    const int32_t clip[4] = {TevComponent_getX(dialog), TevComponent_getY(dialog), TevComponent_getWidth(dialog),
                             TevComponent_getHeight(dialog)};
    ZvGraphicsSetClip(graphics, clip);
    TevComponent_paint(dialog, graphics);
    ZvScreenEndUpdate(1);
}

void SetPermissionIndex()
{
    TevNative_setInt(TevConfirm_setPermissionIndex);
}

void SetMessage()
{
    TevNative_setString(TevConfirm_setMessage);
}

void SetInitialInteractionMode()
{
    TevNative_setInt(TevConfirm_setInitialInteractionMode);
}

// Does not go through TevNative_setInt as the other int setters do: this one can fail while making
// an item, and its result has to become an exception.
void SetInteractionModes()
{
    const int32_t mask = vmkitPopInt();
    const TevHandle dialog = TevNative_popThisHandle();
    if (TevConfirm_setInteractionModes(dialog, mask) < 0)
        mxNativeMethod_throwException(kOutOfMemory);
}

void SetTextOk()
{
    TevNative_setString(TevConfirm_setTextOk);
}

void SetOkKeyPos()
{
    TevNative_setInt(TevConfirm_setOkKeyPos);
}

void SetTextCancel()
{
    TevNative_setString(TevConfirm_setTextCancel);
}

void SetCancelKeyPos()
{
    TevNative_setInt(TevConfirm_setCancelKeyPos);
}

void SetDialogType()
{
    TevNative_setInt(TevConfirm_setDialogType);
}

void SetNativeDialogEvtHandler()
{
    TevConfirm_setNativeDialogEvtHandler();
}

void SetTitle()
{
    TevNative_setString(TevConfirm_setTitle);
}

void SetBackgroundColor()
{
    // The color lies above the receiver on the stack, so it is popped in a statement of its own.
    // C++ does not fix the order in which call arguments are evaluated, and two pops inside one
    // call could swap the values.
    const uint32_t color = static_cast<uint32_t>(vmkitPopInt());
    TevConfirm_setBackgroundColor(TevNative_popThisHandle(), color);
}

void SetForegroundColor()
{
    const uint32_t color = static_cast<uint32_t>(vmkitPopInt());
    TevConfirm_setForegroundColor(TevNative_popThisHandle(), color);
}

// (this, boolean keep, String s0 .. s5): slots 5 down to 0; a string that
// cannot be made throws and the next one is still stored. With keep the
// list is rebuilt from every slot and then narrowed back to the modes in
// force, with the initial mode selected again.
void SetTextChoices()
{
    VmkitObject strings[TEV_CONFIRM_CHOICES];
    for (int32_t slot = TEV_CONFIRM_CHOICES - 1; slot >= 0; --slot)
        strings[slot] = vmkitPopObject();
    const bool keep = vmkitPopInt() != 0;
    VmkitObject self = vmkitPopObject();
    // Seven slots: the receiver is at 0 and string s0 to s5 at 1 to 6, so the text for choice slot
    // n is at 1 + n.
    VmkitObject* frame = vmkitStartHandles(1 + TEV_CONFIRM_CHOICES);
    frame[0] = self;
    for (int32_t slot = 0; slot < TEV_CONFIRM_CHOICES; ++slot)
        frame[1 + slot] = strings[slot];
    const TevHandle dialog = TevNative_handleOf(self);

    int32_t initial = 0;
    int32_t modes = 0;
    if (keep) {
        // Both values are read before the mask is replaced, since they could not be recovered
        // afterwards. A mask of -1 has every bit set, so each choice is present while the texts
        // are stored. With modes 5 (blanket 1 and one-shot 4) the mask goes from 5 to -1 and back
        // to 5.
        initial = TevConfirm_getInitialInteractionMode(dialog);
        modes = TevConfirm_getInteractionModes(dialog);
        if (TevConfirm_setInteractionModes(dialog, -1) < 0)
            mxNativeMethod_throwException(kOutOfMemory);
    }
    for (int32_t slot = TEV_CONFIRM_CHOICES - 1; slot >= 0; --slot) {
        TevNativeChars chars;
        // Without a copy of the characters the setter is not called, so this slot is skipped and
        // the loop goes on with the next lower one.
        if (!TevNative_copyChars(frame[1 + slot], &chars))
            continue;
        const int32_t result = TevConfirm_setChoiceText(dialog, slot, chars.chars, chars.count);
        TevNative_releaseChars(&chars);
        if (result < 0)
            mxNativeMethod_throwException(kOutOfMemory);
    }
    if (keep) {
        if (TevConfirm_setInteractionModes(dialog, modes) < 0)
            mxNativeMethod_throwException(kOutOfMemory);
        // Has to follow the restored mask, because changing the mask rebuilds the list in which
        // this choice is selected.
        TevConfirm_setInitialInteractionMode(dialog, initial);
    }
}

void SetTextExclusiveChoices()
{
    VmkitObject second = vmkitPopObject();
    VmkitObject first = vmkitPopObject();
    VmkitObject self = vmkitPopObject();
    VmkitObject* frame = vmkitStartHandles(3);
    frame[0] = self;
    frame[1] = first;
    frame[2] = second;
    const TevHandle dialog = TevNative_handleOf(self);
    TevNativeChars a, b;
    if (!TevNative_copyChars(first, &a))
        return;
    // Both copies must exist before the setter runs, as it takes the two texts in one call. If the
    // second copy fails, the first is released here and the dialog is left as it was.
    if (!TevNative_copyChars(second, &b)) {
        TevNative_releaseChars(&a);
        return;
    }
    const int32_t result = TevConfirm_setTextExclusiveChoices(dialog, a.chars, a.count, b.chars, b.count);
    TevNative_releaseChars(&b);
    TevNative_releaseChars(&a);
    if (result < 0)
        mxNativeMethod_throwException(kOutOfMemory);
}

// No receiver is popped, since the insets belong to the class and not to one dialog. The pops run
// from bottom to top, the reverse of the Java argument order.
void SetClientInsets()
{
    const int32_t bottom = vmkitPopInt();
    const int32_t right = vmkitPopInt();
    const int32_t left = vmkitPopInt();
    const int32_t top = vmkitPopInt();
    TevConfirm_setClientInsets(top, left, right, bottom);
}

void SetScrollBarShowMode()
{
    TevConfirm_setScrollBarShowMode(vmkitPopInt());
}

void SetScrollbarVPos()
{
    TevConfirm_setScrollbarVPos(vmkitPopInt());
}

// The signature must agree with what the function pops: "(II)V" stands for the two ints taken by
// PaintToRealScreen. A change to a native's parameters has to be made in both places.
const MxNativeEntry kNatives[] = {
    {kConfirmClass, "nativeCreate", "(I)I", Create},
    {kConfirmClass, "nativeDestroy", "(I)V", Destroy},
    {kConfirmClass, "finalize", "()V", Finalize},
    {kConfirmClass, "paintToRealScreen", "(II)V", PaintToRealScreen},
    {kConfirmClass, "setPermissionIndex", "(I)V", SetPermissionIndex},
    {kConfirmClass, "setMessage", "(Ljava/lang/String;)V", SetMessage},
    {kConfirmClass, "setInitialInteractionMode", "(I)V", SetInitialInteractionMode},
    {kConfirmClass, "setInteractionModes", "(I)V", SetInteractionModes},
    {kConfirmClass, "setTextOk", "(Ljava/lang/String;)V", SetTextOk},
    {kConfirmClass, "setOkKeyPos", "(I)V", SetOkKeyPos},
    {kConfirmClass, "setTextCancel", "(Ljava/lang/String;)V", SetTextCancel},
    {kConfirmClass, "setCancelKeyPos", "(I)V", SetCancelKeyPos},
    {kConfirmClass, "setDialogType", "(I)V", SetDialogType},
    {kConfirmClass, "setNativeDialogEvtHandler", "()V", SetNativeDialogEvtHandler},
    {kConfirmClass, "setTitle", "(Ljava/lang/String;)V", SetTitle},
    {kConfirmClass, "setBackgroundColor", "(I)V", SetBackgroundColor},
    {kConfirmClass, "setForegroundColor", "(I)V", SetForegroundColor},
    {kConfirmClass, "setTextChoices",
     "(ZLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
     "String;)V",
     SetTextChoices},
    {kConfirmClass, "setTextExclusiveChoices", "(Ljava/lang/String;Ljava/lang/String;)V", SetTextExclusiveChoices},
    {kConfirmClass, "setClientInsets", "(IIII)V", SetClientInsets},
    {kConfirmClass, "setScrollBarShowMode", "(I)V", SetScrollBarShowMode},
    {kConfirmClass, "setScrollbarVPos", "(I)V", SetScrollbarVPos},
};

}  // namespace

int TevConfirmNatives_register()
{
    return mxNatives_register(kNatives);
}
