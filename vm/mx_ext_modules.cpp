/*
 * Hooks the optional library parts into the VM and holds small services for the natives.
 * mxExtModules_register runs the module functions in table order; they register connector schemes
 * and tables of start, suspend, resume and stop callbacks, through which the timer flag, the 3D
 * engine and the Bluetooth listeners later learn of VM changes. Platform resources follow suspend,
 * resume and termination through a linked list of records owned by their registrants. Option
 * lookups ask the porting layer first and then a built-in table, sharing one buffer for the key
 * and the result.
 */
#include "mx_ext_modules.h"

#include "connection_list.h"
#include "mx_callbacks.h"
#include "mx_connector.h"
#include "mx_native_memory.h"
#include "mx_port.h"
#include "mx_sections.h"
#include "mx_trace.h"
#include "mx_utf.h"
#include "mx_vm_start.h"
#include "zv_environment.h"

#include <cstring>
#include <initializer_list>

namespace {

// The same 512 bytes hold first the key, as up to 256 UTF-16 units, and then the value, as up to
// 511 UTF-8 bytes and a terminator.
constexpr int kOptionBufferBytes = 512;
constexpr int kOptionKeyChars = kOptionBufferBytes / 2;
constexpr int kBtListenerSlots = 4;

struct PlatformResourceList {
    mxPlatformResource* head;
    int32_t terminated;
};

// Slots 0 to count-1 are filled and hold no null, since registration refuses one; TellBtListeners
// calls them without a test.
struct BtListeners {
    mxBtVmListener slots[kBtListenerSlots];
    int32_t count;
};

}  // namespace

MX_VMBSS(PlatformResourceList, g_mxPlatformResources);
MX_VMBSS(char*, g_mxOptionBuffer);
MX_VMBSS(int32_t, g_mxTimerResumePending);
MX_VMBSS(BtListeners, g_mxBtListeners);

namespace {

// ---- Modules --------------------------------------------------------------------------

const char* const kNoExtensionPackages[] = {nullptr};
constexpr char kUrlCheckerClass[] = "jp.co.ornix.cldc.io.MIDPURLChecker";

struct Scheme {
    const char* scheme;
    const char* className;
};

void RegisterSchemes(const Scheme* schemes, int count)
{
    for (int i = 0; i < count; ++i)
        mxGenericConnection_register(schemes[i].scheme, schemes[i].className);
}

// Leaves just a mark, which the timer code polls with mxTimer_isResumePending and clears itself.
// Several resumes before a clear count as one.
void TimerOnVmResumed()
{
    g_mxTimerResumePending = 1;
}

// The four entries are start, suspend, resume and stop, in that order; a null entry means no
// interest in that change.
constexpr mxVmCallbackTable kCoreTable = {nullptr, nullptr, TimerOnVmResumed, nullptr};

int RegisterCore()
{
    static const Scheme kSchemes[] = {
        {"http", "jp.co.ornix.cldc.io.j2me.http.HttpConnectionImpl"},
        {"https", "jp.co.ornix.cldc.io.j2me.http.HttpsConnectionImpl"},
        {"resource", "com.moltra.io.j2me.resource.Protocol"},
        {"socket", "jp.co.ornix.cldc.io.j2me.socket.SocketConnectionFactory"},
        {"datagram", "jp.co.ornix.cldc.io.j2me.udp.UDPConnectionImpl"},
        {"ssl", "jp.co.ornix.cldc.io.j2me.securesocket.SecureConnectionImpl"},
    };
    // The list holds nothing but its null terminator, so no extension package is named.
    mxExtPackages_register(kNoExtensionPackages);
    RegisterSchemes(kSchemes, static_cast<int>(sizeof kSchemes / sizeof kSchemes[0]));
    mxURLChecker_registerClassName(kUrlCheckerClass);
    // A refused table is traced and the start goes on, here without the timer's resume mark.
    if (!mxVmCallback_registerFunction(&kCoreTable))
        mxTrace_error("ERROR: mxVmCallback_registerFunction.\n");
    Connection_initialize();
    return 0;
}

int RegisterFile()
{
    static const Scheme kSchemes[] = {{"file", "jp.co.ornix.cldc.io.file.FileConnectionFactory"}};
    RegisterSchemes(kSchemes, 1);
    return 0;
}

// Fills the third place in kModules and registers nothing.
int RegisterNothing()
{
    return 0;
}

int RegisterMessaging()
{
    static const Scheme kSchemes[] = {
        {"sms", "jp.co.ornix.cldc.wireless.messaging.SMSConnectionImpl"},
        {"cbs", "jp.co.ornix.cldc.wireless.messaging.CBSConnectionImpl"},
    };
    RegisterSchemes(kSchemes, 2);
    return 0;
}

// The 3D engine's start and stop, handed over by the program; they last
// for the process, like the native registrations.
mxM3gEngineStart g_m3gStart = nullptr;
mxM3gEngineStop g_m3gStop = nullptr;

// Without an engine the run goes on without 3D and says so once, on a line
// of its own (the start's "Initialize M3G" is still open).
int M3gGlobalInitialize()
{
    // Success is the answer 1 alone. A missing start function and any other answer both end in the
    // trace below, and the VM start continues.
    if (g_m3gStart && g_m3gStart() == 1)
        return 1;
    mxTrace_error("\nM3G engine is not available.\n");
    return 0;
}

// The result of the start is not kept, so the stop function is called even after a start that
// failed and has to cope with that.
void M3gGlobalFinalize()
{
    if (g_m3gStop)
        g_m3gStop();
}

void M3gStarted()
{
    // The line is left open on purpose: success closes it with "(SS)", while the failure message
    // begins with its own line break.
    mxTrace_info("Initialize M3G");
    if (M3gGlobalInitialize() == 1)
        mxTrace_info("(SS)\n");
}

void M3gStopped()
{
    M3gGlobalFinalize();
}

constexpr mxVmCallbackTable kM3gTable = {M3gStarted, nullptr, nullptr, M3gStopped};

int RegisterM3g()
{
    if (!mxVmCallback_registerFunction(&kM3gTable))
        mxTrace_error("ERROR: mxVmCallback_registerFunction.\n");
    return 0;
}

int RegisterBtSchemes()
{
    static const Scheme kSchemes[] = {
        {"btl2cap", "jp.co.ornix.cldc.io.j2me.btl2cap.Protocol"},
        {"btspp", "jp.co.ornix.cldc.io.j2me.btspp.Protocol"},
        {"btgoep", "jp.co.ornix.cldc.io.j2me.btgoep.Protocol"},
    };
    RegisterSchemes(kSchemes, 3);
    return 0;
}

// Listeners are told in the order they registered. The count is read again on each step, so a
// listener added during a call is still told of the same event.
void TellBtListeners(int vmEvent)
{
    for (int i = 0; i < g_mxBtListeners.count; ++i)
        g_mxBtListeners.slots[i](vmEvent);
}

void BtStarted()
{
    TellBtListeners(1);
}
void BtSuspended()
{
    TellBtListeners(2);
}
void BtResumed()
{
    TellBtListeners(3);
}
void BtStopped()
{
    TellBtListeners(4);
}

constexpr mxVmCallbackTable kBtTable = {BtStarted, BtSuspended, BtResumed, BtStopped};

int RegisterBtCallbacks()
{
    if (!mxVmCallback_registerFunction(&kBtTable))
        mxTrace_error("ERROR: mxVmCallback_registerFunction.\n");
    return 0;
}

// The modules run from left to right, so the core schemes and its callback table are registered
// before those of the other parts.
int (*const kModules[])() = {
    RegisterCore, RegisterFile,      RegisterNothing,     RegisterMessaging,
    RegisterM3g,  RegisterBtSchemes, RegisterBtCallbacks,
};

// ---- Options -------------------------------------------------------------------------

struct OptionDefault {
    const char* key;
    const char* value;
};

// Values are kept as text even where they look like numbers or colours, and go out unchanged: the
// %n in midp_selector_launch_failed is not filled in here.
const OptionDefault kOptionDefaults[] = {
    {"default.timezone", "Asia/Tokyo"},
    {"language.direction", "0"},
    {"midp_selector_exit", "Exit"},
    {"midp_alert_done", "Done"},
    {"midp_command_menu", "Menu"},
    {"midp_selector_launch_failed", "Launching %n failed."},
    {"midp20_permissionOk", "OK"},
    {"midp20_permissionCancel", "Cancel"},
    {"midp20_permissionBlanket", "Allow and don't ask again"},
    {"midp20_permissionSession", "Allow for this session"},
    {"midp20_permissionSessionNo", "No for this session"},
    {"midp20_permissionOneshot", "Allow and ask me next time"},
    {"midp20_permissionNotNow", "Not now"},
    {"midp20_permissionNever", "Never"},
    {"midp20_permissionUseNativeDialog", "0"},
    {"midp20_permissionNetAccess", "Use network?"},
    {"midp20_permissionMessaging", "Use messaging?"},
    {"midp20_permissionShareRecordstore", "Share recordstore?"},
    {"midp20_permissionAutoInvocation", "Use auto invocation?"},
    {"midp20_permissionLocalConnectivity", "Use local connectivity?"},
    {"midp20_permissionRecording", "Use recording?"},
    {"midp20_permissionDefault", "Allow?"},
    {"midp_vertical_scroll", "12"},
    {"midp_scrollbar_width", "0"},
    {"midp_screen_background", "0x00FFFFFF"},
    {"midp_screen_foreground", "0x00000000"},
    {"midp_screen_linked_color", "0x000000FF"},
    {"midp_form_inset_top", "0"},
    {"midp_form_inset_left", "0"},
    {"midp_form_inset_right", "0"},
    {"midp_form_inset_bottom", "0"},
    {"midp_enhance_create_cropped_image", "0"},
    {"midp_enhance_flush_game_graphics", "0"},
    {"midp_game_flush_compatible_wt_wtk", "0"},
    {"midp20_permissionDialog_background", "0x00FFFFFF"},
    {"midp20_permissionDialog_foreground", "0x00000000"},
    {"midp_use_scrollbar", "1"},
    {"midp_form_scrollbar_vpos", "1"},
    {"midp_command_actsWithPressed", "1"},
    {"midp21.supported", "0"},
    {"midp21.gsm.security.required", "1"},
    {"truncate_indication_symbols", "..."},
    {"jtwi.supported", "1"},
    {"jtwi.gsm.security.required", "1"},
    {"pim_use_native_parser", "TRUE"},
};

char g_emptyOption[1] = {'\0'};

}  // namespace

// ---- Modules ----------------------------------------------------------------------------

int mxExtModules_register()
{
    // The modules' results are dropped, so one that fails would not keep the later ones from
    // running.
    for (auto module : kModules)
        module();
    return 0;
}

// The functions are looked up when the VM starts and stops, so an engine set after the start hook
// has run is not started until the next VM start. Null for both means no 3D.
void mxVm_setM3gEngine(mxM3gEngineStart start, mxM3gEngineStop stop)
{
    g_m3gStart = start;
    g_m3gStop = stop;
}

// A null listener is refused with -1 as well. Registering the same listener twice uses two slots,
// and it is then told of each event twice.
int mxBtVmListener_register(mxBtVmListener listener)
{
    if (!listener || g_mxBtListeners.count >= kBtListenerSlots)
        return -1;
    g_mxBtListeners.slots[g_mxBtListeners.count++] = listener;
    return 0;
}

int mxTimer_isResumePending()
{
    return g_mxTimerResumePending;
}

void mxTimer_clearResumePending()
{
    g_mxTimerResumePending = 0;
}

// ---- Platform resources --------------------------------------------------------------------

int mxPlatformResource_register(mxPlatformResource* record)
{
    if (!record)
        return 0;
    // The link starts at the head and ends at the last null pointer, so an empty list needs no
    // case of its own and new records go to the tail. The hooks therefore run in order of
    // registration.
    mxPlatformResource** link = &g_mxPlatformResources.head;
    while (*link) {
        if (*link == record)
            return 1;
        link = &(*link)->next;
    }
    // Drops whatever the record pointed to before. For a record already in the list this would cut
    // off everything behind it, which is why the walk above returns early.
    record->next = nullptr;
    *link = record;
    return 1;
}

void mxPlatformResourceSuspend()
{
    mxTrace_info("--------- mxPlatformResourceSuspend()\n");
    for (mxPlatformResource* r = g_mxPlatformResources.head; r; r = r->next) {
        if (r->suspend)
            r->suspend();
    }
}

// Goes through the list in the same order as the suspend, not in reverse; a resource that depends
// on another has to be registered after it to be resumed after it.
void mxPlatformResourceResume()
{
    mxTrace_info("--------- mxPlatformResourceResume()\n");
    for (mxPlatformResource* r = g_mxPlatformResources.head; r; r = r->next) {
        if (r->resume)
            r->resume();
    }
}

// The flag is for the whole list: a record registered after this has run still gets suspend and
// resume calls, but its terminate hook is not reached.
void mxPlatformResource_terminateAll()
{
    if (g_mxPlatformResources.terminated)
        return;
    for (mxPlatformResource* r = g_mxPlatformResources.head; r; r = r->next) {
        if (r->terminate)
            r->terminate();
    }
    g_mxPlatformResources.terminated = 1;
}

// ---- Options ----------------------------------------------------------------------------------

void mxOption_initBuffer()
{
    g_mxOptionBuffer = static_cast<char*>(mxMemory_allocPointer(kOptionBufferBytes));
    if (!g_mxOptionBuffer)
        mxVm_fatal("OutOfMemoryError");
}

// The match is exact and case-sensitive over the full key. Lengths are compared first, so a key
// that is just the beginning of an entry does not match it.
const char* mxOption_getDefault(const char* key)
{
    if (!key)
        return nullptr;
    size_t length = std::strlen(key);
    for (const OptionDefault& entry : kOptionDefaults) {
        if (std::strlen(entry.key) == length && std::memcmp(entry.key, key, length) == 0)
            return entry.value;
    }
    return nullptr;
}

// The key must not be the result of an earlier lookup: that text lies in the option buffer, which
// is overwritten by the wide key before the key is used again for the default. An empty key
// returns before the buffer is touched, so an earlier result survives it.
const char* mxOption_getUtf8(const char* key)
{
    if (!key || !*key) {
        mxTrace_info("mxOption_getUtf8: key can't be empty");
        return g_emptyOption;
    }
    if (!g_mxOptionBuffer)
        mxOption_initBuffer();
    auto* wide = reinterpret_cast<WCHAR*>(g_mxOptionBuffer);
    const auto* bytes = reinterpret_cast<const unsigned char*>(key);
    int keyChars = 0;
    int dangling = -1;
    int errors = 0;
    // A key longer than the buffer is asked for by its first 256 characters.
    mxUtf_utf8ToUtf16(bytes, 0, static_cast<int>(std::strlen(key)), wide, 0, kOptionKeyChars, &keyChars, &dangling,
                      &errors, kMxUtfReplace);
    int valueLength = 0;
    const WCHAR* value = ZvOptionGetString(wide, keyChars, &valueLength);
    // The default is looked up by the whole original key, even if the porting layer was asked with
    // a shortened one. An option that exists with an empty value gives an empty string, not the
    // default.
    if (!value)
        return mxOption_getDefault(key);
    int produced = 0;
    // One byte is held back from the converter for the terminator written at the end, so produced
    // is at most 511.
    int converted = valueLength > 0 ? mxUtf_utf16ToUtf8(value, 0, valueLength,
                                                        reinterpret_cast<unsigned char*>(g_mxOptionBuffer), 0,
                                                        kOptionBufferBytes - 1, &produced, &errors, 0)
                                    : 0;
    if (converted < 0 || valueLength < 0) {
        mxTrace_error("ZvOptionGetString() returned too large string.\n");
        mxVm_fatal("bufferOverflow");
    }
    g_mxOptionBuffer[produced] = '\0';
    return g_mxOptionBuffer;
}

// ---- Small services ----------------------------------------------------------------------------

int mxStrCaseCompare(const char* a, const char* b)
{
    // Folds ASCII letters only; bytes from 0x80 up are compared unsigned and unchanged. Because
    // letters go to upper case, '_' (95) sorts after them: "a_" against "ab" gives 95 - 66 = 29.
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        int ca = fold(static_cast<unsigned char>(*a));
        int cb = fold(static_cast<unsigned char>(*b));
        // The terminator takes part in the comparison, so a shorter string comes first: "ab"
        // against "abc" gives 0 - 67 = -67.
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

char* mxUtf16ToUtf8Alloc(const WCHAR* characters, int length)
{
    if (length < 0 || (length > 0 && !characters))
        return nullptr;
    // An empty text still gets a block of its own, so the caller can free the result in the same
    // way. The characters pointer may be null in this case.
    if (length == 0) {
        auto* empty = static_cast<char*>(mxMemory_allocPointer(1));
        if (empty)
            empty[0] = '\0';
        return empty;
    }
    // Two bytes a character is enough for most texts; three always is.
    for (int perChar : {2, 3}) {
        // Keeps the size within an int: at three bytes a character the longest accepted text is
        // 715827882, which gives exactly 0x7FFFFFFF.
        if (length > (0x7FFFFFFF - 1) / perChar)
            return nullptr;
        // Four characters of three bytes each need 12 bytes. The first block has 9, of which 8 are
        // usable, so it falls short; the second has 13 and fits them with the terminator.
        int size = perChar * length + 1;
        auto* block = static_cast<char*>(mxMemory_allocPointer(size));
        if (!block)
            return nullptr;
        int produced = 0;
        int errors = 0;
        int converted = mxUtf_utf16ToUtf8(characters, 0, length, reinterpret_cast<unsigned char*>(block), 0,
                                          size - 1, &produced, &errors, 0);
        // Success means that all characters were consumed, not just that some bytes were produced.
        // Otherwise the block is freed before the larger one is tried, and after the second
        // failure the answer is null.
        if (converted == length) {
            block[produced] = '\0';
            return block;
        }
        mxMemory_freePointer(block);
    }
    return nullptr;
}
