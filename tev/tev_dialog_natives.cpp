/*
 * Binds the create, destroy and finalize natives of three Java classes to the toolkit's C
 * functions. The table pairs each native with a parameterless wrapper, which hands the matching
 * create or destroy function to a shared TevNative helper. The bindings take effect when the
 * register call passes the table on.
 */
#include "tev_dialog_natives.h"

#include "tev_command_menu.h"
#include "tev_native.h"
#include "tev_popup_list.h"
#include "tev_radio_button.h"

#include "mx_native_table.h"

namespace {

constexpr char kCommandMenuClass[] = "com/moltra/tev/TevCommandMenu";
constexpr char kCheckBoxClass[] = "com/moltra/tev/TevCheckBox";
constexpr char kPopUpListClass[] = "com/moltra/tev/TevPopUpList";

void CommandMenuCreate()
{
    TevNative_create(TevCommandMenu_create);
}

void CommandMenuDestroy()
{
    TevNative_destroy(TevCommandMenu_destroy);
}

// The signature ()V brings no handle argument, unlike nativeDestroy's (I)V, so this path has its
// own helper but ends in the same destroy function.
void CommandMenuFinalize()
{
    TevNative_finalize(TevCommandMenu_destroy);
}

void CheckBoxCreate()
{
    TevNative_create(TevCheckBox_create);
}

void CheckBoxDestroy()
{
    TevNative_destroy(TevCheckBox_destroy);
}

void CheckBoxFinalize()
{
    TevNative_finalize(TevCheckBox_destroy);
}

void PopUpListCreate()
{
    TevNative_create(TevPopUpList_create);
}

void PopUpListDestroy()
{
    TevNative_destroy(TevPopUpList_destroy);
}

void PopUpListFinalize()
{
    TevNative_finalize(TevPopUpList_destroy);
}

// Class, method and signature must match the Java declarations exactly, or the native cannot be
// bound.
const MxNativeEntry kNatives[] = {
    {kCommandMenuClass, "nativeCreate", "(I)I", CommandMenuCreate},
    {kCommandMenuClass, "nativeDestroy", "(I)V", CommandMenuDestroy},
    {kCommandMenuClass, "finalize", "()V", CommandMenuFinalize},
    {kCheckBoxClass, "nativeCreate", "(I)I", CheckBoxCreate},
    {kCheckBoxClass, "nativeDestroy", "(I)V", CheckBoxDestroy},
    {kCheckBoxClass, "finalize", "()V", CheckBoxFinalize},
    {kPopUpListClass, "nativeCreate", "(I)I", PopUpListCreate},
    {kPopUpListClass, "nativeDestroy", "(I)V", PopUpListDestroy},
    {kPopUpListClass, "finalize", "()V", PopUpListFinalize},
};

}  // namespace

int TevDialogNatives_register()
{
    return mxNatives_register(kNatives);
}
