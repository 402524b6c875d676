// A MIDlet's platform requests: the URL a MIDlet asks the device to open is
// queued on the VM execution thread, confirmed by the user in the VM's
// message box on the UI thread, and carried out there: web addresses by the
// shell (the browser comes forward), "tel:" addresses as a voice call
// through the phone library.
//
// The VM execution thread waits in the confirmation's send, so no Java code
// runs while the box is up; the request itself runs later, from a message
// posted to the VM window.

#include "zv_device.h"

#include "kjava_suspend.h"
#include "kve_run_services.h"
#include "vm_window_protocol.h"

#include "utils/locale_mgr.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <aygshell.h>
#include <phone.h>
#include <winuser.h>

#include <deque>
#include <mutex>
#include <string>

namespace {

// The window-message table keys its names by address: these constants are
// the one spelling of each.
constexpr char kConfirmMessage[] = "WM_PLATFORM_REQUEST_CONFIRM";
constexpr char kRunMessage[] = "WM_PLATFORM_REQUEST";
constexpr UINT kNoMessage = 0xFFFFFFFFu;

constexpr UINT kStrCallQuestion = 1469;
constexpr UINT kStrBrowseQuestion = 1470;
constexpr UINT kStrJava = 2522;

// Allowed requests wait here for the UI thread to carry them out; a MIDlet
// that asks faster than that is refused beyond this many.
constexpr size_t kMaxPendingRequests = 8;

struct Request {
    std::u16string url;
    bool confirmed = false;
    unsigned serial = 0;
};

// Pushed on the VM execution thread, confirmed, taken and dropped on the UI
// thread: every use holds the lock.
struct PendingRequests {
    std::mutex lock;
    std::deque<Request> requests;
    UINT confirmMessage = kNoMessage;
    UINT runMessage = kNoMessage;
    unsigned lastSerial = 0;
};

PendingRequests& Pending()
{
    static PendingRequests pending;
    return pending;
}

// Schemes are case-insensitive (RFC 3986): "HTTP://" and "Tel:" are asked
// about and carried out like their lower-case spellings.
bool IsWebAddress(const std::u16string& url)
{
    return StringUtil::StartsWithNoCase(url, u"http://") || StringUtil::StartsWithNoCase(url, u"https://");
}

bool IsCall(const std::u16string& url)
{
    return StringUtil::StartsWithNoCase(url, u"tel:");
}

// The oldest request the user has not yet been asked about. A request that
// was confirmed waits for its run message and is not shown again.
Request* FirstUnconfirmed(PendingRequests& pending)
{
    for (Request& request : pending.requests) {
        if (!request.confirmed)
            return &request;
    }
    return nullptr;
}

void Drop(unsigned serial)
{
    PendingRequests& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    for (auto it = pending.requests.begin(); it != pending.requests.end(); ++it) {
        if (it->serial == serial) {
            pending.requests.erase(it);
            return;
        }
    }
}

bool TakeFirstConfirmed(std::u16string* url)
{
    PendingRequests& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    for (auto it = pending.requests.begin(); it != pending.requests.end(); ++it) {
        if (it->confirmed) {
            *url = std::move(it->url);
            pending.requests.erase(it);
            return true;
        }
    }
    return false;
}

// ---- UI thread ---------------------------------------------------------------------------

int AskUser(const std::u16string& text)
{
    int (*box)(HWND, const WCHAR*, const WCHAR*, UINT) = kve_runServices().host.messageBox;
    // A suspend would take the screen from under the box while the VM
    // execution thread waits for the answer.
    kjava_suspendAllowed = 0;
    const int choice = box(kve_vmWindow(), text.c_str(), LocaleMgr_LoadStr(kStrJava), MB_YESNO);
    kjava_suspendAllowed = 1;
    return choice;
}

// Handler of "WM_PLATFORM_REQUEST_CONFIRM": 1 when the user allows the
// oldest request not yet asked about. A box that could not be shown is no
// consent: it answers 0 like a refusal.
LRESULT PlatformRequestConfirm(UINT, WPARAM, LPARAM)
{
    std::u16string url;
    {
        PendingRequests& pending = Pending();
        std::lock_guard<std::mutex> hold(pending.lock);
        const Request* request = FirstUnconfirmed(pending);
        if (!request)
            return 0;
        url = request->url;
    }
    std::u16string text;
    if (IsWebAddress(url))
        LocaleMgr_FormatStr(&text, kStrBrowseQuestion, url.c_str());
    else if (IsCall(url))
        LocaleMgr_FormatStr(&text, kStrCallQuestion, url.c_str() + 4);
    if (AskUser(text) != IDYES)
        return 0;
    PendingRequests& pending = Pending();
    std::lock_guard<std::mutex> hold(pending.lock);
    if (Request* request = FirstUnconfirmed(pending))
        request->confirmed = true;
    return 1;
}

void PlatformRequestHttp(const std::u16string& url)
{
    TraceLog_PrintfW(TRACE_ERROR, "PlatformRequestHttp", __LINE__, false, false,
                     u"[PlatformRequestHttp] enter: strUrl = %s\n", url.c_str());
    if (HWND browser = FindWindowW(u"IExplore", nullptr))
        SetForegroundWindow(browser);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = GetDesktopWindow();
    info.lpVerb = u"Open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        TraceLog_PrintfA(TRACE_WARN, "PlatformRequestHttp", __LINE__, false, true, "ShellExecuteEx failed");
}

void PlatformRequestCall(const std::u16string& url)
{
    const size_t colon = url.find(u':');
    const std::u16string number = colon == std::u16string::npos ? std::u16string() : url.substr(colon + 1);
    if (number.empty())
        return;
    HMODULE phone = LoadLibraryW(u"phone.dll");
    FARPROC function = phone ? GetProcAddress(
                                   phone, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(PHONE_ORDINAL_MAKECALL)))
                             : nullptr;
    auto makeCall = reinterpret_cast<PFN_PHONEMAKECALL>(reinterpret_cast<void*>(function));
    if (!makeCall) {
        TraceLog_PrintfA(TRACE_ERROR, "PlatformRequestCall", __LINE__, false, true,
                         "the phone library's make-call function is not available, err=%u",
                         static_cast<unsigned>(GetLastError()));
    } else {
        PHONEMAKECALLINFO call{};
        call.cbSize = sizeof call;
        call.dwFlags = PMCF_DEFAULT;
        call.pszDestAddress = number.c_str();
        const LONG result = makeCall(&call);
        if (result != 0)
            TraceLog_PrintfA(TRACE_ERROR, "PlatformRequestCall", __LINE__, false, true,
                             "PhoneMakeCall failed, hr=0x%08X", static_cast<unsigned>(result));
    }
    if (phone)
        FreeLibrary(phone);
}

// Handler of "WM_PLATFORM_REQUEST": carries out the oldest confirmed request.
LRESULT PlatformRequestRun(UINT, WPARAM, LPARAM)
{
    std::u16string url;
    if (!TakeFirstConfirmed(&url))
        return 0;
    if (IsWebAddress(url))
        PlatformRequestHttp(url);
    else if (IsCall(url))
        PlatformRequestCall(url);
    return 0;
}

// ---- VM execution thread -----------------------------------------------------------------

// The two messages' ids, registered with the VM window on first use; false
// while either is missing (tried again with the next request).
bool RegisterMessages(UINT* confirm, UINT* run)
{
    PendingRequests& pending = Pending();
    {
        std::lock_guard<std::mutex> hold(pending.lock);
        if (pending.confirmMessage != kNoMessage && pending.runMessage != kNoMessage) {
            *confirm = pending.confirmMessage;
            *run = pending.runMessage;
            return true;
        }
    }
    const KveWindowMessages& messages = kve_runServices().windowMessages;
    const UINT confirmId = messages.registerWindowMessage(kConfirmMessage, PlatformRequestConfirm);
    const UINT runId = confirmId == kNoMessage ? kNoMessage
                                               : messages.registerWindowMessage(kRunMessage, PlatformRequestRun);
    if (confirmId == kNoMessage || runId == kNoMessage) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPlatformRequest", __LINE__, false, true,
                         "no window message left for the platform requests");
        return false;
    }
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.confirmMessage = *confirm = confirmId;
    pending.runMessage = *run = runId;
    return true;
}

LONG VmWindowState()
{
    return kve_runServices().windowMessages.vmWindowState();
}

}  // namespace

int ZvPlatformRequest(const char16_t* url, int length)
{
    if (!url || length <= 0)
        return 1;
    int end = 0;
    while (end < length && url[end] != u'\0')
        ++end;
    if (end == 0)
        return 1;
    // A request is kept only once the user can be asked about it now: one
    // left behind would be shown later under another request's question.
    UINT confirm = kNoMessage;
    UINT run = kNoMessage;
    if (!RegisterMessages(&confirm, &run))
        return 1;
    if (VmWindowState() != VM_VMSTATE_RUN) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPlatformRequest", __LINE__, false, true,
                         "refused: no MIDlet runs in the VM window");
        return 1;
    }
    const KveRunServices& services = kve_runServices();
    unsigned serial = 0;
    {
        PendingRequests& pending = Pending();
        std::lock_guard<std::mutex> hold(pending.lock);
        if (pending.requests.size() >= kMaxPendingRequests) {
            TraceLog_PrintfA(TRACE_ERROR, "ZvPlatformRequest", __LINE__, false, true,
                             "refused: %u requests wait to be carried out",
                             static_cast<unsigned>(pending.requests.size()));
            return 1;
        }
        serial = ++pending.lastSerial;
        pending.requests.push_back(Request{std::u16string(url, static_cast<size_t>(end)), false, serial});
        TraceLog_PrintfA(TRACE_INFO, "ZvPlatformRequest", __LINE__, false, true, "queued (%u pending)",
                         static_cast<unsigned>(pending.requests.size()));
    }
    if (services.windowMessages.sendToVmWindow(confirm, 0, 0) != 1) {
        Drop(serial);
        return 1;
    }
    if (!services.host.postToVmWindow(run, 0, 0)) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvPlatformRequest", __LINE__, false, true,
                         "the request could not be posted");
        Drop(serial);
    }
    return 1;
}
