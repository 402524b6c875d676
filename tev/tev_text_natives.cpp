#include "tev_text_natives.h"

#include "tev_date_field.h"
#include "tev_native.h"

#include "mx_native_method.h"
#include "mx_native_table.h"

namespace {

constexpr char kDateFieldClass[] = "com/moltra/tev/TevDateField";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// The low 8 bits of value taken as a signed number.
int32_t LowByte(int32_t value)
{
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// ---- TevDateField ---------------------------------------------------------------------

void DateFieldCreate()
{
    TevHandle handle = TevDateField_create(vmkitPopInt());
    if (handle == TEV_NO_HANDLE)
        mxNativeMethod_throwException(kOutOfMemory);
    vmkitReturnInt(static_cast<int32_t>(handle));
}

void DateFieldDestroy()
{
    TevDateField_destroy(static_cast<TevHandle>(vmkitPopInt()));
}

void DateFieldFinalize()
{
    TevHandle handle = TevNative_popThisHandle();
    if (handle != TEV_NO_HANDLE)
        TevDateField_destroy(handle);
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
    TevDateField_clearValue(TevNative_popThisHandle());
}

void SetTime()
{
    const int32_t minute = vmkitPopInt();
    const int32_t hour = vmkitPopInt();
    const int32_t day = vmkitPopInt();
    const int32_t month = vmkitPopInt();
    const int32_t year = vmkitPopInt();
    TevHandle handle = TevNative_popThisHandle();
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

const MxNativeEntry kNatives[] = {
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

void TevTextNatives_register()
{
    mxNatives_register(kNatives);
}
