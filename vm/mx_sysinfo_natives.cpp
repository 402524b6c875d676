// Each native here is a short bridge to a wrapper or porting-layer service;
// the only state is the SystemProperties cache of the run and the buffer of
// SystemLog.
#include "mx_sysinfo_natives.h"

#include "mx_app_lifecycle.h"
#include "mx_char_codes.h"
#include "mx_connector.h"
#include "mx_ext_modules.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_property.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_video.h"

#include "zv_environment.h"
#include "zv_video.h"

#include <vmkit/standin.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

// Serves system properties, options, logging, connector schemes and suite attributes to Java.
// PropertiesInit fills the property cache and measures the full-screen size, while Video and
// SysInfo fetch their records on first use, so the other getters do not depend on it. Options are
// asked of the porting layer first and of the wrapper's defaults second. Several natives pop their
// arguments, last one first, so the order of those pops is part of the call contract.
// mxAppPropertyNative_get stands behind the attribute getters of four Java classes, and
// mxSysInfoNatives_register makes the whole table known.
const char mxAppPropertyNative_methodName[] = "getAppProperty";

// The two pointers refer to records owned elsewhere and are never freed here; null means not
// fetched yet in this run. The sizes stay 0 until PropertiesInit has measured them.
struct mxSystemPropertiesCache {
    int32_t fullScreenWidth;
    int32_t fullScreenHeight;
    const ZvVideoProperty* video;
    const mxSysInfo* sysInfo;
};

// Lives in the zeroed section, so a VM start clears the pointers and the next run fetches the
// records anew instead of using those of the previous MIDlet.
MX_VMBSS(mxSystemPropertiesCache, g_mxSystemProperties);
// One chunk of SystemLog text: 255 characters and the terminator.
MX_VMBSS(char, g_mxSystemLogBuffer[256]);

namespace {

const char kSystemPropertiesClass[] = "com/moltra/util/SystemProperties";
const char kSystemOptionClass[] = "com/moltra/micro/SystemOption";
const char kSystemLogClass[] = "com/moltra/util/SystemLog";
const char kExtLibClass[] = "jp/co/ornix/cldc/extlib/ExtLibInitializer";
const char kGemBaseClass[] = "jp/co/ornix/gem/GemBase";
const char kUrlCheckerClass[] = "com/moltra/io/URLChecker";
const char kGenericConnectionClass[] = "com/moltra/io/GenericConnection";
const char kExtEventReceiverClass[] = "com/moltra/io/NativeExtEventReceiver";

constexpr int kAppPropertyBuffer = 4096;
// Has to stay at least one below the size of g_mxSystemLogBuffer, because LogText writes the
// terminator at index 255 after a full chunk.
constexpr int kLogChunk = 255;
// Words 3 to 11 of the system information record.
constexpr unsigned kInfoListSize = 9;

// A String from UTF-8 bytes, or null for none.
VmkitObject StringFromUtf8(const char* bytes)
{
    // A null C string becomes a Java null, which the callers below use to report that there is no
    // value.
    return bytes ? mxNativeMethod_newStringUtf8(bytes, static_cast<int>(std::strlen(bytes))) : nullptr;
}

VmkitObject EmptyString()
{
    return mxNativeMethod_newString(u"", 0);
}

// ---- SystemProperties -------------------------------------------------------------------

const ZvVideoProperty& Video()
{
    // Fetched once per run and then reused; the record is reached through the pointer each time,
    // so its fields are read fresh at every call.
    if (!g_mxSystemProperties.video)
        g_mxSystemProperties.video = mxVideo_getProperty();
    return *g_mxSystemProperties.video;
}

const mxSysInfo& SysInfo()
{
    if (!g_mxSystemProperties.sysInfo)
        g_mxSystemProperties.sysInfo = mxSysInfo_get();
    return *g_mxSystemProperties.sysInfo;
}

// static void init()
void PropertiesInit()
{
    // Assigned without the null test of the accessors, so a repeated init refreshes both pointers.
    g_mxSystemProperties.video = mxVideo_getProperty();
    g_mxSystemProperties.sysInfo = mxSysInfo_get();
    // The full-screen size can only be read while that mode is on, so both reads must stay between
    // the two mode calls. The display is left in normal mode, whatever mode it was in before.
    kjava_gfx_setFullScreenMode(ZV_DISPLAY_FULL_SCREEN);
    g_mxSystemProperties.fullScreenWidth = ZvSurfaceGetWidth(Video().screenSurface);
    g_mxSystemProperties.fullScreenHeight = ZvSurfaceGetHeight(Video().screenSurface);
    kjava_gfx_setFullScreenMode(ZV_DISPLAY_NORMAL);
}

void PropertiesGetScreenWidth()
{
    // Asks the surface at each call and so follows the current mode, unlike the full-screen
    // getters, which answer the values stored by init.
    vmkitReturnInt(ZvSurfaceGetWidth(Video().screenSurface));
}

void PropertiesGetScreenHeight()
{
    vmkitReturnInt(ZvSurfaceGetHeight(Video().screenSurface));
}

void PropertiesIsColor()
{
    // The comparison turns any nonzero flag into 1, the form a Java boolean needs.
    vmkitReturnInt(Video().colorDisplay != 0);
}

void PropertiesNumColors()
{
    vmkitReturnInt(Video().colorCount);
}

void PropertiesGetVideoProperty4()
{
    vmkitReturnInt(Video().reserved4 != 0);
}

void PropertiesGetVideoProperty5()
{
    vmkitReturnInt(Video().reserved5 != 0);
}

void PropertiesGetVideoProperty6()
{
    vmkitReturnInt(Video().reserved6 != 0);
}

void PropertiesGetVideoProperty8()
{
    // Passed on as a plain number, unlike the properties 4 to 6, which are reduced to 0 or 1.
    vmkitReturnInt(Video().layout);
}

// The wrapper's record holds the C strings and the int of words 0 to 11;
// nothing in this system sets the int of word 12 or the texts of words 13 to
// 18, which therefore read 0 and empty.
void PropertiesGetInfoString0()
{
    // A null word reaches Java as null here, whereas the list getter below turns it into an empty
    // String.
    vmkitReturnObject(StringFromUtf8(SysInfo().fields[0]));
}

void PropertiesGetInfoString1()
{
    vmkitReturnObject(StringFromUtf8(SysInfo().fields[1]));
}

void PropertiesGetInfoInt2()
{
    // This word stores an integer in a pointer-sized slot, so the pointer's own bits are the value
    // and must not be followed: a slot holding 5 answers 5.
    vmkitReturnInt(static_cast<int32_t>(reinterpret_cast<intptr_t>(SysInfo().fields[2])));
}

// static String getInfoListString(int index)
void PropertiesGetInfoListString()
{
    // As unsigned, a negative index becomes a huge number (-1 turns into 4294967295), so the
    // single comparison below rejects both ends of the range.
    unsigned index = static_cast<unsigned>(vmkitPopInt());
    if (index >= kInfoListSize) {
        vmkitReturnObject(EmptyString());
        return;
    }
    // Index 0 reads word 3 and index 8, the last one allowed, reads word 11.
    const char* text = SysInfo().fields[3 + index];
    vmkitReturnObject(text ? StringFromUtf8(text) : EmptyString());
}

void PropertiesGetInfoInt12()
{
    vmkitReturnInt(0);
}

// One function serves getInfoText13, getInfoText15 and getInfoText17 in the table.
void PropertiesGetInfoText()
{
    vmkitReturnObject(EmptyString());
}

void PropertiesGetFullScreenWidth()
{
    // Answers 0 when init has not run yet in this VM run.
    vmkitReturnInt(g_mxSystemProperties.fullScreenWidth);
}

void PropertiesGetFullScreenHeight()
{
    vmkitReturnInt(g_mxSystemProperties.fullScreenHeight);
}

// ---- SystemOption ------------------------------------------------------------------------

// static String getOption(String key)
void OptionGet()
{
    VmkitObject key = vmkitPopObject();
    if (!key) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    const auto* string = reinterpret_cast<const VmkitStringObject*>(key);
    const WCHAR* chars = mxNativeMethod_getStringChars(key);
    int valueLength = 0;
    // The key goes with its length, in UTF-16 as the String holds it. Any non-null answer wins,
    // even one of length 0, so an option set to empty text hides the default.
    const WCHAR* value = ZvOptionGetString(chars, string->count, &valueLength);
    if (value) {
        vmkitReturnObject(mxNativeMethod_newString(value, valueLength));
        return;
    }
    // The defaults are looked up by a UTF-8 key, so the conversion is made only after the porting
    // layer had no value.
    char* utf8Key = mxUtf16ToUtf8Alloc(chars, string->count);
    if (!utf8Key) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    const char* fallback = mxOption_getDefault(utf8Key);
    // The default is still used after the key is freed, so mxOption_getDefault must not answer a
    // pointer into its argument.
    mxMemory_freePointer(utf8Key);
    vmkitReturnObject(StringFromUtf8(fallback));
}

// ---- SystemLog ---------------------------------------------------------------------------

// The low byte of every character, in chunks of at most 255 characters.
void LogText(VmkitObject text)
{
    const auto* string = reinterpret_cast<const VmkitStringObject*>(text);
    const WCHAR* chars = mxNativeMethod_getStringChars(text);
    // A text of 600 characters goes out as chunks of 255, 255 and 90; an empty one writes nothing.
    // Only the low byte survives, so U+3042 is logged as 0x42, the letter B.
    for (int done = 0; done < string->count;) {
        int n = string->count - done < kLogChunk ? string->count - done : kLogChunk;
        for (int i = 0; i < n; ++i)
            g_mxSystemLogBuffer[i] = static_cast<char>(chars[done + i] & 0xFF);
        g_mxSystemLogBuffer[n] = '\0';
        // The text is an argument and not the format, so a percent sign in it is printed as it is.
        mxTrace_info("%s", g_mxSystemLogBuffer);
        done += n;
    }
}

enum class LineEnd { None, NewLine };

// void print(String text), void println(String text)
void LogPrint(LineEnd end)
{
    // The text was pushed last and comes off first. Both values are popped before the null check,
    // so the exception path leaves no argument on the stack.
    VmkitObject text = vmkitPopObject();
    vmkitPopObject();  // this
    if (!text) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    LogText(text);
    // Sent as a separate trace call after the chunks, so println of an empty String still writes a
    // line end.
    if (end == LineEnd::NewLine)
        mxTrace_info("%s", "\n");
}

void LogPrintText()
{
    LogPrint(LineEnd::None);
}

void LogPrintLine()
{
    LogPrint(LineEnd::NewLine);
}

// ---- Extension library and GemBase ----------------------------------------------------

void ExtLibIsEnabled()
{
    // The extension library is reported as present unconditionally; the class to start it is named
    // by the next native.
    vmkitReturnInt(1);
}

void ExtLibGetInitializerClassName()
{
    vmkitReturnObject(StringFromUtf8(ZvExtLibGetInitializerName()));
}

void GemBaseInitialize()
{
    // The Java call has no effect beyond this trace line.
    mxTrace_info("---> GemBase initialized.\n");
}

void GemBaseFinalize()
{
    mxTrace_info("---> GemBase finalized.\n");
}

// ---- Connector schemes ----------------------------------------------------------------

void UrlCheckerGetClassName()
{
    vmkitReturnObject(StringFromUtf8(mxURLChecker_getClassName()));
}

// The characters of a String argument, or null with NullPointerException
// pending.
const WCHAR* StringArgument(VmkitObject string, int& length)
{
    // Sets length only on success. The characters belong to the String and must be used with that
    // length, so callers test the result for null before reading either.
    if (!string) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return nullptr;
    }
    length = reinterpret_cast<const VmkitStringObject*>(string)->count;
    return mxNativeMethod_getStringChars(string);
}

// static String nativeGetProtocolName(String scheme)
void ConnectionGetProtocolName()
{
    VmkitObject scheme = vmkitPopObject();
    int length = 0;
    const WCHAR* chars = StringArgument(scheme, length);
    if (!chars)
        return;
    int byteLength = 0;
    // The table is searched by a native-encoded C string, which is needed just for the lookup and
    // released before the result is turned into a String.
    char* bytes = mxCharCodes_unicode2native(chars, length, &byteLength);
    const char* className = mxGenericConnection_lookup(bytes);
    mxCharCodes_release(bytes);
    vmkitReturnObject(StringFromUtf8(className));
}

// static boolean nativeSetProtocolName(String className, String scheme)
void ConnectionSetProtocolName()
{
    // Popped in reverse of the Java order, className then scheme; swapping the two lines would
    // register the class name as the scheme.
    VmkitObject scheme = vmkitPopObject();
    VmkitObject className = vmkitPopObject();
    int schemeLength = 0;
    int classLength = 0;
    const WCHAR* schemeChars = StringArgument(scheme, schemeLength);
    // The second argument is checked only when the first was present, so a call with two nulls
    // raises one exception.
    const WCHAR* classChars = schemeChars ? StringArgument(className, classLength) : nullptr;
    if (!classChars)
        return;
    int byteLength = 0;
    // Both conversions have to exist at the same time and outlive this call, so each gets a block
    // of its own.
    char* classBytes = mxCharCodes_unicode2nativeAlloc(classChars, classLength, &byteLength);
    char* schemeBytes = mxCharCodes_unicode2nativeAlloc(schemeChars, schemeLength, &byteLength);
    // The table keeps both blocks for the rest of the run.
    if (classBytes && schemeBytes && mxGenericConnection_register(schemeBytes, classBytes) == 0) {
        vmkitReturnInt(1);
        return;
    }
    // Reached when a conversion or the registration failed. The table has taken nothing over then,
    // so both blocks are released here and Java gets false.
    mxCharCodes_release(classBytes);
    mxCharCodes_release(schemeBytes);
    vmkitReturnInt(0);
}

// static void setValue(int)
void ExtEventReceiverSetValue()
{
    // The value is not used, but it still has to be taken off the stack.
    vmkitPopInt();
}

}  // namespace

void mxAppPropertyNative_get()
{
    VmkitObject key = vmkitParamObject(1);
    if (!key) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // Each step depends on the one before: without the copy no buffer is requested, and without
    // the buffer the length becomes -2, the mark for lack of memory.
    mxNativeString* copy = mxNativeMethod_copyString(key);
    auto* buffer = static_cast<char*>(copy ? mxMemory_allocPointer(kAppPropertyBuffer) : nullptr);
    int length = buffer ? mxAppProperty_get(mxNativeMethod_getStringChars(copy), copy->count, buffer,
                                            kAppPropertyBuffer)
                        : -2;
    // Length 0 gives an empty String and a negative length null, unlike getDeclaredAttribute in
    // the security natives, where both give null.
    VmkitObject value = length >= 0 ? mxNativeMethod_newStringUtf8(buffer, length) : nullptr;
    if (buffer)
        mxMemory_freePointer(buffer);
    mxNativeMethod_freeString(copy);
    // Tested after the buffer and the copy are released, so the error path leaks neither. Other
    // negative lengths mean no value and fall through to the null return.
    if (length == -2) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    vmkitReturnObject(value);
}

namespace {

// No entry needs a signature because no class lists the same method name twice.
// mxAppPropertyNative_get appears four times, once as getProperty and three times under the shared
// name getAppProperty.
const MxNativeEntry kNatives[] = {
    {kSystemPropertiesClass, "init", nullptr, PropertiesInit},
    {kSystemPropertiesClass, "getScreenWidth", nullptr, PropertiesGetScreenWidth},
    {kSystemPropertiesClass, "getScreenHeight", nullptr, PropertiesGetScreenHeight},
    {kSystemPropertiesClass, "isColor", nullptr, PropertiesIsColor},
    {kSystemPropertiesClass, "numColors", nullptr, PropertiesNumColors},
    {kSystemPropertiesClass, "getVideoProperty4", nullptr, PropertiesGetVideoProperty4},
    {kSystemPropertiesClass, "getVideoProperty5", nullptr, PropertiesGetVideoProperty5},
    {kSystemPropertiesClass, "getVideoProperty6", nullptr, PropertiesGetVideoProperty6},
    {kSystemPropertiesClass, "getVideoProperty8", nullptr, PropertiesGetVideoProperty8},
    {kSystemPropertiesClass, "getInfoString0", nullptr, PropertiesGetInfoString0},
    {kSystemPropertiesClass, "getInfoString1", nullptr, PropertiesGetInfoString1},
    {kSystemPropertiesClass, "getInfoInt2", nullptr, PropertiesGetInfoInt2},
    {kSystemPropertiesClass, "getInfoListString", nullptr, PropertiesGetInfoListString},
    {kSystemPropertiesClass, "getInfoInt12", nullptr, PropertiesGetInfoInt12},
    {kSystemPropertiesClass, "getInfoText13", nullptr, PropertiesGetInfoText},
    {kSystemPropertiesClass, "getInfoText15", nullptr, PropertiesGetInfoText},
    {kSystemPropertiesClass, "getInfoText17", nullptr, PropertiesGetInfoText},
    {kSystemPropertiesClass, "getFullScreenWidth", nullptr, PropertiesGetFullScreenWidth},
    {kSystemPropertiesClass, "getFullScreenHeight", nullptr, PropertiesGetFullScreenHeight},

    {kSystemOptionClass, "getOption", nullptr, OptionGet},
    {kSystemLogClass, "print", nullptr, LogPrintText},
    {kSystemLogClass, "println", nullptr, LogPrintLine},
    {kExtLibClass, "isEnabled", nullptr, ExtLibIsEnabled},
    {kExtLibClass, "getInitializerClassName", nullptr, ExtLibGetInitializerClassName},
    {kGemBaseClass, "initialize", nullptr, GemBaseInitialize},
    {kGemBaseClass, "finalize", nullptr, GemBaseFinalize},
    {kUrlCheckerClass, "nativeGetCheckerClassName", nullptr, UrlCheckerGetClassName},
    {kGenericConnectionClass, "nativeGetProtocolName", nullptr, ConnectionGetProtocolName},
    {kGenericConnectionClass, "nativeSetProtocolName", nullptr, ConnectionSetProtocolName},
    {kExtEventReceiverClass, "setValue", nullptr, ExtEventReceiverSetValue},

    {"com/moltra/midlet/AppProperties", "getProperty", nullptr, mxAppPropertyNative_get},
    // getAppProperty of the classes that read the suite's attributes.
    {"javax/microedition/rms/RecordStore", mxAppPropertyNative_methodName, nullptr, mxAppPropertyNative_get},
    {"com/moltra/security/midp20/SecurityManagerImpl", mxAppPropertyNative_methodName, nullptr,
     mxAppPropertyNative_get},
    {"jp/co/ornix/cldc/io/j2me/PushRegistryStorage", mxAppPropertyNative_methodName, nullptr,
     mxAppPropertyNative_get},
};

}  // namespace

// Passes the whole table in one call; none of the natives above can be called from Java before it.
void mxSysInfoNatives_register()
{
    mxNatives_register(kNatives);
}
