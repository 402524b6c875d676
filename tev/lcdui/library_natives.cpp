/*
 * Natives here pop their Java arguments last first and answer through vmkitReturnInt. The class
 * initialisers look up field ids and keep them in g_library, which the text check reads and
 * TevUIGraphics_fieldIds hands on. The table near the end ties the functions to Java class and
 * method names, and TevLibraryNatives_register passes it to the kit.
 */
#include "library_natives.h"

#include "kjava_font.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "zv_device_services.h"

#include <vmkit/vmkit.h>

namespace {

const char kTextField[] = "javax/microedition/lcdui/TextField";
const char kTextBox[] = "javax/microedition/lcdui/TextBox";
const char kTextComponent[] = "javax/microedition/lcdui/TextComponent";
const char kStringItem[] = "javax/microedition/lcdui/StringItem";
const char kAlertType[] = "javax/microedition/lcdui/AlertType";
const char kUIGraphics[] = "javax/microedition/lcdui/UIGraphics";

struct LibraryNativesState {
    int32_t textFieldComponentId;
    int32_t textBoxComponentId;
    int32_t extraCheckId;
    int32_t tevTextBoxId;
    // Set last, after both ids of the text component were looked up, so a set flag means the two
    // can be used.
    int32_t textComponentResolved;
    // Null until UIGraphicsInit has its record. Later initialisations refill the same block, so a
    // pointer handed out earlier keeps its address.
    int32_t* uiGraphicsIds;
};

MX_VMBSS(LibraryNativesState, g_library);

// The native checks a text component can name in extraChkFunc, by index
// from 1. The system has none: no value from Java is ever taken for the
// address of code.
using TextCheck = int (*)(VmkitObject text, int32_t argument);
constexpr TextCheck* kTextChecks = nullptr;
// A count of 0 makes the range test in TextComponentExtraCheck turn down each index, so the null
// table is not read. A table put in here must raise the count with it.
constexpr int kTextCheckCount = 0;

// static boolean initFieldIds() of TextField and TextBox
void ResolveTextComponentField(const char* className, int32_t* id)
{
    VmkitClass klass = mxNativeMethod_findClass(className);
    if (!klass) {
        vmkitReturnInt(0);
        return;
    }
    *id = mxNativeMethod_getFieldId("textComponent", "Ljavax/microedition/lcdui/TextComponent;", klass);
    vmkitReturnInt(1);
}

void TextFieldInit()
{
    ResolveTextComponentField(kTextField, &g_library.textFieldComponentId);
}

void TextBoxInit()
{
    ResolveTextComponentField(kTextBox, &g_library.textBoxComponentId);
}

// Answers with a bool and leaves the VM's return value alone, because both the initialiser and the
// extra check call it and each gives its own answer.
bool ResolveTextComponent()
{
    VmkitClass klass = mxNativeMethod_findClass(kTextComponent);
    if (!klass)
        return false;
    g_library.extraCheckId = mxNativeMethod_getFieldId("extraChkFunc", "I", klass);
    g_library.tevTextBoxId = mxNativeMethod_getFieldId("tevTextBox", "Lcom/moltra/tev/TevTextBox;", klass);
    g_library.textComponentResolved = 1;
    return true;
}

void TextComponentInit()
{
    vmkitReturnInt(ResolveTextComponent() ? 1 : 0);
}

// boolean extraCheck(Object text, int argument)
void TextComponentExtraCheck()
{
    const int32_t argument = vmkitPopInt();
    VmkitObject text = vmkitPopObject();
    VmkitObject self = vmkitPopObject();
    // The ids are looked up on demand when the initialiser has not run. With no receiver or no
    // class the text is accepted.
    if (!self || (!g_library.textComponentResolved && !ResolveTextComponent())) {
        vmkitReturnInt(1);
        return;
    }
    const int32_t check = mxNativeMethod_getIntField(g_library.extraCheckId, self);
    if (check == 0) {
        vmkitReturnInt(1);
        return;
    }
    // Indexes count from 1, so check 1 would use kTextChecks[0].
    if (check < 1 || check > kTextCheckCount) {
        mxTrace_error("TextComponent: no native check %d; the text is accepted.\n", check);
        vmkitReturnInt(1);
        return;
    }
    vmkitReturnInt(kTextChecks[check - 1](text, argument));
}

// static int playSound(int type)
// static int getFitCharCount(int font, String text, int offset, int width):
// how many characters from offset fit into width pixels.
void StringItemFitCharCount()
{
    const int32_t width = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject text = vmkitPopObject();
    const int32_t font = vmkitPopInt();
    if (!text) {
        vmkitReturnInt(0);
        return;
    }
    // From here on the copy must be freed; the early returns hold none.
    mxNativeString* copy = mxNativeMethod_copyString(text);
    if (!copy) {
        // The int result is still supplied along with the pending error.
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnInt(0);
        return;
    }
    // An offset beyond the text fits nothing rather than reading past it.
    int32_t count = 0;
    // An offset equal to the length is allowed and measures zero characters. For a text of 5
    // characters, offset 3 measures the last 2, and offset 6 gives 0 without a call.
    if (offset >= 0 && offset <= copy->count)
        count = kjava_gfx_getFitCharCount(reinterpret_cast<const ZvFont*>(static_cast<intptr_t>(font)),
                                          copy->chars + offset, copy->count - offset, width);
    mxNativeMethod_freeString(copy);
    vmkitReturnInt(count);
}

void AlertTypePlaySound()
{
    vmkitReturnInt(ZvDeviceBeep(vmkitPopInt()));
}

// static int initFieldIds()
void UIGraphicsInit()
{
    // The position of a name is the position of its id in the record, which readers index by
    // number, so the order must stay as the header promises.
    static const char* const kFields[TEV_UIGRAPHICS_FIELDS] = {
        "_nClipX", "_nClipY", "_nClipW", "_nClipH", "_nId", "_nOriginOffsetX", "_nOriginOffsetY"};
    VmkitClass klass = mxNativeMethod_findClass(kUIGraphics);
    if (!klass) {
        vmkitReturnInt(-1);
        return;
    }
    // A repeated initialisation keeps the record and only looks the ids up again.
    if (!g_library.uiGraphicsIds) {
        // Four bytes for each int32_t id, 28 in all for the 7 fields.
        auto* ids = static_cast<int32_t*>(mxMemory_allocPointer(TEV_UIGRAPHICS_FIELDS * 4));
        if (!ids) {
            vmkitReturnInt(-1);
            return;
        }
        g_library.uiGraphicsIds = ids;
    }
    for (int i = 0; i < TEV_UIGRAPHICS_FIELDS; ++i)
        g_library.uiGraphicsIds[i] = mxNativeMethod_getFieldId(kFields[i], "I", klass);
    vmkitReturnInt(0);
}

const MxNativeEntry kNatives[] = {
    {kTextField, "initFieldIds", nullptr, TextFieldInit},
    {kTextBox, "initFieldIds", nullptr, TextBoxInit},
    {kTextComponent, "initFieldIds", nullptr, TextComponentInit},
    {kTextComponent, "extraCheck", nullptr, TextComponentExtraCheck},
    {kStringItem, "getFitCharCount", nullptr, StringItemFitCharCount},
    {kAlertType, "playSound", nullptr, AlertTypePlaySound},
    {kUIGraphics, "initFieldIds", nullptr, UIGraphicsInit},
};

}  // namespace

const int32_t* TevUIGraphics_fieldIds()
{
    return g_library.uiGraphicsIds;
}

int TevLibraryNatives_register()
{
    return mxNatives_register(kNatives);
}
