/*
 * Connects the Java text box, text input and date field classes to the toolkit's component
 * functions. The VM finds a bridge through its row in kNatives, which pairs a class, method name
 * and descriptor with a C++ function taking no parameters. Arguments travel on the VM stack, so a
 * bridge that pops them itself takes the last Java parameter first and the receiver after them
 * all. Simple getters, setters and life-cycle calls leave the popping to the TevNative helpers and
 * just name the toolkit function to run. No state is kept here; text and dates live in the
 * components' records behind their handles.
 */
#include "tev_text_natives.h"

#include "tev_date_field.h"
#include "tev_native.h"
#include "tev_string.h"
#include "tev_text_box.h"
#include "tev_text_input.h"

#include "mx_native_method.h"
#include "mx_native_table.h"

namespace {

// Class names in the JVM's internal form, with slashes for dots. They must match the Java classes
// exactly, since the rows of kNatives are keyed by them.
constexpr char kTextBoxClass[] = "com/moltra/tev/TevTextBox";
constexpr char kTextInputClass[] = "com/moltra/tev/TevTextInput";
constexpr char kDateFieldClass[] = "com/moltra/tev/TevDateField";

// The low 8 bits of value taken as a signed number.
int32_t LowByte(int32_t value)
{
    // Masks to eight bits, then widens with the sign: 12 stays 12, 300 becomes 44 and 200 becomes
    // -56.
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// ---- TevTextBox -----------------------------------------------------------------------

void TextBoxCreate()
{
    TevNative_create(TevTextBox_create);
}

// Shares its destroy function with the finalizer. The descriptor here carries an int, while
// finalize has no parameter and leaves the helper only the object to work from.
void TextBoxDestroy()
{
    TevNative_destroy(TevTextBox_destroy);
}

void TextBoxFinalize()
{
    TevNative_finalize(TevTextBox_destroy);
}

// ---- TevTextInput ---------------------------------------------------------------------

void SetText()
{
    // Replaces the whole text. The toolkit function reports lack of memory as -1, but the Java
    // method is declared void and has no result to carry it.
    TevNative_setString(TevTextInput_setText);
}

void InsertText()
{
    // The position is the last Java parameter and so comes off first, then the string. Both pops
    // are separate statements because C++ leaves the order of evaluation among call arguments
    // open; only the receiver's pop remains inside the call.
    const int32_t position = vmkitPopInt();
    VmkitObject string = vmkitPopObject();
    TevNative_applyString(vmkitPopObject(), string, position,
                          [](TevHandle handle, int32_t at, const uint16_t* chars, int32_t count) {
                              // The helper hands over the position before the characters, while
                              // the toolkit function wants it last, so the lambda only reorders
                              // the arguments.
                              return TevTextInput_insert(handle, chars, count, at);
                          });
}

void DeleteText()
{
    // For deleteText(2, 5) the first pop gives the length 5 and the second the offset 2. Swapping
    // these lines would delete a different range without any type error.
    const int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    TevTextInput_delete(TevNative_popThisHandle(), offset, length);
}

void GetText()
{
    TevHandle text = TevTextInput_getText(TevNative_popThisHandle());
    // A component that never had a text gives Java null, not an empty string, so callers have to
    // handle both.
    if (text == TEV_NO_HANDLE) {
        vmkitReturnObject(nullptr);
        return;
    }
    const int32_t length = TevString_getLength(text);
    // The character pointer belongs to the locked string buffer, so the Java string has to be
    // built before the unlock.
    const uint16_t* chars = TevString_lockChars(text);
    VmkitObject string = mxNativeMethod_newString(reinterpret_cast<const WCHAR*>(chars), length);
    TevString_unlockChars(text);
    vmkitReturnObject(string);
}

void GetTextLength()
{
    TevNative_getInt(TevTextInput_getTextLength);
}

void SetMaxSize()
{
    const int32_t size = vmkitPopInt();
    // Unlike the property setters, this one reports back to Java. A result of -1 can mean an
    // unlimited size as well as a new buffer that could not be made, so only the requested size
    // tells the two apart.
    vmkitReturnInt(TevTextInput_setMaxSize(TevNative_popThisHandle(), size));
}

void GetMaxSize()
{
    TevNative_getInt(TevTextInput_getMaxSize);
}

void GetCaretPosition()
{
    TevNative_getInt(TevTextInput_getCaretPosition);
}

void SetCaretPosition()
{
    // The caret setter returns nothing and is passed directly, without the lambda that the
    // int-returning setters below are wrapped in.
    TevNative_setInt(TevTextInput_setCaretPosition);
}

void SetConstraints()
{
    // The lambda discards the setter's int result, giving the helper a function without one. The
    // other property setters are wrapped for the same reason.
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setConstraints(handle, value); });
}

void GetConstraints()
{
    TevNative_getInt(TevTextInput_getConstraints);
}

void SetPassword()
{
    // A Java boolean is an int on the VM stack, so the flag properties share the int helpers with
    // the true int properties.
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setPasswordMode(handle, value); });
}

void IsPassword()
{
    TevNative_getInt(TevTextInput_getPasswordMode);
}

void SetPredictive()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setPredictiveMode(handle, value); });
}

void IsPredictive()
{
    TevNative_getInt(TevTextInput_getPredictiveMode);
}

void SetSensitive()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setSensitiveMode(handle, value); });
}

void IsSensitive()
{
    TevNative_getInt(TevTextInput_getSensitiveMode);
}

void SetEditable()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setEditable(handle, value); });
}

void IsEditable()
{
    TevNative_getInt(TevTextInput_isEditable);
}

void SetCapitalMode()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setCapitalMode(handle, value); });
}

void GetCapitalMode()
{
    TevNative_getInt(TevTextInput_getCapitalMode);
}

void SetAllowedLineBreak()
{
    TevNative_setInt([](TevHandle handle, int32_t value) { TevTextInput_setAllowedLineBreak(handle, value); });
}

void IsAllowedLineBreak()
{
    TevNative_getInt(TevTextInput_getAllowedLineBreak);
}

void SetInputModeText()
{
    // An absent text means different things to the two string properties: for null characters and
    // count 0 this setter stores an empty string, whereas the title setter clears its handle.
    TevNative_setString(TevTextInput_setInputModeText);
}

void TextInputSetTitle()
{
    TevNative_setString(TevTextInput_setTitleText);
}

// Every string is accepted, whatever the constraints.
void VerifyString()
{
    vmkitPopInt();
    vmkitPopObject();
    vmkitReturnInt(1);
}

// ---- TevDateField ---------------------------------------------------------------------

void DateFieldCreate()
{
    TevNative_create(TevDateField_create);
}

void DateFieldDestroy()
{
    TevNative_destroy(TevDateField_destroy);
}

void DateFieldFinalize()
{
    TevNative_finalize(TevDateField_destroy);
}

void SetInputMode()
{
    TevNative_setInt(TevDateField_setInputMode);
}

void GetInputMode()
{
    TevNative_getInt(TevDateField_getInputMode);
}

void IsValid()
{
    TevNative_getInt(TevDateField_hasValue);
}

void Invalidate()
{
    // There is no argument to pop, so the receiver is on top of the stack at once.
    TevDateField_clearValue(TevNative_popThisHandle());
}

void SetTime()
{
    // Five ints of the same type come off in reverse of the Java order (year, month, day, hour,
    // minute), so a mistaken order here would compile and mix up the fields.
    const int32_t minute = vmkitPopInt();
    const int32_t hour = vmkitPopInt();
    const int32_t day = vmkitPopInt();
    const int32_t month = vmkitPopInt();
    const int32_t year = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
    // Month, day, hour and minute are cut to a signed byte while the year passes whole.
    // Out-of-range values wrap before the date field sees them: a minute of 256 arrives as 0.
    TevDateField_setDateTime(handle, year, LowByte(month), LowByte(day), LowByte(hour), LowByte(minute));
}

void GetYear()
{
    TevNative_getInt(TevDateField_getYear);
}

void GetMonth()
{
    TevNative_getInt(TevDateField_getMonth);
}

void GetDay()
{
    TevNative_getInt(TevDateField_getDay);
}

void GetHour()
{
    TevNative_getInt(TevDateField_getHour);
}

void GetMinute()
{
    TevNative_getInt(TevDateField_getMinute);
}

void DateFieldSetTitle()
{
    TevNative_setString(TevDateField_setTitle);
}

// Each descriptor must agree with the pops and the return of its function, because nothing in the
// C++ types ties them together. A method added in Java needs its row here with the exact name and
// descriptor. Two classes have a setTitle, hence the two differently named title bridges.
const MxNativeEntry kNatives[] = {
    {kTextBoxClass, "nativeCreate", "(I)I", TextBoxCreate},
    {kTextBoxClass, "nativeDestroy", "(I)V", TextBoxDestroy},
    {kTextBoxClass, "finalize", "()V", TextBoxFinalize},
    {kTextInputClass, "setText", "(Ljava/lang/String;)V", SetText},
    {kTextInputClass, "insertText", "(Ljava/lang/String;I)V", InsertText},
    {kTextInputClass, "deleteText", "(II)V", DeleteText},
    {kTextInputClass, "getText", "()Ljava/lang/String;", GetText},
    {kTextInputClass, "getTextLength", "()I", GetTextLength},
    {kTextInputClass, "setMaxSize", "(I)I", SetMaxSize},
    {kTextInputClass, "getMaxSize", "()I", GetMaxSize},
    {kTextInputClass, "getCaretPosition", "()I", GetCaretPosition},
    {kTextInputClass, "setCaretPosition", "(I)V", SetCaretPosition},
    {kTextInputClass, "setConstraints", "(I)V", SetConstraints},
    {kTextInputClass, "getConstraints", "()I", GetConstraints},
    {kTextInputClass, "setPassword", "(Z)V", SetPassword},
    {kTextInputClass, "isPassword", "()Z", IsPassword},
    {kTextInputClass, "setPredictive", "(Z)V", SetPredictive},
    {kTextInputClass, "isPredictive", "()Z", IsPredictive},
    {kTextInputClass, "setSensitive", "(Z)V", SetSensitive},
    {kTextInputClass, "isSensitive", "()Z", IsSensitive},
    {kTextInputClass, "setEditable", "(Z)V", SetEditable},
    {kTextInputClass, "isEditable", "()Z", IsEditable},
    {kTextInputClass, "setCapitalMode", "(I)V", SetCapitalMode},
    {kTextInputClass, "getCapitalMode", "()I", GetCapitalMode},
    {kTextInputClass, "setAllowedLineBreak", "(Z)V", SetAllowedLineBreak},
    {kTextInputClass, "isAllowedLineBreak", "()Z", IsAllowedLineBreak},
    {kTextInputClass, "setInputModeText", "(Ljava/lang/String;)V", SetInputModeText},
    {kTextInputClass, "setTitle", "(Ljava/lang/String;)V", TextInputSetTitle},
    {kTextInputClass, "verifyString", "(Ljava/lang/String;I)Z", VerifyString},
    {kDateFieldClass, "nativeCreate", "(I)I", DateFieldCreate},
    {kDateFieldClass, "nativeDestroy", "(I)V", DateFieldDestroy},
    {kDateFieldClass, "finalize", "()V", DateFieldFinalize},
    {kDateFieldClass, "setInputMode", "(I)V", SetInputMode},
    {kDateFieldClass, "getInputMode", "()I", GetInputMode},
    {kDateFieldClass, "isValid", "()Z", IsValid},
    {kDateFieldClass, "invalidate", "()V", Invalidate},
    {kDateFieldClass, "setTime", "(IIIII)V", SetTime},
    {kDateFieldClass, "getYear", "()I", GetYear},
    {kDateFieldClass, "getMonth", "()I", GetMonth},
    {kDateFieldClass, "getDay", "()I", GetDay},
    {kDateFieldClass, "getHour", "()I", GetHour},
    {kDateFieldClass, "getMinute", "()I", GetMinute},
    {kDateFieldClass, "setTitle", "(Ljava/lang/String;)V", DateFieldSetTitle},
};

}  // namespace

int TevTextNatives_register()
{
    // The table has static storage, so its rows stay valid after this call returns.
    return mxNatives_register(kNatives);
}
