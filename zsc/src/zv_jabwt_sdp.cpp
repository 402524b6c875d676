// Device inquiry, SDP service search and attribute retrieval, and the local
// service database, through the Bluetooth name space. Retrieved records wait
// in a table of 64 result slots until the Java side takes them.
#include "zv_jabwt_internal.h"

#include "kve_run_services.h"

#include "utils/trace_log.h"

#include <bt_sdp.h>
#include <objbase.h>
#include <ws2bth.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The index of a slot is the number posted to the Java side, and ZvJabwtSdpGetRecord checks
// against this same bound.
constexpr int kSlots = 64;
constexpr DWORD kInquiryBuffer = 5000;
constexpr DWORD kLookupBuffer = 4096;
// Handles past the 64th in a search answer are ignored. At 4 bytes each, 64 of them take 256 bytes
// of the lookup buffer.
constexpr int kMaxHandles = 64;
// LUP_RETURN_BLOB is what brings the BthInquiryResult that InquiryJob reads; a result without it
// is skipped there.
constexpr DWORD kInquiryFlags = LUP_RETURN_NAME | LUP_RETURN_ADDR | LUP_RETURN_BLOB;

// The record that ZvJabwtSddbCreateRecord registers: service class 0x110C,
// L2CAP PSM 0x17 with AVCTP 1.0, profile 0x110E 1.0, the service name and
// supported features 1.
constexpr uint8_t kRecordTemplate[89] = {
    0x35, 0x57, 0x09, 0x00, 0x01, 0x35, 0x03, 0x19, 0x11, 0x0c, 0x09, 0x00, 0x04, 0x35, 0x10, 0x35, 0x06, 0x19,
    0x01, 0x00, 0x09, 0x00, 0x17, 0x35, 0x06, 0x19, 0x00, 0x17, 0x09, 0x01, 0x00, 0x09, 0x00, 0x09, 0x35, 0x08,
    0x35, 0x06, 0x19, 0x11, 0x0e, 0x09, 0x01, 0x00, 0x09, 0x01, 0x00, 0x25, 0x22, 'A',  'u',  'd',  'i',  'o',
    ' ',  'V',  'i',  'd',  'e',  'o',  ' ',  'R',  'e',  'm',  'o',  't',  'e',  ' ',  'C',  'o',  'n',  't',
    'r',  'o',  'l',  ' ',  'P',  'r',  'o',  'f',  'i',  'l',  'e',  0x09, 0x03, 0x11, 0x09, 0x00, 0x01};

// A used slot owns its malloc'ed data. A free slot is all zero, so freeing its null pointer in
// ZvJabwtSdp_reset does nothing.
struct Slot {
    uint8_t* data;
    uint32_t length;
    bool used;
};

// Guards every access to g_slots: records are stored by the jobs and taken or cleared through
// other entry points.
std::mutex g_slotLock;
Slot g_slots[kSlots];

// A slot for a heap copy of the record: its index, or -1 when the table is
// full or memory is short.
int StoreRecord(const uint8_t* bytes, uint32_t length)
{
    // Held from the search for a free slot until it is filled, so two callers cannot claim the
    // same index.
    std::lock_guard guard(g_slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used)
            continue;
        // The extra byte keeps a zero-length record from asking for malloc(0), which may return
        // null and would look like a memory failure.
        auto* copy = static_cast<uint8_t*>(std::malloc(length + 1));
        if (!copy)
            return -1;
        std::memcpy(copy, bytes, length);
        // From here the slot owns the copy, until ZvJabwtSdpGetRecord or ZvJabwtSdp_reset frees
        // it.
        g_slots[i] = {copy, length, true};
        return i;
    }
    return -1;
}

// ---- The name-space queries ----

struct SdpQuery {
    // The members point at one another: set refers to csa and blob, csa to address, and blob to
    // restriction. A query must therefore stay where it was built, which is why copying is
    // deleted.
    SOCKADDR_BTH address{};
    CSADDR_INFO csa{};
    BLOB blob{};
    WSAQUERYSETW set{};
    // Null when the allocation in the constructor fails. Callers test it before they fill it in or
    // call SetAttributes.
    BTHNS_RESTRICTIONBLOB* restriction = nullptr;

    SdpQuery(const uint8_t* device, int attributeCount)
    {
        address.addressFamily = AF_BTH;
        address.btAddr = ZvJabwt_toStackAddress(device);
        csa.RemoteAddr.lpSockaddr = reinterpret_cast<struct sockaddr*>(&address);
        csa.RemoteAddr.iSockaddrLength = sizeof address;
        // The 63 fixed words cover the fields before the range array, and each attribute adds one
        // 4-byte range of two 16-bit ids. Three attributes give (3 + 63) * 4 = 264 bytes.
        const size_t size = static_cast<size_t>(attributeCount + 63) * 4;
        // Zeroed memory leaves the service handle and the unused UUID entries empty until a job
        // sets them.
        restriction = static_cast<BTHNS_RESTRICTIONBLOB*>(std::calloc(1, size));
        blob.cbSize = static_cast<ULONG>(size);
        blob.pBlobData = reinterpret_cast<BYTE*>(restriction);
        set.dwSize = sizeof set;
        set.dwNameSpace = NS_BTH;
        set.dwNumberOfCsAddrs = 1;
        set.lpcsaBuffer = &csa;
        set.lpBlob = &blob;
    }
    ~SdpQuery() { std::free(restriction); }
    SdpQuery(const SdpQuery&) = delete;
    SdpQuery& operator=(const SdpQuery&) = delete;

    // Kind 2 with one range per attribute id, ascending.
    void SetAttributes(const uint16_t* ids, int count)
    {
        // Sorting a copy leaves the caller's array alone. SDP wants attribute ids in ascending
        // order, so {0x0100, 0x0004} becomes the ranges 0x0004-0x0004 and 0x0100-0x0100.
        std::vector<uint16_t> sorted(ids, ids + count);
        std::sort(sorted.begin(), sorted.end());
        restriction->type = SDP_SERVICE_ATTRIBUTE_REQUEST;
        // The count must not exceed the attributeCount given to the constructor, since that sized
        // the memory pRange runs into.
        restriction->numRange = static_cast<ULONG>(count);
        for (int i = 0; i < count; ++i)
            restriction->pRange[i] = {sorted[i], sorted[i]};
    }
};

// UUID bytes arrive most significant first, while the first three GUID fields are native integers
// and must be assembled. Bytes 00 00 11 0C 00 00 10 00 give Data1 0x0000110C, Data2 0 and Data3
// 0x1000; the last eight bytes keep their order.
GUID UuidToGuid(const uint8_t* uuid)
{
    GUID g{};
    g.Data1 = static_cast<decltype(g.Data1)>(uint32_t{uuid[0]} << 24 | uint32_t{uuid[1]} << 16 |
                                             uint32_t{uuid[2]} << 8 | uuid[3]);
    g.Data2 = static_cast<uint16_t>(uuid[4] << 8 | uuid[5]);
    g.Data3 = static_cast<uint16_t>(uuid[6] << 8 | uuid[7]);
    std::memcpy(g.Data4, uuid + 8, 8);
    return g;
}

// One Begin/Next/End round: false when the lookup could not begin;
// otherwise the blob of the answer, empty when none came.
bool LookupOnce(SdpQuery& query, std::vector<uint8_t>* blob)
{
    // Cleared before anything can fail, so a caller that ignores the return value can still rely
    // on an empty blob meaning no answer.
    blob->clear();
    HANDLE lookup = nullptr;
    if (BthNsLookupServiceBegin(&query.set, 0, &lookup) != 0)
        return false;
    std::vector<uint8_t>& answer = *blob;
    // One buffer per thread keeps 4 KB off the stack, and the alignment allows the cast to
    // WSAQUERYSETW. The next lookup on the thread overwrites it, so the answer is copied out
    // before returning.
    alignas(8) static thread_local uint8_t buffer[kLookupBuffer];
    DWORD length = kLookupBuffer;
    auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer);
    // Only one result is fetched. A failed Next, a missing blob or a size above the buffer's
    // leaves the answer empty, yet the function still returns true.
    if (BthNsLookupServiceNext(lookup, 0, &length, results) == 0 && results->lpBlob && results->lpBlob->pBlobData &&
        results->lpBlob->cbSize <= kLookupBuffer) {
        answer.assign(results->lpBlob->pBlobData, results->lpBlob->pBlobData + results->lpBlob->cbSize);
    }
    // Once Begin has succeeded the handle must be closed, whether or not Next produced anything.
    BthNsLookupServiceEnd(lookup);
    return true;
}

// ---- Jobs ----

// The test loop's partner: the device the inquiry reports, when set.
bool TestDevice(uint8_t* address)
{
    // The text must be exactly 12 characters, two per address byte in order: "A1B2C3D4E5F6" gives
    // address[0] = 0xA1 and address[5] = 0xF6.
    const char* text = kve_runServices().bluetooth.btTestPartner();
    if (!text || std::strlen(text) != 12)
        return false;
    for (int i = 0; i < 6; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], 0};
        char* end = nullptr;
        const long value = std::strtol(pair, &end, 16);
        // Both characters must be consumed. For "4G" strtol stops after the 4, and the whole text
        // is rejected; bytes already written to address are then meaningless.
        if (end != pair + 2)
            return false;
        address[i] = static_cast<uint8_t>(value);
    }
    return true;
}

void PostDeviceFound(int32_t id, uint32_t classOfDevice, const uint8_t* address)
{
    // The six address bytes fill the first word and half of the second, so zeroing keeps the last
    // two bytes defined. On a little-endian machine 01 02 03 04 05 06 travels as 0x04030201 and
    // 0x00000605.
    int32_t words[2] = {};
    std::memcpy(words, address, 6);
    ZvJabwt_post(id, ZV_JABWT_EV_INQ_DEVICE_DISCOVERED, 0, static_cast<int32_t>(classOfDevice), words[0], words[1]);
}

// Posts one event per device as it is found, then a single completion carrying the device count or
// an error.
void InquiryJob(int32_t id)
{
    uint8_t address[6];
    if (TestDevice(address)) {
        PostDeviceFound(id, 0, address);
        // The result is a device count, and the test partner is the one device reported.
        ZvJabwt_post(id, ZV_JABWT_EV_INQ_COMPLETED, 1);
        return;
    }
    auto* buffer = static_cast<uint8_t*>(std::calloc(1, kInquiryBuffer + 8));
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    int32_t result = ZV_JABWT_ERR_FAILED;
    // LUP_CONTAINERS makes the Bluetooth provider enumerate devices instead of services. A failed
    // allocation skips the lookup and leaves the result at ZV_JABWT_ERR_FAILED.
    if (buffer && WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup) == 0) {
        int32_t count = 0;
        auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer);
        for (;;) {
            // Next may write to length, so it is set again for each call.
            DWORD length = kInquiryBuffer;
            // Any error ends the loop, the normal end of the list included.
            if (WSALookupServiceNextW(lookup, kInquiryFlags, &length, results) != 0)
                break;
            const BLOB* blob = results->lpBlob;
            // A device without a complete inquiry result has no address to report, so it is
            // neither posted nor counted.
            if (!blob || !blob->pBlobData || blob->cbSize < sizeof(BthInquiryResult))
                continue;
            BthInquiryResult found;
            std::memcpy(&found, blob->pBlobData, sizeof found);
            ZvJabwt_fromStackAddress(found.ba, address);
            PostDeviceFound(id, found.cod, address);
            ++count;
        }
        // The count is reported only if the lookup also closes properly. Otherwise the completion
        // says failed, even though devices may already have been posted.
        if (WSALookupServiceEnd(lookup) == 0)
            result = count;
    }
    std::free(buffer);
    ZvJabwt_post(id, ZV_JABWT_EV_INQ_COMPLETED, result);
}

// Works in two steps on one query: the first lookup asks for handles of services matching the
// UUIDs, then one lookup per handle fetches the attributes. The job owns the device, id and UUID
// copies made by ZvJabwtSdpReqSearchServices and frees them on every path.
void SearchJob(const ZvJabwtBody& body)
{
    auto* device = reinterpret_cast<uint8_t*>(body.args[0]);
    auto* ids = reinterpret_cast<uint16_t*>(body.args[1]);
    const auto idCount = static_cast<int>(body.args[2]);
    auto* uuids = reinterpret_cast<uint8_t*>(body.args[3]);
    // The uuids array in the restriction has a fixed size, so the count is capped before the loop
    // writes to it.
    const int uuidCount = std::min(static_cast<int>(body.args[4]), MAX_UUIDS_IN_QUERY);
    int32_t result = ZV_JABWT_ERR_FAILED;
    SdpQuery query(device, idCount);
    if (query.restriction) {
        query.restriction->type = SDP_SERVICE_SEARCH_REQUEST;
        for (int i = 0; i < uuidCount; ++i) {
            query.restriction->uuids[i].uuid128 = UuidToGuid(uuids + 16 * i);
            query.restriction->uuids[i].uuidType = SDP_ST_UUID128;
        }
        std::vector<uint8_t> answer;
        const bool began = LookupOnce(query, &answer);
        // The answer is an array of 4-byte handles. An answer of 10 bytes would give 10 / 4 = 2
        // handles, with the odd bytes ignored.
        const size_t handleCount = std::min<size_t>(answer.size() / 4, kMaxHandles);
        if (!began) {
            result = ZV_JABWT_ERR_FAILED;
        } else if (handleCount == 0) {
            result = ZV_JABWT_ERR_NO_RECORD;
        } else {
            // The restriction is reused for attribute requests, which select a record by handle,
            // so the search UUIDs are wiped first.
            std::memset(query.restriction->uuids, 0, sizeof query.restriction->uuids);
            query.SetAttributes(ids, idCount);
            int32_t count = 0;
            for (size_t i = 0; i < handleCount; ++i) {
                uint32_t handle;
                // Copied rather than cast, as the bytes carry no alignment promise.
                std::memcpy(&handle, answer.data() + 4 * i, 4);
                query.restriction->serviceHandle = handle;
                std::vector<uint8_t> record;
                // A record that cannot be read is skipped, and the search goes on with the next
                // handle.
                if (!LookupOnce(query, &record) || record.empty())
                    continue;
                const int slot = StoreRecord(record.data(), static_cast<uint32_t>(record.size()));
                // With the slot table full the record is dropped and not counted, so the count
                // always matches the number of discovery events posted.
                if (slot < 0)
                    continue;
                // The event carries the slot index and the record size, which the receiver needs
                // to size its buffer for ZvJabwtSdpGetRecord.
                ZvJabwt_post(body.id, ZV_JABWT_EV_SDP_DISCOVERED, 0, slot, static_cast<int32_t>(record.size()));
                ++count;
            }
            // This can be 0 when handles were found but no record could be fetched or stored,
            // which differs from ZV_JABWT_ERR_NO_RECORD, where no handle came back.
            result = count;
        }
    }
    std::free(device);
    std::free(ids);
    std::free(uuids);
    // Posted last, after the event of each stored record.
    ZvJabwt_post(body.id, ZV_JABWT_EV_SDP_COMPLETED, result);
}

// Fetches one record whose handle is already known. The arguments are the device copy, the handle
// by value, the id copy and the id count; the two copies are freed here.
void RetrieveJob(const ZvJabwtBody& body)
{
    auto* device = reinterpret_cast<uint8_t*>(body.args[0]);
    auto* ids = reinterpret_cast<uint16_t*>(body.args[2]);
    const auto idCount = static_cast<int>(body.args[3]);
    // Stays in force for every failure: no memory, a lookup that could not begin, an empty answer
    // or a full slot table.
    int32_t result = ZV_JABWT_ERR_NO_RECORD;
    int32_t slot = 0;
    int32_t length = 0;
    SdpQuery query(device, idCount);
    if (query.restriction) {
        query.SetAttributes(ids, idCount);
        query.restriction->serviceHandle = static_cast<ULONG>(body.args[1]);
        std::vector<uint8_t> record;
        // The return value is not needed, because a lookup that could not begin also leaves the
        // record empty.
        LookupOnce(query, &record);
        const int stored = record.empty() ? -1 : StoreRecord(record.data(), static_cast<uint32_t>(record.size()));
        if (stored >= 0) {
            result = 0;
            slot = stored;
            length = static_cast<int32_t>(record.size());
        }
    }
    std::free(device);
    std::free(ids);
    ZvJabwt_post(body.id, ZV_JABWT_EV_SDP_RETRIEVED_ATTRS, result, slot, length);
}

// Ends the running inquiry or search: the cancel's answer.
int32_t AbortCurrentLookup()
{
    // The constant stands in for a lookup handle. A successful abort yields ZV_JABWT_ERR_CANCELLED
    // because the value is posted as the result of a completion event.
    return BthNsLookupServiceEnd(BTHNS_ABORT_CURRENT_INQUIRY) == 0 ? ZV_JABWT_ERR_CANCELLED : ZV_JABWT_ERR_FAILED;
}

// A cancel is carried out by its caller (the inquiry or search it ends holds
// thread_net); only its answer is queued, so it follows the completion of
// what it ended.
int CancelLookup(int32_t requestId, int32_t code)
{
    const int32_t result = AbortCurrentLookup();
    // The return value only tells whether the answer was queued; whether the abort worked is
    // carried in the queued result.
    return ZvJabwt_queue(ZV_JABWT_CAT_DISCOVERY, code, requestId, result) ? 0 : -1;
}

// Registers (or, with a handle, replaces) the record: 0 or -1.
int SetRecord(ULONG* handle, const uint8_t* record, uint32_t length)
{
    // The record starts at the trailing pSdpRecord member, so the size is counted from its offset.
    // The 89-byte template needs that offset plus 89 bytes.
    const size_t size = offsetof(BTHNS_SETBLOB, pSdpRecord) + length;
    auto* set = static_cast<BTHNS_SETBLOB*>(std::calloc(1, size));
    if (!set)
        return -1;
    // The handle goes both ways: zero asks for a new record and receives the assigned handle, so
    // the pointer must stay valid during the call.
    set->pRecordHandle = handle;
    set->cSdpRecord = length;
    std::memcpy(set->pSdpRecord, record, length);
    BLOB blob{static_cast<ULONG>(size), reinterpret_cast<BYTE*>(set)};
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    query.lpBlob = &blob;
    const int result = BthNsSetService(&query, RNRSERVICE_REGISTER, 0) == 0 ? 0 : -1;
    std::free(set);
    return result;
}

int DeleteRecord(ULONG handle)
{
    BTHNS_SETBLOB set{};
    // Only the handle is needed to delete; the record part stays empty. The address of the
    // parameter is valid until the call returns.
    set.pRecordHandle = &handle;
    BLOB blob{sizeof set, reinterpret_cast<BYTE*>(&set)};
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    query.lpBlob = &blob;
    return BthNsSetService(&query, RNRSERVICE_DELETE, 0) == 0 ? 0 : -1;
}

// The service record handle (attribute 0x0000) of record bytes, read by the
// platform's SDP record class: false when it cannot load them or they hold
// no handle.
bool RecordHandle(const uint8_t* record, int32_t length, uint32_t* handle)
{
    // Each successful CoInitializeEx, including one on a thread already initialised the same way,
    // needs a matching CoUninitialize. On failure, such as a thread in another apartment mode,
    // there is nothing to undo.
    const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ISdpRecord* sdp = nullptr;
    bool found = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_SdpRecord, nullptr, CLSCTX_INPROC_SERVER, IID_ISdpRecord,
                                   reinterpret_cast<void**>(&sdp)))) {
        NODEDATA node{};
        std::vector<UCHAR> bytes(record, record + length);
        if (SUCCEEDED(sdp->CreateFromStream(bytes.data(), static_cast<ULONG>(bytes.size()))) &&
            SUCCEEDED(sdp->GetAttribute(0x0000, &node)) && node.type == SDP_TYPE_UINT && node.specificType == 4) {
            *handle = node.value;
            found = true;
        }
        // Released before CoUninitialize, which may unload the class behind the pointer.
        sdp->Release();
    }
    if (joined)
        CoUninitialize();
    return found;
}

// Serves both registering and updating, whose queued arguments have the same layout: handle,
// record copy, length. The code picks the event to post, and the record copy is freed here.
void RecordJob(const ZvJabwtBody& body, uint32_t code)
{
    ULONG handle = static_cast<ULONG>(body.args[0]);
    auto* record = reinterpret_cast<uint8_t*>(body.args[1]);
    auto length = static_cast<uint32_t>(body.args[2]);
    int32_t result = -1;
    // The handle attribute is cut out of the record first, shrinking length in place, because the
    // handle is passed separately. A malformed record is not registered and gives -1.
    if (ZvJabwt_removeRecordHandle(record, &length) == 0)
        result = SetRecord(&handle, record, length);
    std::free(record);
    // A registration also reports the handle, read after SetRecord because that call may have
    // changed it.
    if (code == ZV_JABWT_EV_SDDB_REGISTERED)
        ZvJabwt_post(body.id, code, result, static_cast<int32_t>(handle));
    else
        ZvJabwt_post(body.id, code, result);
}

// Size of the element whose descriptor is at p (bytes before end): 0 when
// the descriptor is invalid or its length runs past end.
size_t ElementSize(const uint8_t* p, const uint8_t* end)
{
    // The top five bits are the element type and the low three a size index. For example, 0x09 is
    // type 1 with index 1, so 3 bytes in all, and 0x35 is type 6 with index 5, so one length byte
    // follows. The caller must ensure that p is before end.
    const uint8_t type = *p >> 3;
    const uint8_t index = *p & 7;
    size_t size = 0;
    if (index < 5) {
        static const size_t kFixed[5] = {1, 2, 4, 8, 16};
        // Type 0 is the nil element, which has a descriptor and no data.
        size = 1 + (type == 0 ? 0 : kFixed[index]);
    } else {
        const size_t lengthBytes = index == 5 ? 1 : index == 6 ? 2 : 4;
        // The length bytes themselves must lie before end, or the loop below would read past it.
        if (static_cast<size_t>(end - p) < 1 + lengthBytes)
            return 0;
        size_t length = 0;
        for (size_t i = 0; i < lengthBytes; ++i)
            length = length << 8 | p[1 + i];
        size = 1 + lengthBytes + length;
        // Catches a 4-byte length so large that adding the header wraps a 32-bit size_t.
        if (size < length)
            return 0;
    }
    // A valid element is at least 1 byte long, so 0 can stand for failure, and a caller stepping
    // by the size always advances.
    return size <= static_cast<size_t>(end - p) ? size : 0;
}

}  // namespace

// ---- Shared ---------------------------------------------------------------------------------

int ZvJabwt_removeRecordHandle(uint8_t* record, uint32_t* length)
{
    // Removes attribute 0x0000 from a record in place. Returns 0 both when it was removed and when
    // there was none, and -1, with the record untouched, when the structure does not parse.
    if (!record || !length || *length < 2)
        return -1;
    const uint8_t descriptor = record[0];
    // The record must be a single data element sequence with a length of 1, 2 or 4 bytes.
    if (descriptor != 0x35 && descriptor != 0x36 && descriptor != 0x37)
        return -1;
    const size_t lengthBytes = descriptor == 0x35 ? 1 : descriptor == 0x36 ? 2 : 4;
    const size_t header = 1 + lengthBytes;
    if (*length < header)
        return -1;
    size_t sequence = 0;
    for (size_t i = 0; i < lengthBytes; ++i)
        sequence = sequence << 8 | record[1 + i];
    // The sequence must fill the buffer exactly. In the registered template 0x57 is 87, which
    // equals 89 minus the 2 header bytes.
    if (sequence != *length - header)
        return -1;
    const uint8_t* end = record + *length;
    uint8_t* at = record + header;
    while (at < end) {
        // Matches the 3-byte id 0x0000 followed by a 4-byte unsigned value, 8 bytes together. Only
        // top-level elements are compared, because ElementSize steps over a nested sequence as a
        // whole.
        if (end - at >= 8 && at[0] == 0x09 && at[1] == 0x00 && at[2] == 0x00 && at[3] == 0x0A) {
            // The ranges overlap, so memmove is required; the freed 8 bytes at the tail are then
            // zeroed.
            std::memmove(at, at + 8, static_cast<size_t>(end - at - 8));
            std::memset(record + *length - 8, 0, 8);
            sequence -= 8;
            // Writes the new length back, most significant byte first, in a field of the same
            // width. A 97-byte record starting 0x35 0x5F becomes 0x35 0x57, and *length becomes
            // 89.
            for (size_t i = 0; i < lengthBytes; ++i)
                record[header - 1 - i] = static_cast<uint8_t>(sequence >> (8 * i));
            *length -= 8;
            return 0;
        }
        const size_t size = ElementSize(at, end);
        if (size == 0)
            return -1;
        at += size;
    }
    return 0;
}

// Drops the records nobody has taken. Slot indexes posted earlier then make ZvJabwtSdpGetRecord
// return -1, until a new record reuses them.
void ZvJabwtSdp_reset()
{
    std::lock_guard guard(g_slotLock);
    for (Slot& slot : g_slots) {
        std::free(slot.data);
        slot = {};
    }
}

// ---- API ------------------------------------------------------------------------------------

int ZvJabwtInqReqStartInquiry(int32_t requestId, int32_t accessCode)
{
    // A refused access code is reported twice, by a completion event and by the -1 returned.
    if (!ZvJabwt_accessCodeAllowed(accessCode)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_INQ_COMPLETED, ZV_JABWT_ERR_BAD_ACCESS_CODE);
        return -1;
    }
    return ZvJabwt_queue(ZV_JABWT_CAT_DISCOVERY, 16, requestId) ? 0 : -1;
}

int ZvJabwtInqReqCancelInquiry(int32_t requestId)
{
    return CancelLookup(requestId, 17);
}

// Checks and copies the arguments, then queues the search for SearchJob. A return of 0 means
// queued; the outcome comes in events.
int ZvJabwtSdpReqSearchServices(int32_t requestId, const uint8_t* address, const uint16_t* attributeIds,
                                int32_t attributeCount, const uint8_t* uuids, int32_t uuidCount)
{
    std::string ids = "attrIDNum = " + std::to_string(attributeCount) + ", {";
    for (int32_t i = 0; attributeIds && i < attributeCount; ++i) {
        // Exactly large enough: "0x0004 " is 7 characters plus the terminator.
        char one[8];
        std::snprintf(one, sizeof one, "0x%04X ", attributeIds[i]);
        ids += one;
    }
    TraceLog_PrintfA(TRACE_INFO, "ZvJabwtSdpReqSearchServices", __LINE__, false, true, "%s}", ids.c_str());
    TraceLog_PrintfA(TRACE_INFO, "ZvJabwtSdpReqSearchServices", __LINE__, false, true, "uuidNum = %d, {}",
                     static_cast<int>(uuidCount));
    // A missing address returns -1 without an event, while the other bad arguments below also post
    // a failed completion.
    if (!address)
        return -1;
    if (uuidCount > MAX_UUIDS_IN_QUERY || uuidCount < 0 || attributeCount < 0 || (uuidCount > 0 && !uuids) ||
        (attributeCount > 0 && !attributeIds)) {
        ZvJabwt_post(requestId, ZV_JABWT_EV_SDP_COMPLETED, ZV_JABWT_ERR_FAILED);
        return -1;
    }
    // The job runs after this call has returned, so it needs its own copies of the caller's
    // arrays.
    void* device = ZvJabwt_copy(address, 6);
    // A null array is possible only with a count of 0 here, and ZvJabwt_copy is then given a valid
    // pointer with size 0.
    void* ids16 = ZvJabwt_copy(attributeIds ? static_cast<const void*>(attributeIds) : "",
                               sizeof(uint16_t) * static_cast<size_t>(attributeCount));
    void* uuidCopy = ZvJabwt_copy(uuids ? static_cast<const void*>(uuids) : "",
                                  16 * static_cast<size_t>(uuidCount));
    // Queuing hands the three copies to SearchJob. If a copy or the queuing fails they still
    // belong to this function and are freed here.
    if (!device || !ids16 || !uuidCopy ||
        !ZvJabwt_queue(ZV_JABWT_CAT_DISCOVERY, 18, requestId, reinterpret_cast<intptr_t>(device),
                       reinterpret_cast<intptr_t>(ids16), attributeCount, reinterpret_cast<intptr_t>(uuidCopy),
                       uuidCount)) {
        std::free(device);
        std::free(ids16);
        std::free(uuidCopy);
        return -1;
    }
    return 0;
}

int ZvJabwtSdpReqCancelServiceSearch(int32_t requestId)
{
    return CancelLookup(requestId, 19);
}

int ZvJabwtSdpReqRetrieveAttributes(int32_t requestId, const uint8_t* address, uint32_t recordHandle,
                                    const uint16_t* attributeIds, int32_t attributeCount)
{
    // Bad arguments give only -1; unlike the service search, no event is posted.
    if (!address || attributeCount < 0 || (attributeCount > 0 && !attributeIds))
        return -1;
    void* device = ZvJabwt_copy(address, 6);
    void* ids16 = ZvJabwt_copy(attributeIds ? static_cast<const void*>(attributeIds) : "",
                               sizeof(uint16_t) * static_cast<size_t>(attributeCount));
    // The argument order must match what RetrieveJob unpacks: device, handle, ids, count.
    if (!device || !ids16 ||
        !ZvJabwt_queue(ZV_JABWT_CAT_DISCOVERY, 20, requestId, reinterpret_cast<intptr_t>(device),
                       static_cast<intptr_t>(recordHandle), reinterpret_cast<intptr_t>(ids16), attributeCount)) {
        std::free(device);
        std::free(ids16);
        return -1;
    }
    return 0;
}

// Takes a record out of its slot: a second call for the same index returns -1 until the slot is
// filled again.
int ZvJabwtSdpGetRecord(int32_t slot, uint8_t* buffer, int32_t size)
{
    if (slot < 0 || slot >= kSlots || !buffer || size < 0)
        return -1;
    std::lock_guard guard(g_slotLock);
    Slot& entry = g_slots[slot];
    if (!entry.used)
        return -1;
    // A buffer smaller than the record receives only its first bytes, and the slot is released all
    // the same, so the buffer should have the length given in the event.
    std::memcpy(buffer, entry.data, std::min<size_t>(entry.length, static_cast<size_t>(size)));
    std::free(entry.data);
    entry = {};
    return 0;
}

int ZvJabwtSddbCreateRecord(uint32_t* handle)
{
    if (!handle)
        return -1;
    // Zero asks SetRecord for a new record. This registration runs on the calling thread, not
    // through the queue, and the caller's handle is written only on success.
    ULONG assigned = 0;
    if (SetRecord(&assigned, kRecordTemplate, sizeof kRecordTemplate) != 0)
        return -1;
    *handle = assigned;
    return 0;
}

int ZvJabwtSddbReqRegisterRecord(int32_t requestId, const uint8_t* record, int32_t length)
{
    uint32_t handle = 0;
    // The handle is read from the record itself; if RecordHandle finds none, nothing is queued and
    // no event follows.
    if (!record || length <= 0 || !RecordHandle(record, length, &handle))
        return -1;
    void* copy = ZvJabwt_copy(record, static_cast<size_t>(length));
    if (!copy || !ZvJabwt_queue(ZV_JABWT_CAT_SDDB, 32, requestId, static_cast<intptr_t>(handle),
                                reinterpret_cast<intptr_t>(copy), length)) {
        std::free(copy);
        return -1;
    }
    return 0;
}

int ZvJabwtSddbReqUpdateRecord(int32_t requestId, uint32_t handle, const uint8_t* record, int32_t length)
{
    if (!record || length <= 0)
        return -1;
    void* copy = ZvJabwt_copy(record, static_cast<size_t>(length));
    // Same argument layout as registration, but the handle comes from the caller. RecordJob frees
    // the copy once it is queued.
    if (!copy || !ZvJabwt_queue(ZV_JABWT_CAT_SDDB, 33, requestId, static_cast<intptr_t>(handle),
                                reinterpret_cast<intptr_t>(copy), length)) {
        std::free(copy);
        return -1;
    }
    return 0;
}

int ZvJabwtSddbReqRemoveRecord(int32_t requestId, uint32_t handle)
{
    // The handle travels by value, so there is nothing to free if queuing fails.
    return ZvJabwt_queue(ZV_JABWT_CAT_SDDB, 34, requestId, static_cast<intptr_t>(handle)) ? 0 : -1;
}

// ---- Dispatch -------------------------------------------------------------------------------

void ZvJabwtDiscovery_dispatch(const ZvJabwtBody& body)
{
    // The codes must match those passed to ZvJabwt_queue above. Codes 16, 18 and 20 do the
    // lookups, while 17 and 19 only post the result that CancelLookup already obtained.
    switch (body.code) {
    case 16: InquiryJob(body.id); break;
    case 17: ZvJabwt_post(body.id, ZV_JABWT_EV_INQ_COMPLETED, static_cast<int32_t>(body.args[0])); break;
    case 18: SearchJob(body); break;
    case 19: ZvJabwt_post(body.id, ZV_JABWT_EV_SDP_COMPLETED, static_cast<int32_t>(body.args[0])); break;
    case 20: RetrieveJob(body); break;
    default: break;
    }
}

void ZvJabwtSddb_dispatch(const ZvJabwtBody& body)
{
    // Codes 32 and 33 share RecordJob and differ in the event posted; 34 deletes at once and posts
    // 0 or -1.
    switch (body.code) {
    case 32: RecordJob(body, ZV_JABWT_EV_SDDB_REGISTERED); break;
    case 33: RecordJob(body, ZV_JABWT_EV_SDDB_UPDATED); break;
    case 34: ZvJabwt_post(body.id, ZV_JABWT_EV_SDDB_REMOVED, DeleteRecord(static_cast<ULONG>(body.args[0]))); break;
    default: break;
    }
}
