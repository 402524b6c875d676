/*
 * Answers a property lookup from two sources in turn: the porting layer, asked with the key in
 * UTF-16, and a constant table of string literals. One native buffer serves both conversions,
 * first the key on its way out and then the value on its way back, so all lookups share it.
 * mxProperty_initBuffer has to run before the porting layer is asked at all; until then the table
 * alone answers. The system information record sits in the same state and is completed on its
 * first request.
 */
#include "mx_property.h"

#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_utf.h"

#include "zv_environment.h"

#include <cstring>

namespace {

// 512 bytes hold a key of 256 UTF-16 units, or a value of 511 UTF-8 bytes and its NUL.
constexpr int kBufferSize = 512;
// Keys up to this many characters are converted into the result buffer.
constexpr int kKeyChars = kBufferSize / 2;

struct Property {
    const char* key;
    const char* value;
};

constexpr Property kDefaults[] = {
    {"microedition.configuration", "CLDC-1.1"},
    {"microedition.platform", "j2me"},
    {"microedition.locale", "en-US"},
    {"microedition.encoding", "ISO-8859-1"},
    {"UTF_8_InternalEncodingName", "UTF8"},
    {"LATIN1_InternalEncodingName", "ISO8859_1"},
    {"_8859_1_InternalEncodingName", "ISO8859_1"},
    {"ISO_8859_1_InternalEncodingName", "ISO8859_1"},
    {"LATIN2_InternalEncodingName", "ISO8859_2"},
    {"_8859_2_InternalEncodingName", "ISO8859_2"},
    {"ISO_8859_2_InternalEncodingName", "ISO8859_2"},
    {"LATIN3_InternalEncodingName", "ISO8859_3"},
    {"_8859_3_InternalEncodingName", "ISO8859_3"},
    {"ISO_8859_3_InternalEncodingName", "ISO8859_3"},
    {"LATIN4_InternalEncodingName", "ISO8859_4"},
    {"_8859_4_InternalEncodingName", "ISO8859_4"},
    {"ISO_8859_4_InternalEncodingName", "ISO8859_4"},
    {"_8859_5_InternalEncodingName", "ISO8859_5"},
    {"ISO_8859_5_InternalEncodingName", "ISO8859_5"},
    {"_8859_6_InternalEncodingName", "ISO8859_6"},
    {"ISO_8859_6_InternalEncodingName", "ISO8859_6"},
    {"_8859_7_InternalEncodingName", "ISO8859_7"},
    {"ISO_8859_7_InternalEncodingName", "ISO8859_7"},
    {"_8859_8_InternalEncodingName", "ISO8859_8"},
    {"ISO_8859_8_InternalEncodingName", "ISO8859_8"},
    {"LATIN5_InternalEncodingName", "ISO8859_9"},
    {"_8859_9_InternalEncodingName", "ISO8859_9"},
    {"ISO_8859_9_InternalEncodingName", "ISO8859_9"},
    {"LATIN7_InternalEncodingName", "ISO8859_13"},
    {"_8859_13_InternalEncodingName", "ISO8859_13"},
    {"ISO_8859_13_InternalEncodingName", "ISO8859_13"},
    {"LATIN9_InternalEncodingName", "ISO8859_15"},
    {"_8859_15_InternalEncodingName", "ISO8859_15"},
    {"ISO_8859_15_InternalEncodingName", "ISO8859_15"},
    {"GB2312_InternalEncodingName", "Euc_Cn"},
    {"EUC_CN_InternalEncodingName", "Euc_Cn"},
    {"GB2312_80_InternalEncodingName", "Euc_Cn"},
    {"GB2312_1980_InternalEncodingName", "Euc_Cn"},
    {"EUCCN_InternalEncodingName", "Euc_Cn"},
    {"BIG5_InternalEncodingName", "Big5"},
    {"UTF_16_InternalEncodingName", "UTF16"},
    {"UTF_16BE_InternalEncodingName", "UTF16BE"},
    {"UTF_16LE_InternalEncodingName", "UTF16LE"},
    {"microedition.profiles", "MIDP-2.0"},
    {"microedition.io.file.FileConnection.version", "1.0"},
    {"file.separator", "\\"},
    {"microedition.jtwi.version", "1.0"},
    {"SHIFT_JIS_InternalEncodingName", "SJIS"},
    {"WINDOWS_31J_InternalEncodingName", "MS932"},
    {"microedition.pim.version", "1.0"},
    {"wireless.messaging.version", "1.0"},
    {"bluetooth.api.version", "1.1"},
    {"obex.api.version", "1.1"},
    {"microedition.m3g.version", "1.1"},
};
// Adding or removing a row means changing this count as well; the lookup walks the whole array and
// does not use it.
static_assert(sizeof kDefaults / sizeof kDefaults[0] == 54);

struct PropertyState {
    char* buffer;  // kBufferSize bytes of native memory
    mxSysInfo sysInfo;
    int32_t sysInfoFilled;
};

// Starts zeroed: a null buffer means mxProperty_initBuffer has not run yet, and a zero
// sysInfoFilled that the record still has gaps to fill.
MX_VMBSS(PropertyState, g_properties);

// Asks the porting layer with the key as UTF-16; null when it does not know
// the key (or the key cannot be converted).
const WCHAR* AskPortingLayer(const char* key, int* valueLength)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(key);
    int byteLength = static_cast<int>(std::strlen(key));
    int count = byteLength;
    // UTF-8 text never turns into more UTF-16 units than it has bytes, so for up to 256 bytes the
    // byte length serves as the capacity. Only longer keys are counted first: 300 bytes of
    // two-byte characters give 150 units and still fit the shared buffer.
    if (byteLength > kKeyChars)
        mxUtf_utf8ToUtf16(bytes, 0, byteLength, nullptr, 0, 0, &count, nullptr, nullptr, kMxUtfCountOnly);
    if (count < 1)
        return nullptr;
    WCHAR* chars = reinterpret_cast<WCHAR*>(g_properties.buffer);
    WCHAR* temporary = nullptr;
    // More than 256 units would overrun the shared buffer, so such a key gets a block of its own
    // for the length of the call.
    if (count > kKeyChars) {
        temporary = static_cast<WCHAR*>(mxMemory_allocPointer(count * static_cast<int>(sizeof(WCHAR))));
        if (!temporary)
            mxNativeMethod_fatalOutOfMemory();
        chars = temporary;
    }
    int length = 0;
    mxUtf_utf8ToUtf16(bytes, 0, byteLength, chars, 0, count, &length, nullptr, nullptr, kMxUtfReplace);
    const WCHAR* value = length > 0 ? ZvPropertyGetString(chars, length, valueLength) : nullptr;
    if (temporary)
        mxMemory_freePointer(temporary);
    // The caller reads the value after the key's storage has been freed or is being overwritten,
    // so the value must not point into the key.
    return value;
}

}  // namespace

void mxProperty_initBuffer()
{
    g_properties.buffer = static_cast<char*>(mxMemory_allocPointer(kBufferSize));
    if (!g_properties.buffer)
        mxNativeMethod_fatalOutOfMemory();
}

const char* mxProperty_getUtf8(const char* key)
{
    if (!key)
        return nullptr;
    // Answered before either source is asked. The result is a literal and does not depend on the
    // buffer.
    if (key[0] == '\0') {
        mxTrace_info("mxProperty_getUtf8: key can't be empty");
        return "";
    }
    if (!g_properties.buffer)
        return mxProperty_getDefault(key);
    int valueLength = 0;
    const WCHAR* value = AskPortingLayer(key, &valueLength);
    // A negative length counts as an unknown key, while a length of zero is a real value and
    // yields the empty string.
    if (!value || valueLength < 0)
        return mxProperty_getDefault(key);
    auto* out = reinterpret_cast<unsigned char*>(g_properties.buffer);
    int produced = 0;
    // The capacity leaves out the last byte: a value of exactly 511 bytes fills indexes 0 to 510
    // and the NUL goes to 511.
    if (mxUtf_utf16ToUtf8(value, 0, valueLength, out, 0, kBufferSize - 1, &produced, nullptr, 0) < 0) {
        mxTrace_error("ZvPropertyGetString() returned too large string.\n");
        mxNativeMethod_fatal("bufferOverflow");
    }
    out[produced] = '\0';
    return g_properties.buffer;
}

const char* mxProperty_getDefault(const char* key)
{
    if (!key)
        return nullptr;
    // Exact, case-sensitive comparison from the top, the first match winning. The result points to
    // a literal, so later lookups do not disturb it.
    for (const Property& property : kDefaults) {
        if (std::strcmp(property.key, key) == 0)
            return property.value;
    }
    return nullptr;
}

mxSysInfo* mxSysInfo_get()
{
    // Fields that already hold a string keep it; index 2 is set to null even if it held one. After
    // the first call the record is handed out as it stands.
    if (!g_properties.sysInfoFilled) {
        for (int i = 0; i < 12; ++i) {
            if (i == 2)
                g_properties.sysInfo.fields[i] = nullptr;
            else if (!g_properties.sysInfo.fields[i])
                g_properties.sysInfo.fields[i] = "UNKNOWN";
        }
        g_properties.sysInfoFilled = 1;
    }
    return &g_properties.sysInfo;
}
