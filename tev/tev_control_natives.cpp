/*
 * Connects the native methods of the four control classes to their component functions. A table
 * entry carries only a function pointer without parameters, so each Java method has its own small
 * wrapper, which names the component function and leaves the work to a shared helper. The helpers
 * take the Java arguments or the object's handle from the VM, call the component and return a
 * result where the signature has one.
 */
#include "tev_control_natives.h"

#include "tev_button.h"
#include "tev_gauge.h"
#include "tev_label.h"
#include "tev_native.h"
#include "tev_ticker.h"

#include "mx_native_method.h"
#include "mx_native_table.h"

namespace {

// Class names in the VM's internal form, with slashes. Class, method name and signature together
// tie an entry to its Java method, so a rename on the Java side must be followed here.
constexpr char kLabelClass[] = "com/moltra/tev/TevLabel";
constexpr char kButtonClass[] = "com/moltra/tev/TevButton";
constexpr char kGaugeClass[] = "com/moltra/tev/TevGauge";
constexpr char kTickerClass[] = "com/moltra/tev/TevTicker";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// ---- Life cycle, the same for every class ----------------------------------------

void CreateOf(TevHandle (*create)(int32_t style))
{
    // The style is the only argument of the static create, so one pop takes everything there is;
    // no object lies below it.
    TevHandle handle = create(vmkitPopInt());
    if (handle == TEV_NO_HANDLE)
        mxNativeMethod_throwException(kOutOfMemory);
    vmkitReturnInt(static_cast<int32_t>(handle));
}

// The handle comes as a plain int argument because the Java destroy is static; FinalizeOf reads it
// from the object instead.
void DestroyOf(void (*destroy)(TevHandle handle))
{
    destroy(static_cast<TevHandle>(vmkitPopInt()));
}

// A finalized object whose component was destroyed already holds -1.
void FinalizeOf(void (*destroy)(TevHandle handle))
{
    TevHandle handle = TevNative_popThisHandle();
    if (handle != TEV_NO_HANDLE)
        destroy(handle);
}

// For ()V methods, where the object is the only operand.
void VoidOf(void (*operation)(TevHandle handle))
{
    operation(TevNative_popThisHandle());
}

// ---- TevLabel ---------------------------------------------------------------------

void LabelCreate()
{
    CreateOf(TevLabel_create);
}

void LabelDestroy()
{
    DestroyOf(TevLabel_destroy);
}

void LabelFinalize()
{
    FinalizeOf(TevLabel_destroy);
}

void LabelSetText()
{
    TevNative_setString(TevLabel_setText);
}

// ---- TevButton --------------------------------------------------------------------

void ButtonCreate()
{
    CreateOf(TevButton_create);
}

void ButtonDestroy()
{
    DestroyOf(TevButton_destroy);
}

void ButtonFinalize()
{
    FinalizeOf(TevButton_destroy);
}

void ButtonSetText()
{
    TevNative_setString(TevButton_setText);
}

void ButtonSetImage()
{
    TevNative_setInt(TevButton_setImage);
}

void ButtonSetOffScreen()
{
    TevNative_setInt(TevButton_setOffScreen);
}

void ButtonIsPressed()
{
    TevNative_getInt(TevButton_isPressed);
}

// A boolean travels on the Java stack as an int, so the (Z)V method can use the int helper, just
// as isPressed does for its ()Z result.
void ButtonSetPressed()
{
    TevNative_setInt(TevButton_setPressed);
}

// ---- TevGauge ---------------------------------------------------------------------

void GaugeCreate()
{
    CreateOf(TevGauge_create);
}

void GaugeDestroy()
{
    DestroyOf(TevGauge_destroy);
}

void GaugeFinalize()
{
    FinalizeOf(TevGauge_destroy);
}

void GaugeSetMode()
{
    TevNative_setInt(TevGauge_setMode);
}

void GaugeGetMode()
{
    TevNative_getInt(TevGauge_getMode);
}

void GaugeSetValue()
{
    TevNative_setInt(TevGauge_setValue);
}

void GaugeGetValue()
{
    TevNative_getInt(TevGauge_getValue);
}

void GaugeSetMaxValue()
{
    TevNative_setInt(TevGauge_setMaxValue);
}

void GaugeGetMaxValue()
{
    TevNative_getInt(TevGauge_getMaxValue);
}

// Not a plain setter, but it takes one int and returns nothing, which is the shape
// TevNative_setInt serves; decrement and idle are bound the same way.
void GaugeIncrement()
{
    TevNative_setInt(TevGauge_increment);
}

void GaugeDecrement()
{
    TevNative_setInt(TevGauge_decrement);
}

void GaugeIdle()
{
    TevNative_setInt(TevGauge_idle);
}

// ---- TevTicker --------------------------------------------------------------------

void TickerCreate()
{
    CreateOf(TevTicker_create);
}

void TickerDestroy()
{
    DestroyOf(TevTicker_destroy);
}

void TickerFinalize()
{
    FinalizeOf(TevTicker_destroy);
}

void TickerSetText()
{
    TevNative_setString(TevTicker_setText);
}

void TickerUpdate()
{
    VoidOf(TevTicker_update);
}

// The signature fixes what a wrapper has to pop and return: "(I)I" is one int in and one out,
// "()V" neither. Change a signature and its wrapper together.
const MxNativeEntry kNatives[] = {
    {kLabelClass, "nativeCreate", "(I)I", LabelCreate},
    {kLabelClass, "nativeDestroy", "(I)V", LabelDestroy},
    {kLabelClass, "finalize", "()V", LabelFinalize},
    {kLabelClass, "setText", "(Ljava/lang/String;)V", LabelSetText},
    {kButtonClass, "nativeCreate", "(I)I", ButtonCreate},
    {kButtonClass, "nativeDestroy", "(I)V", ButtonDestroy},
    {kButtonClass, "finalize", "()V", ButtonFinalize},
    {kButtonClass, "setText", "(Ljava/lang/String;)V", ButtonSetText},
    {kButtonClass, "setImage", "(I)V", ButtonSetImage},
    {kButtonClass, "setOffScreen", "(I)V", ButtonSetOffScreen},
    {kButtonClass, "isPressed", "()Z", ButtonIsPressed},
    {kButtonClass, "setPressed", "(Z)V", ButtonSetPressed},
    {kGaugeClass, "nativeCreate", "(I)I", GaugeCreate},
    {kGaugeClass, "nativeDestroy", "(I)V", GaugeDestroy},
    {kGaugeClass, "finalize", "()V", GaugeFinalize},
    {kGaugeClass, "setMode", "(I)V", GaugeSetMode},
    {kGaugeClass, "getMode", "()I", GaugeGetMode},
    {kGaugeClass, "setValue", "(I)V", GaugeSetValue},
    {kGaugeClass, "getValue", "()I", GaugeGetValue},
    {kGaugeClass, "setMaxValue", "(I)V", GaugeSetMaxValue},
    {kGaugeClass, "getMaxValue", "()I", GaugeGetMaxValue},
    {kGaugeClass, "increment", "(I)V", GaugeIncrement},
    {kGaugeClass, "decrement", "(I)V", GaugeDecrement},
    {kGaugeClass, "idle", "(I)V", GaugeIdle},
    {kTickerClass, "nativeCreate", "(I)I", TickerCreate},
    {kTickerClass, "nativeDestroy", "(I)V", TickerDestroy},
    {kTickerClass, "finalize", "()V", TickerFinalize},
    {kTickerClass, "setText", "(Ljava/lang/String;)V", TickerSetText},
    {kTickerClass, "update", "()V", TickerUpdate},
};

}  // namespace

// Passes on the result of the registration. The table has static storage, so it stays valid after
// this call.
int TevControlNatives_register()
{
    return mxNatives_register(kNatives);
}
