// The local device, remote names, the trusted-device table and the ACL
// links. The tables are written by jobs on thread_net only; the synchronous
// functions run on the VM thread and only read the stack and the stored
// access code.
#include "zv_jabwt_internal.h"

#include "kve_run_services.h"

#include "utils/trace_log.h"

#include <bt_api.h>
#include <bthutil.h>
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// Asynchronous calls here run in two halves. A request function checks its arguments, copies any
// address or device record to the heap and queues a category, a numeric code and the arguments;
// the dispatch function of that category switches on the code, does the work, frees the copy and
// posts an event with the request id and the result. The numeric code is all that links the
// halves, so both must change together. Names, trusted devices and authenticated links are kept in
// unlocked file-level tables between jobs, while the synchronous functions answer the caller
// directly.
constexpr int kFriendlyNameSize = 248;
constexpr DWORD kStackStartWaitMs = 6000;
constexpr int kNameCacheEntries = 8;
constexpr int kNameCacheBytes = 250;
constexpr int kNameQueryChars = 124;
constexpr int kPromptNameChars = 512;
constexpr int kTrustedMax = 100;
constexpr int kDeviceRecordSize = 16;

// A cached name is counted by its length and has no terminating zero, so a reader must copy by
// length and not treat it as a C string.
struct NameEntry {
    uint8_t address[6];
    char name[kNameCacheBytes];
    uint32_t length;  // 0: free
};

// The address repeats the first six bytes of the record. IsTrusted compares the whole record and
// IsAuthorized only the address, so a device whose other ten bytes changed is still authorized but
// no longer trusted.
struct TrustedDevice {
    uint8_t record[kDeviceRecordSize];
    uint8_t address[6];
};

// Atomic because the job that sets the access code and the synchronous getter run on different
// threads; the plain tables below have no such protection.
std::atomic<int32_t> g_accessCode{0};
NameEntry g_names[kNameCacheEntries];
TrustedDevice g_trusted[kTrustedMax];
int g_trustedCount = 0;
// Keyed by the stack's form of the address, not the six-byte form, so both writer and reader
// convert with ZvJabwt_toStackAddress first.
std::map<uint64_t, uint8_t> g_authenticated;

// ---- Remote names ----

const NameEntry* CachedName(const uint8_t* address)
{
    for (const NameEntry& entry : g_names) {
        if (entry.length != 0 && std::memcmp(entry.address, address, 6) == 0)
            return &entry;
    }
    return nullptr;
}

void CacheName(const uint8_t* address, const char* name, int length)
{
    // An existing entry for the address is looked for before a free one; otherwise one device
    // could fill two slots and CachedName would keep returning the older name.
    NameEntry* slot = nullptr;
    for (NameEntry& entry : g_names) {
        if (entry.length != 0 && std::memcmp(entry.address, address, 6) == 0) {
            slot = &entry;
            break;
        }
    }
    if (!slot) {
        for (NameEntry& entry : g_names) {
            if (entry.length == 0) {
                slot = &entry;
                break;
            }
        }
    }
    // With all eight slots taken, a new device replaces the first one, whichever was used last.
    if (!slot)
        slot = &g_names[0];
    std::memcpy(slot->address, address, 6);
    // Names longer than 250 bytes are cut in the cache only: the first query may return more bytes
    // than a later cached answer.
    const int kept = std::min(length, kNameCacheBytes);
    std::memcpy(slot->name, name, static_cast<size_t>(kept));
    slot->length = static_cast<uint32_t>(kept);
}

int32_t RemoteName(const uint8_t* address, bool askAgain, char* buffer, int32_t size)
{
    // The size must be positive, which the request function checks. Clearing the buffer first
    // leaves a zero after any name shorter than the buffer; a name that fills it exactly has no
    // terminator.
    std::memset(buffer, 0, static_cast<size_t>(size));
    if (!askAgain) {
        if (const NameEntry* cached = CachedName(address)) {
            const int length = std::min(static_cast<int>(cached->length), size);
            std::memcpy(buffer, cached->name, static_cast<size_t>(length));
            return length;
        }
    }
    WCHAR name[kNameQueryChars] = {};
    BT_ADDR stackAddress = ZvJabwt_toStackAddress(address);
    unsigned int required = 0;
    // The capacity counts wide characters and is held to the local array's 124, however large the
    // caller's byte buffer is.
    const unsigned int capacity = static_cast<unsigned int>(std::min(size, kNameQueryChars));
    const int error = BthRemoteNameQuery(&stackAddress, capacity, &required, name);
    if (error != ERROR_SUCCESS)
        return error == ERROR_SERVICE_NOT_ACTIVE ? ZV_JABWT_ERR_BAD_ACCESS_CODE : ZV_JABWT_ERR_FAILED;
    int chars = 0;
    // The bound stops the scan at the end of the array if the name fills it without a terminator.
    while (chars < kNameQueryChars && name[chars] != 0)
        ++chars;
    // Code page 65001 is UTF-8, so the result counts bytes, not characters: "Zoë" has 3 characters
    // and gives 4. The conversion returns 0 when the buffer is too small, which ends as a failure
    // below and leaves the cache alone.
    const int length = chars ? WideCharToMultiByte(65001, 0, name, chars, buffer, size, nullptr, nullptr) : 0;
    if (length < 1 || length > size)
        return ZV_JABWT_ERR_FAILED;
    CacheName(address, buffer, length);
    return length;
}

void RemoteNameJob(const ZvJabwtBody& body)
{
    // Argument 0 is the job's own heap copy and is freed here; argument 2 is the caller's buffer,
    // which is filled before the event is posted and is not freed.
    auto* address = reinterpret_cast<uint8_t*>(body.args[0]);
    auto* buffer = reinterpret_cast<char*>(body.args[2]);
    const int32_t result = RemoteName(address, body.args[1] != 0, buffer, static_cast<int32_t>(body.args[3]));
    std::free(address);
    ZvJabwt_post(body.id, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, result);
}

// ---- Trusted devices ----

std::u16string AddressText(const uint8_t* address)
{
    // Twelve hex digits and the terminator: the bytes 00 1A 7D 0B 22 33 become "001A7D0B2233".
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2], address[3],
                  address[4], address[5]);
    return std::u16string(text, text + 12);
}

int32_t Authorize(const uint8_t* record)
{
    // A record can be passed as an address because its first six bytes are the address. The answer
    // is 1 when the device was added, 0 when the user declined, or an error when the table is
    // full.
    const std::u16string text = u"Do you want to add " + ZvJabwt_deviceLabel(record) +
                                u" into your trusted device list?";
    if (ZvJabwt_askUser(text.c_str()) != IDYES)
        return 0;
    if (g_trustedCount == kTrustedMax) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvJabwtBccReqAuthorize", __LINE__, false, true,
                         "the trusted-device table is full");
        return ZV_JABWT_ERR_FAILED;
    }
    // The full-table check must stay ahead of this line, since the count is used as the index of
    // the next free entry and then raised.
    TrustedDevice& entry = g_trusted[g_trustedCount++];
    std::memcpy(entry.record, record, kDeviceRecordSize);
    std::memcpy(entry.address, record, 6);
    return 1;
}

int32_t IsTrusted(const uint8_t* record)
{
    for (int i = 0; i < g_trustedCount; ++i) {
        if (std::memcmp(g_trusted[i].record, record, kDeviceRecordSize) == 0)
            return 1;
    }
    return 0;
}

int32_t IsAuthorized(const uint8_t* address)
{
    for (int i = 0; i < g_trustedCount; ++i) {
        if (std::memcmp(g_trusted[i].address, address, 6) == 0)
            return 1;
    }
    return 0;
}

int32_t PreknownDevices(uint8_t* buffer, int32_t capacity)
{
    // The capacity counts devices of six bytes each and must be larger than the table's count:
    // with 3 devices, 4 is accepted and 3 is refused. Nothing is written on refusal.
    if (capacity <= g_trustedCount)
        return ZV_JABWT_ERR_FAILED;
    for (int i = 0; i < g_trustedCount; ++i)
        std::memcpy(buffer + 6 * i, g_trusted[i].address, 6);
    return g_trustedCount;
}

// ---- Links ----

int32_t LinkState(const uint8_t* address, int32_t kind)
{
    BT_ADDR stackAddress = ZvJabwt_toStackAddress(address);
    if (kind == ZV_JABWT_IS_MASTER) {
        // Starts as a role other than 0, so only a successful query that reports 0 counts as
        // master.
        unsigned int role = 1;
        return BthGetRole(&stackAddress, &role) == ERROR_SUCCESS && role == 0 ? 1 : 0;
    }
    BASEBAND_CONNECTION connections[10] = {};
    int count = 0;
    if (BthGetBasebandConnections(10, connections, &count) != ERROR_SUCCESS || count <= 0)
        return 0;
    // Limited to the array's ten entries, should the stack report a larger count.
    for (int i = 0; i < std::min(count, 10); ++i) {
        // A link counts only while the stack lists it as an ACL connection to this address;
        // otherwise the state is 0, whatever the tables hold.
        if (connections[i].baAddress != stackAddress || !(connections[i].fFlags & BTH_LINK_TYPE_ACL))
            continue;
        // Indexing the map adds a zero entry for an address it does not know, so this lookup
        // writes to the map and belongs on the job thread.
        if (kind == ZV_JABWT_IS_AUTHENTICATED)
            return g_authenticated[stackAddress];
        // Reached for kinds other than master and authenticated: the answer depends on whether the
        // stack returns a link key with a nonzero byte.
        unsigned char key[16] = {};
        if (BthGetLinkKey(&stackAddress, key) != ERROR_SUCCESS)
            return 0;
        return std::any_of(key, key + 16, [](unsigned char b) { return b != 0; }) ? 1 : 0;
    }
    return 0;
}

// Queues a request whose first argument is a heap copy of count bytes;
// false (copy freed) when it could not be queued.
bool QueueWithCopy(uint32_t category, int32_t code, int32_t id, const uint8_t* bytes, size_t count, intptr_t a1 = 0,
                   intptr_t a2 = 0, intptr_t a3 = 0)
{
    // The copy lets the caller reuse its own bytes as soon as the request returns. Once queued, it
    // belongs to the job, which must free it.
    void* copy = ZvJabwt_copy(bytes, count);
    if (!copy)
        return false;
    if (!ZvJabwt_queue(category, code, id, reinterpret_cast<intptr_t>(copy), a1, a2, a3)) {
        std::free(copy);
        return false;
    }
    return true;
}

}  // namespace

// ---- Shared ----

std::u16string ZvJabwt_deviceLabel(const uint8_t* address)
{
    // Asks the stack directly and bypasses the name cache, so the label can differ from a name
    // cached earlier.
    WCHAR name[kPromptNameChars] = {};
    BT_ADDR stackAddress = ZvJabwt_toStackAddress(address);
    unsigned int required = 0;
    std::u16string shown;
    if (BthRemoteNameQuery(&stackAddress, kPromptNameChars, &required, name) == ERROR_SUCCESS)
        shown = name;
    // A device that gives no name is shown by its address: the user must see
    // which device is asking.
    return shown.empty() ? AddressText(address) : shown;
}

LRESULT ZvJabwt_askUser(const WCHAR* text)
{
    return kve_runServices().bluetooth.btMessageBox(text, MB_YESNO);
}

// ---- Tables ---------------------------------------------------------------------------------

void ZvJabwtLocDev_reset()
{
    // Zeroing is enough to empty the name cache, as length 0 marks a free slot. No lock is taken,
    // so this must not overlap a running job. The access code and the authenticated links are not
    // cleared here.
    std::memset(g_names, 0, sizeof g_names);
    std::memset(g_trusted, 0, sizeof g_trusted);
    g_trustedCount = 0;
}

void ZvJabwtAclLink_resetAuthenticated()
{
    g_authenticated.clear();
}

// ---- Synchronous ----------------------------------------------------------------------------

int ZvJabwtLocDevGetFriendlyName(char* buffer)
{
    if (!buffer)
        return -1;
    char name[kFriendlyNameSize + 1] = {};
    if (gethostname(name, kFriendlyNameSize) == SOCKET_ERROR)
        return -1;
    // Ends the name after at most 247 bytes, so the caller's buffer needs room for 248 with the
    // terminator.
    name[kFriendlyNameSize - 1] = 0;
    const size_t length = std::strlen(name);
    std::memcpy(buffer, name, length + 1);
    return static_cast<int>(length);
}

int ZvJabwtLocDevGetAddress(uint8_t* address)
{
    if (!address)
        return -1;
    BT_ADDR stackAddress = 0;
    int error = BthReadLocalAddr(&stackAddress);
    if (error == ERROR_SERVICE_NOT_ACTIVE) {
        // The radio is off: switch it on and wait for the stack to run.
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, BTH_NAMEDEVENT_STACK_INITED);
        // The event handle is obtained before the radio is switched on, so a start signalled
        // before the wait begins is still seen. The wait can hold the calling thread for up to six
        // seconds.
        const bool ready = started && ZvJabwt_setRadioMode(BTH_CONNECTABLE) == ERROR_SUCCESS &&
                           WaitForSingleObject(started, kStackStartWaitMs) == WAIT_OBJECT_0;
        if (started)
            CloseHandle(started);
        if (!ready) {
            TraceLog_PrintfA(TRACE_ERROR, "ZvJabwtLocDevGetAddress", __LINE__, false, true,
                             "the Bluetooth stack did not start");
            return -1;
        }
        // The first read failed because the stack was not active, so the address is read again now
        // that it runs.
        error = BthReadLocalAddr(&stackAddress);
    }
    if (error != ERROR_SUCCESS)
        return -1;
    ZvJabwt_fromStackAddress(stackAddress, address);
    return 0;
}

int ZvJabwtLocDevGetDiscoverable(int32_t* accessCode)
{
    DWORD mode = 0;
    // The pointer is tested first, and nothing is stored through it when the mode cannot be read.
    if (!accessCode || ZvJabwt_getRadioMode(&mode) != ERROR_SUCCESS)
        return -1;
    if (mode == BTH_DISCOVERABLE) {
        // Discoverable mode with no stored code, as when this code did not set it, is reported as
        // the general code; any other mode gives 0.
        const int32_t stored = g_accessCode;
        *accessCode = stored ? stored : ZV_JABWT_GIAC;
    } else {
        *accessCode = 0;
    }
    return 0;
}

int ZvJabwtLocDevIsPowerOn()
{
    DWORD mode = BTH_CONNECTABLE;
    // A mode that cannot be read counts as powered on; only an explicit power-off mode gives 0.
    if (ZvJabwt_getRadioMode(&mode) != ERROR_SUCCESS)
        return 1;
    return mode == BTH_POWER_OFF ? 0 : 1;
}

// ---- Queued ---------------------------------------------------------------------------------

int ZvJabwtLocDevReqSetDiscoverable(int32_t requestId, int32_t accessCode)
{
    // A refused code is reported twice, by event and by return value. A failed queue call below
    // gives only the return value from this function.
    if (!ZvJabwt_accessCodeAllowed(accessCode)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_LOCDEV_SET_IAC, ZV_JABWT_ERR_BAD_ACCESS_CODE);
        return ZV_JABWT_ERR_BAD_ACCESS_CODE;
    }
    return ZvJabwt_queue(ZV_JABWT_CAT_LOCDEV, 1, requestId, accessCode) ? 0 : -1;
}

int ZvJabwtLocDevReqGetDeviceClass(int32_t requestId)
{
    return ZvJabwt_queue(ZV_JABWT_CAT_LOCDEV, 2, requestId) ? 0 : -1;
}

int ZvJabwtLocDevReqSetServiceClasses(int32_t requestId, int32_t serviceClasses)
{
    return ZvJabwt_queue(ZV_JABWT_CAT_LOCDEV, 3, requestId, serviceClasses) ? 0 : -1;
}

int ZvJabwtRemDevReqGetFriendlyName(int32_t requestId, const uint8_t* address, int32_t askAgain, char* buffer,
                                    int32_t size)
{
    // The caller's buffer is passed on without a copy, so it must stay valid until the event
    // arrives. The arguments reach the job as address copy, ask-again flag, buffer and size.
    if (!address || !buffer || size <= 0 ||
        !QueueWithCopy(ZV_JABWT_CAT_LOCDEV, 4, requestId, address, 6, askAgain, reinterpret_cast<intptr_t>(buffer),
                       size)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    return 0;
}

int ZvJabwtBccReqAuthorize(int32_t requestId, const uint8_t* deviceRecord)
{
    // The whole record is copied, not just the address, because the table stores all 16 bytes for
    // later comparison by IsTrusted.
    if (!deviceRecord || !QueueWithCopy(ZV_JABWT_CAT_BCC, 48, requestId, deviceRecord, kDeviceRecordSize)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    return 0;
}

int ZvJabwtBccReqIsTrusted(int32_t requestId, const uint8_t* deviceRecord)
{
    if (!deviceRecord || !QueueWithCopy(ZV_JABWT_CAT_BCC, 49, requestId, deviceRecord, kDeviceRecordSize)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    return 0;
}

int ZvJabwtBccReqIsAuthorized(int32_t requestId, const uint8_t* address)
{
    if (!address || !QueueWithCopy(ZV_JABWT_CAT_BCC, 50, requestId, address, 6)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_BCC_GOT_AUTHORIZED_STAT, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    return 0;
}

int ZvJabwtBccReqGetPreknownDeviceCount(int32_t requestId)
{
    return ZvJabwt_queue(ZV_JABWT_CAT_BCC, 51, requestId) ? 0 : -1;
}

int ZvJabwtBccReqGetPreknownDevices(int32_t requestId, uint8_t* buffer, int32_t capacity)
{
    // The job writes straight into this buffer, so the caller keeps it alive until the event. The
    // count request gives the number of devices to size it for, but the table may grow between the
    // two jobs.
    if (!buffer || capacity < 0 ||
        !ZvJabwt_queue(ZV_JABWT_CAT_BCC, 52, requestId, reinterpret_cast<intptr_t>(buffer), capacity)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    return 0;
}

int ZvJabwtAclLinkReqGetState(int32_t requestId, const uint8_t* address, int32_t kind)
{
    // The range test relies on the kind constants being consecutive, with authenticated lowest and
    // master highest. Unlike the trusted-device requests, a refusal here posts no event, so the
    // caller must act on the return value.
    if (!address || kind < ZV_JABWT_IS_AUTHENTICATED || kind > ZV_JABWT_IS_MASTER)
        return -1;
    return QueueWithCopy(ZV_JABWT_CAT_ACLLINK, 129, requestId, address, 6, kind) ? 0 : -1;
}

int ZvJabwtAclLinkReqAuthenticate(int32_t requestId, const uint8_t* address)
{
    if (!address)
        return -1;
    return QueueWithCopy(ZV_JABWT_CAT_ACLLINK, 130, requestId, address, 6) ? 0 : -1;
}

int ZvJabwtAclLinkReqSetEncryption(int32_t requestId, const uint8_t* address, int32_t on)
{
    if (!address)
        return -1;
    return QueueWithCopy(ZV_JABWT_CAT_ACLLINK, 131, requestId, address, 6, on) ? 0 : -1;
}

// ---- Jobs -----------------------------------------------------------------------------------

void ZvJabwtLocDev_dispatch(const ZvJabwtBody& body)
{
    switch (body.code) {
    case 1: {
        const auto code = static_cast<int32_t>(body.args[0]);
        const int error = ZvJabwt_setRadioMode(code ? BTH_DISCOVERABLE : BTH_CONNECTABLE);
        // Stored only after the mode change worked, so the getter does not report a code that
        // never took effect. Code 0 means connectable but not discoverable.
        if (error == ERROR_SUCCESS)
            g_accessCode = code;
        ZvJabwt_post(body.id, ZV_JABWT_EV_LOCDEV_SET_IAC, error == ERROR_SUCCESS ? 0 : ZV_JABWT_ERR_FAILED);
        break;
    }
    case 2: {
        unsigned int cod = 0;
        const bool read = BthReadCOD(&cod) == ERROR_SUCCESS;
        ZvJabwt_post(body.id, ZV_JABWT_EV_LOCDEV_GOT_COD, read ? static_cast<int32_t>(cod) : ZV_JABWT_ERR_FAILED);
        break;
    }
    case 3: {
        unsigned int cod = 0;
        int32_t result = ZV_JABWT_ERR_FAILED;
        if (BthReadCOD(&cod) == ERROR_SUCCESS) {
            // Bit 13 and the service-class bits come from the caller; the
            // device's major and minor classes stay.
            const auto classes = static_cast<uint32_t>(body.args[0]);
            // Bits 0 to 12, 14 and 15 are kept, while bit 13 and bits 16 upward are replaced, not
            // added to. A device class of 0x5A020C with requested classes 0x200000 becomes
            // 0x20020C.
            const unsigned int updated = (cod & 0x0000DFFFu) | (classes & 0xFFFF2000u);
            if (BthWriteCOD(updated) == ERROR_SUCCESS)
                result = 0;
        }
        ZvJabwt_post(body.id, ZV_JABWT_EV_LOCDEV_SET_COD, result);
        break;
    }
    case 4: RemoteNameJob(body); break;
    default: break;
    }
}

void ZvJabwtBcc_dispatch(const ZvJabwtBody& body)
{
    // What this points to depends on the code: a heap copy to free for 48 to 50, nothing used for
    // 51, and the caller's own buffer for 52, which must not be freed.
    auto* bytes = reinterpret_cast<uint8_t*>(body.args[0]);
    switch (body.code) {
    case 48: {
        // Waits for the user's answer to the prompt, so this dispatch does not return until the
        // message box is closed.
        const int32_t result = Authorize(bytes);
        std::free(bytes);
        ZvJabwt_post(body.id, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, result);
        break;
    }
    case 49: {
        const int32_t result = IsTrusted(bytes);
        std::free(bytes);
        ZvJabwt_post(body.id, ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT, result);
        break;
    }
    case 50: {
        const int32_t result = IsAuthorized(bytes);
        std::free(bytes);
        ZvJabwt_post(body.id, ZV_JABWT_EV_BCC_GOT_AUTHORIZED_STAT, result);
        break;
    }
    case 51: ZvJabwt_post(body.id, ZV_JABWT_EV_BCC_GOT_PREKNOWN_COUNT, g_trustedCount); break;
    case 52:
        ZvJabwt_post(body.id, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES,
                     PreknownDevices(bytes, static_cast<int32_t>(body.args[1])));
        break;
    default: break;
    }
}

void ZvJabwtAclLink_dispatch(const ZvJabwtBody& body)
{
    auto* address = reinterpret_cast<uint8_t*>(body.args[0]);
    switch (body.code) {
    case 129: {
        const int32_t state = LinkState(address, static_cast<int32_t>(body.args[1]));
        std::free(address);
        ZvJabwt_post(body.id, ZV_JABWT_EV_ACLLINK_GOT_STATE, state);
        break;
    }
    case 130: {
        BT_ADDR stackAddress = ZvJabwt_toStackAddress(address);
        // The address can be freed before the stack call because its value is already held in
        // stackAddress.
        std::free(address);
        const bool done = BthAuthenticate(&stackAddress) == ERROR_SUCCESS;
        // Recorded only on success, under the same key that LinkState looks up; a failed attempt
        // leaves an earlier entry as it was.
        if (done)
            g_authenticated[stackAddress] = 1;
        ZvJabwt_post(body.id, ZV_JABWT_EV_ACLLINK_AUTHENTICATED, done ? 0 : ZV_JABWT_ERR_FAILED);
        break;
    }
    case 131: {
        BT_ADDR stackAddress = ZvJabwt_toStackAddress(address);
        std::free(address);
        const bool done = BthSetEncryption(&stackAddress, body.args[1] ? 1 : 0) == ERROR_SUCCESS;
        ZvJabwt_post(body.id, ZV_JABWT_EV_ACLLINK_SET_ENCRYPTION, done ? 0 : ZV_JABWT_ERR_FAILED);
        break;
    }
    default:
        // 128 is accepted and ignored; an unknown code frees nothing it
        // could not know.
        break;
    }
}
