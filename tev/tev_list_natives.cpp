/*
 * Bridges Java calls on the toolkit's list classes to the component functions. The table at the
 * end ties a class, method name and signature to a small function that pops its arguments, calls
 * one toolkit operation and returns the result to the VM. Arguments come off the stack last first,
 * with the receiver last, so the pop order has to mirror the signature in the table. Common shapes
 * go through the shared TevNative bodies or the two index helpers. Component state stays behind
 * the handle, and nothing is cached here.
 */
#include "tev_list_natives.h"

#include "tev_list.h"
#include "tev_list_box.h"
#include "tev_native.h"
#include "tev_radio_button.h"
#include "tev_toolkit.h"

#include "mx_native_method.h"
#include "mx_native_table.h"

namespace {

constexpr char kListClass[] = "com/moltra/tev/TevList";
constexpr char kListBoxClass[] = "com/moltra/tev/TevListBox";
constexpr char kRadioButtonClass[] = "com/moltra/tev/TevRadioButton";
constexpr char kImplicitListClass[] = "com/moltra/tev/TevImplicitList";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// (this, index, int) -> void.
void IndexAndInt(void (*operation)(TevHandle list, int32_t index, int32_t value))
{
    // The last Java argument is on top of the stack. For setItemFont(2, 5) the pops give 5, then
    // 2, then the receiver; swapping them would exchange index and value without any error.
    int32_t value = vmkitPopInt();
    int32_t index = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    operation(handle, index, value);
}

// (this, index) -> void or int.
void IndexOnly(void (*operation)(TevHandle list, int32_t index))
{
    int32_t index = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    operation(handle, index);
}

// ---- TevList ----------------------------------------------------------------------------

void AddItem()
{
    int32_t index = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    // A negative result means the item could not be added and becomes a Java exception; other
    // results are dropped, because the Java method is void.
    if (TevList_addItem(handle, index) < 0)
        mxNativeMethod_throwException(kOutOfMemory);
}

void RemoveItem()
{
    IndexOnly(TevList_removeItem);
}

void GetItemCount()
{
    TevNative_getInt(TevList_getItemCount);
}

void SetItemText()
{
    // The string and the index are popped in statements of their own, which leaves a single pop
    // inside the call below, so the order does not depend on how the compiler evaluates arguments.
    // The receiver is handed over as an object, not a handle, because the shared body has to keep
    // it and the string reachable together.
    VmkitObject string = vmkitPopObject();
    int32_t index = vmkitPopInt();
    TevNative_applyString(vmkitPopObject(), string, index, TevList_setItemText);
}

void SetItemFont()
{
    IndexAndInt(TevList_setItemFont);
}

void SetItemImage()
{
    IndexAndInt(TevList_setItemImage);
}

void SetItemOffscreen()
{
    IndexAndInt(TevList_setItemOffscreen);
}

void SetSelected()
{
    // The Java boolean arrives as an int of 0 or 1, so the index-and-int helper fits this
    // signature too.
    IndexAndInt(TevList_selectItem);
}

void IsSelected()
{
    int32_t index = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    // Folds any nonzero answer to 1, since the method is declared to return a Java boolean.
    vmkitReturnInt(TevList_isSelected(handle, index) ? 1 : 0);
}

void GetSelectedIndex()
{
    TevNative_getInt(TevList_getSelectedIndex);
}

void SetFitPolicy()
{
    TevNative_setInt(TevList_setFitPolicy);
}

void GetFitPolicy()
{
    TevNative_getInt(TevList_getFitPolicy);
}

void ListMetricsWidth()
{
    vmkitReturnInt(TevToolkit_getPrefImageWidth());
}

void ListMetricsHeight()
{
    vmkitReturnInt(TevToolkit_getPrefImageHeight());
}

void SetLabel()
{
    TevNative_setString(TevList_setLabel);
}

// ---- TevListBox -------------------------------------------------------------------------

void SetCurrentIndex()
{
    TevNative_setInt(TevListBox_setCurrent);
}

void GetCurrentIndex()
{
    TevNative_getInt(TevListBox_getCurrent);
}

// ---- Lifecycle of the concrete classes ------------------------------------------------

void RadioButtonCreate()
{
    // Create and destroy take a plain int from the stack and have no receiver, whereas dispose
    // pops the receiver and reads the handle out of it.
    TevNative_create(TevRadioButton_create);
}

void RadioButtonDestroy()
{
    TevNative_destroy(TevRadioButton_destroy);
}

void RadioButtonDispose()
{
    TevNative_finalize(TevRadioButton_destroy);
}

void ImplicitListCreate()
{
    TevNative_create(TevImplicitList_create);
}

void ImplicitListDestroy()
{
    TevNative_destroy(TevImplicitList_destroy);
}

void ImplicitListDispose()
{
    TevNative_finalize(TevImplicitList_destroy);
}

// The signature strings must agree with the pops of the functions beside them: "(II)V" means two
// ints above the receiver. A changed signature needs its function changed as well.
const MxNativeEntry kNatives[] = {
    {kListClass, "addItem", "(I)V", AddItem},
    {kListClass, "removeItem", "(I)V", RemoveItem},
    {kListClass, "getItemCount", "()I", GetItemCount},
    {kListClass, "setItemText", "(ILjava/lang/String;)V", SetItemText},
    {kListClass, "setItemFont", "(II)V", SetItemFont},
    {kListClass, "setItemImage", "(II)V", SetItemImage},
    {kListClass, "setItemOffScreen", "(II)V", SetItemOffscreen},
    {kListClass, "setSelected", "(IZ)V", SetSelected},
    {kListClass, "isSelected", "(I)Z", IsSelected},
    {kListClass, "getSelectedIndex", "()I", GetSelectedIndex},
    {kListClass, "setFitPolicy", "(I)V", SetFitPolicy},
    {kListClass, "getFitPolicy", "()I", GetFitPolicy},
    {kListClass, "getListMetrics0", "()I", ListMetricsWidth},
    {kListClass, "getListMetrics1", "()I", ListMetricsHeight},
    {kListClass, "setLabel", "(Ljava/lang/String;)V", SetLabel},
    {kListBoxClass, "setCurrentIndex", "(I)V", SetCurrentIndex},
    {kListBoxClass, "getCurrentIndex", "()I", GetCurrentIndex},
    {kRadioButtonClass, "nativeCreate", "(I)I", RadioButtonCreate},
    {kRadioButtonClass, "nativeDestroy", "(I)V", RadioButtonDestroy},
    {kRadioButtonClass, "dispose", "()V", RadioButtonDispose},
    {kImplicitListClass, "nativeCreate", "(I)I", ImplicitListCreate},
    {kImplicitListClass, "nativeDestroy", "(I)V", ImplicitListDestroy},
    {kImplicitListClass, "dispose", "()V", ImplicitListDispose},
};

}  // namespace

int TevListNatives_register()
{
    return mxNatives_register(kNatives);
}
