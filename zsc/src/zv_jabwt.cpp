// The Bluetooth worker thread_net and the request plumbing. API functions
// queue 208-byte blocks on mailbox 5; the worker takes them one by one and
// carries them out, and jobs that may block for long run on one-shot threads
// so that the worker stays free.
#include "zv_jabwt_internal.h"

#include "kjava_mbox.h"
#include "kjava_thread.h"
#include "km_notifiers.h"

#include "utils/trace_log.h"

#include <bt_api.h>
#include <bthutil.h>
#include <l2capapi.h>
#include <winsock2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Takes Bluetooth requests from one mailbox on a single worker thread and routes them by category
// to the functions that carry them out. ZvJabwt_queue packs a code, an id and six arguments into a
// command block; ThreadNet copies that body out and hands it to Dispatch, and results return as
// events through ZvJabwt_post. Work that may block moves on through ZvJabwt_startJob to a thread
// of its own. ZvJabwtLocDevReqInitialize has to come before other requests, since starting a
// worker empties the mailbox.
constexpr int kThreadPriority = 3;
constexpr DWORD kWorkerStack = 2048;
// How long the end of a run waits for the worker to take its stop request.
constexpr DWORD kWorkerStopWaitMs = 5000;

// The body is copied whole into the payload and out again, so a ZvJabwtBody that outgrows it has
// to stop the build.
static_assert(sizeof(ZvJabwtBody) <= VM_COMMAND_PAYLOAD_SIZE);

// Stays set after the thread has ended, so that ZvJabwtFinalize can still wait on it; StartWorker
// closes a stale one.
HANDLE g_worker = nullptr;
std::atomic<bool> g_workerRunning{false};
std::atomic<bool> g_failJobThreads{false};
bool g_winsockStarted = false;

// Drops what an earlier run left queued.
void DrainMailbox()
{
    for (;;) {
        VmMailboxMessage* message = nullptr;
        kjava_mbox_tryReceive(KJAVA_MBOX_BLUETOOTH, &message);
        if (!message)
            return;
        kjava_mbox_freeMessage(message);
    }
}

void Dispatch(uint32_t category, const ZvJabwtBody& body)
{
    switch (category) {
    case ZV_JABWT_CAT_LOCDEV:
        // Code 0 is the start-up request of ZvJabwtLocDevReqInitialize. Answering it from here
        // tells the requester that the worker runs and takes requests.
        if (body.code == 0)
            ZvJabwt_post(body.id, ZV_JABWT_EV_INITIALIZED, 0);
        else
            ZvJabwtLocDev_dispatch(body);
        break;
    case ZV_JABWT_CAT_DISCOVERY: ZvJabwtDiscovery_dispatch(body); break;
    case ZV_JABWT_CAT_SDDB: ZvJabwtSddb_dispatch(body); break;
    case ZV_JABWT_CAT_RFCOMM: ZvJabwtRfcomm_dispatch(body); break;
    case ZV_JABWT_CAT_L2CAP: ZvJabwtL2cap_dispatch(body); break;
    case ZV_JABWT_CAT_SOCKET: ZvJabwtSocket_dispatch(body); break;
    case ZV_JABWT_CAT_BCC: ZvJabwtBcc_dispatch(body); break;
    case ZV_JABWT_CAT_ACLLINK: ZvJabwtAclLink_dispatch(body); break;
    default: break;
    }
}

DWORD WINAPI ThreadNet(LPVOID)
{
    ZvJabwtAclLink_resetAuthenticated();
    for (;;) {
        VmMailboxMessage* message = nullptr;
        if (kjava_mbox_receive(KJAVA_MBOX_BLUETOOTH, &message) != 0)
            break;  // the mailboxes were closed
        if (!message)
            continue;
        if (message->kind != VM_MSG_COMMAND) {
            kjava_mbox_freeMessage(message);
            continue;
        }
        const VmControlCommand* command = VmMessageCommand(message);
        const uint32_t category = command->command;
        ZvJabwtBody body;
        // command was obtained from message, so the body is copied out before the message is
        // freed.
        std::memcpy(&body, command->payload, sizeof body);
        kjava_mbox_freeMessage(message);
        if (category == ZV_JABWT_CAT_STOP)
            break;
        if (category >= ZV_JABWT_CAT_LOCDEV && category < ZV_JABWT_CAT_STOP)
            Dispatch(category, body);
    }
    // Lets the next StartWorker make a new worker, whether this one ended by a stop request or by
    // closed mailboxes.
    g_workerRunning = false;
    return 0;
}

void StartWorker()
{
    if (g_workerRunning)
        return;
    if (g_worker) {
        CloseHandle(g_worker);
        g_worker = nullptr;
    }
    // Requests left from before the start are dropped here, before the
    // start-up request is queued: drained by the new worker they could take
    // that request with them.
    DrainMailbox();
    HANDLE thread = kjava_createThread(ThreadNet, nullptr, kThreadPriority, kWorkerStack);
    if (!thread) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvJabwtLocDevReqInitialize", __LINE__, false, true,
                         "Failed to create thread_net");
        return;
    }
    g_worker = thread;
    // Handle and flag are set before the thread is resumed. Set afterwards, the flag could
    // overwrite the false of a worker that ended at once, and StartWorker would then take a dead
    // worker for a running one.
    g_workerRunning = true;
    kjava_resumeThread(thread);
}

struct JobStart {
    LPTHREAD_START_ROUTINE entry;
    ZvJabwtBody* body;
};

HMODULE BthUtil()
{
    // Tried once per process: a failed load stays null, and the radio-mode calls then return
    // ERROR_PROC_NOT_FOUND.
    static HMODULE library = LoadLibraryW(u"bthutil.dll");
    return library;
}

FARPROC BthUtilOrdinal(int ordinal)
{
    HMODULE library = BthUtil();
    // The ordinal travels in the name pointer as a small integer, which is how GetProcAddress
    // tells it from a string.
    return library ? GetProcAddressW(library, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(ordinal))) : nullptr;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------------------

bool ZvJabwt_queue(uint32_t category, int32_t code, int32_t id, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3,
                   intptr_t a4, intptr_t a5)
{
    VmControlCommand command{};
    command.source = category == ZV_JABWT_CAT_STOP ? 3 : 0;
    command.command = category;
    const ZvJabwtBody body{code, id, {a0, a1, a2, a3, a4, a5}};
    std::memcpy(command.payload, &body, sizeof body);
    return kjava_postVmCommand(KJAVA_POST_BLUETOOTH, &command) == 0;
}

void ZvJabwt_post(int32_t id, uint32_t code, int32_t result, int32_t w3, int32_t w4, int32_t w5)
{
    const int32_t record[6] = {id, static_cast<int32_t>(code), result, w3, w4, w5};
    KmmJabwtNotifyEvent(0, record);
}

void* ZvJabwt_copy(const void* source, size_t count)
{
    if (!source)
        return nullptr;
    // A count of 0 still allocates one byte, so that a null result means no source or no memory,
    // not an empty source.
    void* copy = std::malloc(count ? count : 1);
    if (copy)
        std::memcpy(copy, source, count);
    return copy;
}

void ZvJabwt_freeBody(ZvJabwtBody* body)
{
    std::free(body);
}

void ZvJabwt_startJob(const ZvJabwtBody& body, LPTHREAD_START_ROUTINE entry, DWORD stackSize, uint32_t failCode)
{
    auto* copy = static_cast<ZvJabwtBody*>(ZvJabwt_copy(&body, sizeof body));
    HANDLE thread = nullptr;
    if (copy && !g_failJobThreads)
        thread = kjava_createThread(entry, copy, kThreadPriority, stackSize);
    if (!thread) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvJabwt_startJob", __LINE__, false, true,
                         "no thread for request %d: answered -1", static_cast<int>(body.code));
        ZvJabwt_freeBody(copy);
        ZvJabwt_post(body.id, failCode, ZV_JABWT_ERR_FAILED);
        return;
    }
    kjava_resumeThread(thread);
    // Closing the handle does not end the thread; the job runs on by itself and owns copy from
    // here.
    CloseHandle(thread);
}

uint64_t ZvJabwt_toStackAddress(const uint8_t* address)
{
    // The first byte ends up highest: 00 11 22 33 44 55 gives 0x001122334455.
    uint64_t value = 0;
    for (int i = 0; i < 6; ++i)
        value = value << 8 | address[i];
    return value;
}

void ZvJabwt_fromStackAddress(uint64_t stackAddress, uint8_t* address)
{
    // The lowest byte goes last, so 0x001122334455 gives 00 11 22 33 44 55 again; bits above the
    // lower 48 are dropped.
    for (int i = 0; i < 6; ++i)
        address[5 - i] = static_cast<uint8_t>(stackAddress >> (8 * i));
}

bool ZvJabwt_accessCodeAllowed(int32_t accessCode)
{
    // 0 passes, and so do the 64 codes from ZV_JABWT_LIAC on: ZV_JABWT_LIAC + 0x3F is accepted,
    // ZV_JABWT_LIAC + 0x40 is not.
    return accessCode == 0 || (accessCode >= ZV_JABWT_LIAC && accessCode <= ZV_JABWT_LIAC + 0x3F);
}

int ZvJabwt_setRadioMode(DWORD mode)
{
    auto set = reinterpret_cast<PFN_BTHSETMODE>(reinterpret_cast<void*>(BthUtilOrdinal(BTHUTIL_ORDINAL_SETMODE)));
    return set ? set(mode) : ERROR_PROC_NOT_FOUND;
}

int ZvJabwt_getRadioMode(DWORD* mode)
{
    auto get = reinterpret_cast<PFN_BTHGETMODE>(reinterpret_cast<void*>(BthUtilOrdinal(BTHUTIL_ORDINAL_GETMODE)));
    return get ? get(mode) : ERROR_PROC_NOT_FOUND;
}

void ZvJabwtTest_failJobThreads(bool fail)
{
    g_failJobThreads = fail;
}

// ---- Start and end --------------------------------------------------------------------------

int ZvJabwtLocDevReqInitialize(int32_t requestId)
{
    WSADATA data{};
    // The flag keeps repeated starts to one successful WSAStartup, which the one WSACleanup in
    // ZvJabwtFinalize balances.
    if (!g_winsockStarted)
        g_winsockStarted = WSAStartup(0x0202, &data) == 0;
    ZvJabwtLocDev_reset();
    ZvJabwtSdp_reset();
    ZvJabwtRfcomm_reset();
    ZvJabwtL2cap_closeAll();
    L2CAPLoad();
    BthWriteAuthenticationEnable(1);
    StartWorker();
    ZvJabwt_queue(ZV_JABWT_CAT_LOCDEV, 0, requestId);
    return 0;
}

void ZvJabwtFinalize()
{
    if (!g_worker)
        return;
    // Channels are closed and pending accepts answered while the L2CAP library is still loaded;
    // L2CAPUnload comes near the end.
    ZvJabwtL2cap_closeAll();
    ZvJabwt_queue(ZV_JABWT_CAT_STOP, 0, 0);
    // The next run's start may come at once: it must find this worker gone,
    // or its requests would wait behind a worker that is ending.
    if (WaitForSingleObject(g_worker, kWorkerStopWaitMs) == WAIT_OBJECT_0) {
        CloseHandle(g_worker);
        g_worker = nullptr;
    } else {
        TraceLog_PrintfA(TRACE_ERROR, "ZvJabwtFinalize", __LINE__, false, true, "thread_net did not end");
    }
    ZvJabwtRfcomm_reset();
    L2CAPUnload();
    if (g_winsockStarted) {
        WSACleanup();
        g_winsockStarted = false;
    }
}
