/*
 * Calls the native methods behind system properties, options, logging, connector names and
 * application properties the way Java code would, by class name, method name and argument slots.
 * The fixture sets up a device profile, a plain window and a set of run services before it
 * registers the natives, and takes them down again afterwards. Its helpers turn C++ values into
 * slots and results back into C++ values, with a failed expectation if the native threw.
 * Full-screen state and registered connector names live outside the fixture object, so they are
 * reset around the tests.
 */
#include "mx_sysinfo_natives.h"

#include "services_kit_fixture.h"

#include "core/device_root.h"
#include "device_root.h"
#include "kjava_gfx.h"
#include "kve_run_services.h"
#include "mx_connector.h"
#include "mx_property.h"
#include "mx_video.h"
#include "vmkit/java_call.h"
#include "zv_video.h"

#include <string>
#include <vector>

namespace {

const char kProperties[] = "com/moltra/util/SystemProperties";
const char kConnection[] = "com/moltra/io/GenericConnection";
const char kLog[] = "com/moltra/util/SystemLog";
// Stands for a null reference in the results of Str, so that a test can tell it from an empty
// string.
const char kNull[] = "<null>";

// The VM window's side: the window and a full-screen policy that follows the
// MIDlet's request.
HWND g_window;
// 0 or 1. The service callbacks capture nothing, so the request they set and report has to live at
// namespace scope.
int g_fullScreenRequested;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Fixture for all tests here. SetUp builds the surroundings the natives ask for, and the static
// helpers below wrap vmkit::CallNativeSlots.
class SysInfoNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // A 240 x 320 screen with a 26-pixel task bar and a 30-pixel soft-key
        // bar: the VM window's client area starts at y 26.
        platform::device::ProfileSetInt("taskbar.height", 26);
        // Together with the task bar this leaves 320 - 26 - 30 = 264 pixels of height, the figure
        // the layout test expects.
        platform::device::ProfileSetInt("menubar.height", 30);
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"SysInfoVmWindow";
        RegisterClassW(&wc);
        g_window = CreateWindowExW(0, u"SysInfoVmWindow", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        // The variable outlives a test, and one of the tests switches to full screen, so the
        // starting value is set anew.
        g_fullScreenRequested = 0;
        // Services not named here stay value-initialised. The set is installed before
        // kjava_gfx_init runs and removed after kjava_gfx_fini, so the graphics code has it for
        // its whole life.
        KveRunServices services{};
        services.screen.vmWindow = [] { return g_window; };
        services.screen.fullScreenSetRequested = [](int fullScreen) { g_fullScreenRequested = fullScreen; };
        services.screen.fullScreenGetRequested = [] { return g_fullScreenRequested; };
        services.screen.fullScreenIsFullScreen = [] { return g_fullScreenRequested; };
        // The soft-key bar is the opposite of full screen: request 0 reports it shown (1), request
        // 1 reports it hidden (0).
        services.screen.fullScreenIsSoftKeyBarShown = [] { return 1 - g_fullScreenRequested; };
        services.screen.softKeyBarShow = [](int) {};
        kve_setRunServices(services);
        kjava_gfx_init();
        mxSysInfoNatives_register();
    }
    void TearDown() override
    {
        // Runs in the reverse order of SetUp: graphics first, then the services, then the window.
        // With the services replaced before DestroyWindow, vmWindow cannot hand out the destroyed
        // handle.
        kjava_gfx_fini();
        kve_setRunServices(KveRunServices{});
        DestroyWindow(g_window);
        // Scheme and checker names registered by a test are process-wide. Left in place they would
        // break a later test that expects a null checker name or a first registration to succeed.
        mxGenericConnection_clear();
        mxURLChecker_clear();
        ServicesKit::TearDown();
    }

    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    // The detour through uint32_t keeps a negative number from being sign-extended into a wider
    // slot: -1 becomes 0xFFFFFFFF with the upper half zero.
    static uintptr_t I(int value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static uintptr_t S(const std::u16string& text)
    {
        // The length is passed along, so the text needs no terminator and an empty string gives a
        // real object rather than null.
        return O(vmkitNewString(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size())));
    }

    // Hands back the raw result without judging it, for tests that expect an exception. Calls to
    // instance methods pass the receiver as self, static ones leave it null.
    static VmkitCallResult Call(const char* klass, const char* method, const std::vector<uintptr_t>& slots,
                                VmkitObject self = nullptr)
    {
        return vmkit::CallNativeSlots(klass, method, slots, self);
    }
    // For calls that must return normally. If the native threw, the failure message names the
    // method and the exception class.
    static int Int(const char* klass, const char* method, const std::vector<uintptr_t>& slots = {})
    {
        VmkitCallResult result = Call(klass, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method << " " << ExceptionClass(result);
        return result.intValue;
    }
    // Like Int, but for methods that return a string, which comes back as UTF-8. The null check
    // comes first because the conversion needs an object.
    static std::string Str(const char* klass, const char* method, const std::vector<uintptr_t>& slots = {})
    {
        VmkitCallResult result = Call(klass, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method << " " << ExceptionClass(result);
        if (!result.objectValue)
            return kNull;
        char buffer[1024] = {};
        vmkitStringToUtf8(result.objectValue, buffer, sizeof buffer);
        return buffer;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the device root
    // exists for as long as the fixture works with the profile.
    test_support::DeviceRoot device_;
};

TEST_F(SysInfoNatives, ScreenSizeIsTheAreaAboveTheSoftKeyBarInBothLayouts)
{
    Int(kProperties, "init");
    EXPECT_EQ(g_fullScreenRequested, 0) << "init switches back";
    // Below the task bar and above the soft-key bar, also in full screen.
    EXPECT_EQ(Int(kProperties, "getFullScreenWidth"), 240);
    EXPECT_EQ(Int(kProperties, "getFullScreenHeight"), 320 - 26 - 30);
    EXPECT_EQ(Int(kProperties, "getScreenWidth"), 240);
    EXPECT_EQ(Int(kProperties, "getScreenHeight"), 320 - 26 - 30);
    EXPECT_EQ(Int(kProperties, "getVideoProperty8"), 2);

    // Full screen leaves the reported height at 264. The value behind getVideoProperty8 is a
    // stored copy: it stays 2 until mxVideo_getProperty refreshes it, and then reads 0.
    kjava_gfx_setFullScreenMode(ZV_DISPLAY_FULL_SCREEN);
    EXPECT_EQ(Int(kProperties, "getScreenHeight"), 320 - 26 - 30);
    EXPECT_EQ(Int(kProperties, "getVideoProperty8"), 2) << "the copy changes only when it is refreshed";
    mxVideo_getProperty();
    EXPECT_EQ(Int(kProperties, "getVideoProperty8"), 0);

    const std::pair<const char*, int> words[] = {{"isColor", 1},
                                                 {"numColors", 65536},
                                                 {"getVideoProperty4", 1},
                                                 {"getVideoProperty5", 1},
                                                 {"getVideoProperty6", 1}};
    for (const auto& [method, expected] : words)
        EXPECT_EQ(Int(kProperties, method), expected) << method;
}

TEST_F(SysInfoNatives, InformationRecordReadsItsDefaults)
{
    Int(kProperties, "init");
    const std::pair<const char*, const char*> strings[] = {
        {"getInfoString0", "UNKNOWN"}, {"getInfoString1", "UNKNOWN"}, {"getInfoText13", ""},
        {"getInfoText15", ""},         {"getInfoText17", ""},
    };
    for (const auto& [method, expected] : strings)
        EXPECT_EQ(Str(kProperties, method), expected) << method;
    EXPECT_EQ(Int(kProperties, "getInfoInt2"), 0);
    EXPECT_EQ(Int(kProperties, "getInfoInt12"), 0);
    // Index 0 and 8 still hold text. Index 9, -1 and the largest int lie outside the list and give
    // an empty string, neither null nor an exception.
    const std::pair<int, const char*> list[] = {
        {0, "UNKNOWN"}, {8, "UNKNOWN"}, {9, ""}, {-1, ""}, {0x7FFFFFFF, ""}};
    for (const auto& [index, expected] : list)
        EXPECT_EQ(Str(kProperties, "getInfoListString", {I(index)}), expected) << index;
}

TEST_F(SysInfoNatives, OptionsFromThePortingLayerThenTheDefaults)
{
    const char* option = "com/moltra/micro/SystemOption";
    EXPECT_EQ(Str(option, "getOption", {S(u"midp_use_scrollbar")}), "1");
    EXPECT_EQ(Str(option, "getOption", {S(u"midp20_permissionSessionNo")}), "No for this session");
    // An unknown option is a null result, whereas a null name, passed as slot value 0, raises
    // NullPointerException.
    EXPECT_EQ(Str(option, "getOption", {S(u"no.such.option")}), kNull);
    VmkitCallResult result = Call(option, "getOption", {0});
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
}

TEST_F(SysInfoNatives, LogWritesLowBytesInChunks)
{
    VmkitObject self = vmkitNewStringUtf8("log");  // any object as this
    std::u16string text;
    // 600 characters in a repeating alphabet, so that a lost, doubled or swapped piece would
    // change the text and the search below would fail.
    for (int i = 0; i < 600; ++i)
        text += static_cast<char16_t>(u'a' + i % 26);
    // Position 300 would hold 'o' (300 % 26 = 14). U+0141 loses its high byte and arrives as 0x41,
    // 'A', which no other position contains.
    text[300] = u'\u0141';  // keeps only 0x41
    ClearLog();
    Call(kLog, "print", {S(text)}, self);
    std::string expected;
    for (char16_t c : text)
        expected += static_cast<char>(c & 0xFF);
    // The text must appear as one unbroken run, so nothing may be inserted where one chunk ends
    // and the next begins.
    EXPECT_NE(Log().find(expected), std::string::npos);
    EXPECT_EQ(expected[300], 'A');

    ClearLog();
    VmkitCallResult result = Call(kLog, "println", {S(u"")}, self);
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Log(), "\n");
    result = Call(kLog, "println", {0}, self);
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
}

TEST_F(SysInfoNatives, ConnectorSchemesAndClassNames)
{
    EXPECT_EQ(Int(kConnection, "nativeSetProtocolName", {S(u"com.example.FooConnection"), S(u"foo")}), 1);
    // Schemes are compared without regard to case, so FoO is already taken: the call returns 0 and
    // the first class name stays, as the lookup of FOO shows.
    EXPECT_EQ(Int(kConnection, "nativeSetProtocolName", {S(u"com.example.Other"), S(u"FoO")}), 0);
    EXPECT_EQ(Str(kConnection, "nativeGetProtocolName", {S(u"FOO")}), "com.example.FooConnection");
    EXPECT_EQ(Str(kConnection, "nativeGetProtocolName", {S(u"bar")}), kNull);
    EXPECT_EQ(ExceptionClass(Call(kConnection, "nativeGetProtocolName", {0})), "java/lang/NullPointerException");
    EXPECT_EQ(ExceptionClass(Call(kConnection, "nativeSetProtocolName", {S(u"a.B"), 0})),
              "java/lang/NullPointerException");

    const char* checker = "com/moltra/io/URLChecker";
    // The getter gives null until a class name has been registered from the native side.
    EXPECT_EQ(Str(checker, "nativeGetCheckerClassName"), kNull);
    mxURLChecker_registerClassName("com.example.Checker");
    EXPECT_EQ(Str(checker, "nativeGetCheckerClassName"), "com.example.Checker");

    const char* extLib = "jp/co/ornix/cldc/extlib/ExtLibInitializer";
    EXPECT_EQ(Int(extLib, "isEnabled"), 1);
    EXPECT_EQ(Str(extLib, "getInitializerClassName"), kNull);
    EXPECT_EQ(Call("com/moltra/io/NativeExtEventReceiver", "setValue", {I(7)}).status, VMKIT_CALL_RETURNED);

    // The Gem methods are called on an object, and a string serves as the receiver. The log is
    // compared as a whole, so initialize and finalize must write exactly one line each, in this
    // order.
    VmkitObject self = vmkitNewStringUtf8("gem");
    ClearLog();
    Call("jp/co/ornix/gem/GemBase", "initialize", {}, self);
    Call("jp/co/ornix/gem/GemBase", "finalize", {}, self);
    EXPECT_EQ(Log(), "---> GemBase initialized.\n---> GemBase finalized.\n");
}

TEST_F(SysInfoNatives, ApplicationPropertiesShareOneBody)
{
    // No suite runs here, so no attribute is found; the body is the MIDlet's.
    const char* classes[] = {"javax/microedition/rms/RecordStore", "com/moltra/security/midp20/SecurityManagerImpl",
                             "jp/co/ornix/cldc/io/j2me/PushRegistryStorage"};
    // The three classes register the same native under the name held in
    // mxAppPropertyNative_methodName, so they must agree on both a missing attribute and a null
    // name.
    for (const char* klass : classes) {
        EXPECT_EQ(Str(klass, mxAppPropertyNative_methodName, {S(u"MIDlet-Name")}), kNull) << klass;
        EXPECT_EQ(ExceptionClass(Call(klass, mxAppPropertyNative_methodName, {0})),
                  "java/lang/NullPointerException");
    }
    EXPECT_EQ(Str("com/moltra/midlet/AppProperties", "getProperty", {S(u"MIDlet-Name")}), kNull);
}

}  // namespace
