// The Bluetooth name space over the simulated radio: inquiry lists the
// discoverable devices in range, SDP lookups read their service records, and
// BthNsSetService keeps the local SDP database. Every caller's structure is
// checked against its stated size before it is read, and results are
// written only when the caller's buffer holds them whole.
#include <errhandlingapi.h>
#include <winerror.h>
#include <ws2bth.h>

#include "bluetooth/radio.h"
#include "bluetooth/sdp.h"
#include "core/device_root.h"
#include "core/trace.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace radio = sim::bluetooth;
namespace sdp = sim::bluetooth::sdp;

namespace {

// A Bluetooth address has 48 bits; the upper 16 bits of the 64-bit field are dropped before an
// address is compared or reported.
constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFFULL;
// Size of the fixed part ahead of the range array: the least a restriction blob must hold, and
// what is taken off its size to see how many ranges fit.
constexpr size_t kRestrictionHeader = offsetof(BTHNS_RESTRICTIONBLOB, pRange);

// State behind one lookup handle of either kind. The inquiry flag decides which fields count, and
// keeps a handle of one family from being read by the other family's Next call.
struct Lookup {
    bool inquiry = false;
    bool aborted = false;
    // Index of the device to report next. It moves only after a result was written.
    size_t next = 0;
    std::vector<radio::Peer> devices;  // inquiry results
    std::vector<uint8_t> blob;         // the one SDP result
    bool blobTaken = false;
};

// Guards the set, the lookups in it and the abort count. It is not recursive, so a function that
// takes it must not be called with it held.
std::mutex g_lock;
std::set<Lookup*> g_lookups;
// Inquiries and searches that are taking their scripted time end early on an
// abort.
std::condition_variable g_aborted;
// A count rather than a flag: each waiting query compares it with the value it took earlier, so
// nothing has to be reset and one abort can end several waits.
unsigned g_abortCount = 0;

int Fail(int error)
{
    SetLastError(static_cast<DWORD>(error));
    return SOCKET_ERROR;
}

unsigned AbortsSoFar()
{
    std::lock_guard guard(g_lock);
    return g_abortCount;
}

// Takes the device's scripted time for a query (profile key): true when an
// abort came since the query was counted (aborts: the count before that).
bool TakeScriptedTime(const char* key, unsigned aborts)
{
    // Zero, a negative value or a missing key means no wait, and then the query is not reported as
    // aborted.
    const int64_t duration = platform::device::ProfileInt(key, 0);
    if (duration <= 0)
        return false;
    std::unique_lock guard(g_lock);
    // The condition is tested before sleeping, so an abort that came earlier is not lost: with
    // aborts at 2 and the count already 3, this returns true at once. The lock is free during the
    // sleep, which lets Close get in. When the time runs out with the count unchanged, the result
    // is false.
    return g_aborted.wait_for(guard, std::chrono::milliseconds(duration), [&] { return g_abortCount != aborts; });
}

size_t AlignUp(size_t n)
{
    // Rounds up to a multiple of 8, so that each structure placed in a result buffer is aligned
    // relative to its start: 13 gives 16, and 16 stays 16.
    return (n + 7) & ~size_t{7};
}

// Ownership passes from the unique_ptr to g_lookups, and the raw pointer becomes the handle. Close
// deletes it.
HANDLE Open(std::unique_ptr<Lookup> lookup)
{
    std::lock_guard guard(g_lock);
    Lookup* raw = lookup.release();
    g_lookups.insert(raw);
    return static_cast<HANDLE>(raw);
}

// The live lookup a handle names; null for any other value.
Lookup* Find(HANDLE handle)
{
    // The caller must hold g_lock. The handle is only compared with the set's pointers, never
    // followed, so a stray value does no harm here.
    auto* lookup = static_cast<Lookup*>(handle);
    return g_lookups.count(lookup) ? lookup : nullptr;
}

int Close(HANDLE handle)
{
    std::lock_guard guard(g_lock);
    // This special handle names no lookup, so it is handled before Find. Inquiries already open
    // are marked and report no more devices; the new count wakes Begin calls that are still
    // waiting and so are not in the set yet.
    if (handle == BTHNS_ABORT_CURRENT_INQUIRY) {
        for (Lookup* lookup : g_lookups) {
            if (lookup->inquiry)
                lookup->aborted = true;
        }
        ++g_abortCount;
        g_aborted.notify_all();
        return 0;
    }
    Lookup* lookup = Find(handle);
    if (!lookup)
        return Fail(WSA_INVALID_HANDLE);
    // The entry leaves the set and is freed under one hold of the lock. The Next calls keep the
    // same lock while they use a lookup, so it cannot vanish beneath them.
    g_lookups.erase(lookup);
    delete lookup;
    return 0;
}

bool IsBluetoothQuery(const WSAQUERYSETW* set)
{
    return set && set->dwSize == sizeof(WSAQUERYSETW) && set->dwNameSpace == NS_BTH;
}

// Writes the UUID with the most significant byte first, the order SDP uses, whatever the host's
// order. A Data1 of 0x0000110A becomes 00 00 11 0A. Data4 is a byte array already and is copied as
// it stands.
void FromGuid(const GUID& g, uint8_t uuid[16])
{
    const uint32_t d1 = static_cast<uint32_t>(g.Data1);
    uuid[0] = static_cast<uint8_t>(d1 >> 24);
    uuid[1] = static_cast<uint8_t>(d1 >> 16);
    uuid[2] = static_cast<uint8_t>(d1 >> 8);
    uuid[3] = static_cast<uint8_t>(d1);
    uuid[4] = static_cast<uint8_t>(g.Data2 >> 8);
    uuid[5] = static_cast<uint8_t>(g.Data2);
    uuid[6] = static_cast<uint8_t>(g.Data3 >> 8);
    uuid[7] = static_cast<uint8_t>(g.Data3);
    std::memcpy(uuid + 8, g.Data4, 8);
}

// The records of the device an SDP lookup names: a peer's, or the local
// database for the device's own address.
bool DeviceRecords(uint64_t address, std::vector<radio::ServiceRecord>* records)
{
    if (address == radio::LocalAddress()) {
        *records = radio::LocalRecords();
        return true;
    }
    auto peer = radio::FindPeer(address);
    if (!peer)
        return false;
    *records = peer->records;
    return true;
}

// Collects the handles of the records that contain every UUID asked for, packed one after another
// in the host's byte order. Entries of type 0 are unused slots; if all are unused, every record
// matches. No match gives an empty result, which the Next call reports as WSA_E_NO_MORE.
std::vector<uint8_t> SearchResult(const std::vector<radio::ServiceRecord>& records,
                                  const BTHNS_RESTRICTIONBLOB& restriction)
{
    std::vector<uint8_t> handles;
    for (const radio::ServiceRecord& record : records) {
        bool all = true;
        for (const SdpQueryUuid& q : restriction.uuids) {
            if (q.uuidType == 0)
                continue;
            uint8_t uuid[16];
            FromGuid(q.uuid128, uuid);
            all = all && sdp::RecordHasUuid(record.bytes.data(), record.bytes.size(), uuid);
        }
        if (!all)
            continue;
        const ULONG handle = record.handle;
        const auto* p = reinterpret_cast<const uint8_t*>(&handle);
        handles.insert(handles.end(), p, p + sizeof handle);
    }
    return handles;
}

}  // namespace

// ---- Inquiry ----------------------------------------------------------------------------------

INT WSALookupServiceBeginW(LPWSAQUERYSETW lpqsRestrictions, DWORD dwControlFlags, LPHANDLE lphLookup)
{
    if (!IsBluetoothQuery(lpqsRestrictions) || !lphLookup) {
        if (lpqsRestrictions && lpqsRestrictions->dwNameSpace != NS_BTH)
            platform::core::TraceUnsupported("WSALookupServiceBeginW", "name spaces other than NS_BTH");
        return Fail(WSAEINVAL);
    }
    // Only device inquiries, which ask for containers, start here; service lookups go through
    // BthNsLookupServiceBegin.
    if (!(dwControlFlags & LUP_CONTAINERS))
        return Fail(WSAEINVAL);
    if (radio::Mode() == radio::kRadioOff)
        return Fail(WSAENETDOWN);
    // Counted after the abort count is taken: an abort that comes once the
    // query shows in the count ends it.
    const unsigned aborts = AbortsSoFar();
    radio::CountQuery(radio::Query::Inquiry);
    auto lookup = std::make_unique<Lookup>();
    lookup->inquiry = true;
    // An inquiry takes the inquiring device's scripted time (bt.inquiry_ms).
    lookup->aborted = TakeScriptedTime("bt.inquiry_ms", aborts);
    // The peers are copied once the wait is over, so the list is a snapshot from the inquiry's
    // end. An aborted inquiry still gets a handle, but its first Next call reports no more
    // devices.
    for (const radio::Peer& peer : radio::Peers()) {
        if (peer.discoverable)
            lookup->devices.push_back(peer);
    }
    *lphLookup = Open(std::move(lookup));
    return 0;
}

INT WSALookupServiceNextW(HANDLE hLookup, DWORD dwControlFlags, LPDWORD lpdwBufferLength,
                          LPWSAQUERYSETW lpqsResults)
{
    // Held for the whole call, so that an End or an abort on another thread cannot free or change
    // the lookup during the copy.
    std::lock_guard guard(g_lock);
    Lookup* lookup = Find(hLookup);
    if (!lookup || !lookup->inquiry)
        return Fail(WSA_INVALID_HANDLE);
    if (!lpdwBufferLength)
        return Fail(WSAEFAULT);
    if (lookup->aborted || lookup->next >= lookup->devices.size())
        return Fail(WSA_E_NO_MORE);
    const radio::Peer& peer = lookup->devices[lookup->next];
    // Layout: the query set, the address record and its socket address, the
    // blob and its inquiry result, the name.
    const size_t csaAt = AlignUp(sizeof(WSAQUERYSETW));
    const size_t addressAt = AlignUp(csaAt + sizeof(CSADDR_INFO));
    const size_t blobAt = AlignUp(addressAt + sizeof(SOCKADDR_BTH));
    const size_t resultAt = AlignUp(blobAt + sizeof(BLOB));
    const size_t nameAt = AlignUp(resultAt + sizeof(BthInquiryResult));
    // The size covers every part, whether or not the flags ask for it. A name of 5 units adds 6
    // two-byte units with its zero, 12 bytes.
    const size_t needed = nameAt + (peer.name.size() + 1) * sizeof(WCHAR);
    // The caller learns the size needed and can call again; next has not moved, so the same device
    // is offered.
    if (!lpqsResults || *lpdwBufferLength < needed) {
        *lpdwBufferLength = static_cast<DWORD>(needed);
        return Fail(WSAEFAULT);
    }
    auto* base = reinterpret_cast<uint8_t*>(lpqsResults);
    // Clearing the buffer also supplies the name's closing zero and leaves null the pointers of
    // parts that were not asked for.
    std::memset(base, 0, needed);
    auto* csa = reinterpret_cast<CSADDR_INFO*>(base + csaAt);
    auto* address = reinterpret_cast<SOCKADDR_BTH*>(base + addressAt);
    auto* blob = reinterpret_cast<BLOB*>(base + blobAt);
    auto* result = reinterpret_cast<BthInquiryResult*>(base + resultAt);
    auto* name = reinterpret_cast<WCHAR*>(base + nameAt);
    lpqsResults->dwSize = sizeof(WSAQUERYSETW);
    lpqsResults->dwNameSpace = NS_BTH;
    address->addressFamily = AF_BTH;
    address->btAddr = peer.address & kAddressMask;
    // The pointers set from here on lead into the caller's own buffer, so the results hold only
    // while that buffer stays where it is.
    if (dwControlFlags & LUP_RETURN_ADDR) {
        csa->RemoteAddr.lpSockaddr = reinterpret_cast<struct sockaddr*>(address);
        csa->RemoteAddr.iSockaddrLength = sizeof(SOCKADDR_BTH);
        lpqsResults->dwNumberOfCsAddrs = 1;
        lpqsResults->lpcsaBuffer = csa;
    }
    if (dwControlFlags & LUP_RETURN_BLOB) {
        result->ba = peer.address & kAddressMask;
        result->cod = peer.classOfDevice;
        blob->cbSize = sizeof(BthInquiryResult);
        blob->pBlobData = reinterpret_cast<BYTE*>(result);
        lpqsResults->lpBlob = blob;
    }
    if (dwControlFlags & LUP_RETURN_NAME) {
        std::memcpy(name, peer.name.data(), peer.name.size() * sizeof(WCHAR));
        lpqsResults->lpszServiceInstanceName = name;
    }
    ++lookup->next;
    return 0;
}

INT WSALookupServiceEnd(HANDLE hLookup)
{
    // The abort handle comes through here too, usually from another thread while Begin is waiting.
    return Close(hLookup);
}

// ---- SDP ----------------------------------------------------------------------------------------

int BthNsLookupServiceBegin(WSAQUERYSETW* pQuerySet, DWORD, HANDLE* phLookup)
{
    if (!IsBluetoothQuery(pQuerySet) || !phLookup || pQuerySet->dwNumberOfCsAddrs < 1 || !pQuerySet->lpcsaBuffer)
        return Fail(WSAEINVAL);
    const SOCKET_ADDRESS& remote = pQuerySet->lpcsaBuffer->RemoteAddr;
    const BLOB* blob = pQuerySet->lpBlob;
    // The blob must reach at least to the range array before its type, UUIDs or range count may be
    // read.
    if (!remote.lpSockaddr || remote.iSockaddrLength < static_cast<INT>(sizeof(SOCKADDR_BTH)) || !blob ||
        !blob->pBlobData || blob->cbSize < kRestrictionHeader)
        return Fail(WSAEINVAL);
    const auto* restriction = reinterpret_cast<const BTHNS_RESTRICTIONBLOB*>(blob->pBlobData);
    const auto* address = reinterpret_cast<const SOCKADDR_BTH*>(remote.lpSockaddr);
    if (address->addressFamily != AF_BTH ||
        (restriction->type != SDP_SERVICE_SEARCH_REQUEST && restriction->type != SDP_SERVICE_ATTRIBUTE_REQUEST))
        return Fail(WSAEINVAL);
    if (radio::Mode() == radio::kRadioOff)
        return Fail(WSAENETDOWN);
    std::vector<radio::ServiceRecord> records;
    // The records are copied before the scripted time passes, so a change made during a search's
    // wait does not show in its result.
    if (!DeviceRecords(address->btAddr & kAddressMask, &records))
        return Fail(WSAEHOSTUNREACH);
    // Until Open takes it over, the unique_ptr frees the lookup on each early return below.
    auto lookup = std::make_unique<Lookup>();
    if (restriction->type == SDP_SERVICE_SEARCH_REQUEST) {
        // Taken before the query is counted, as for an inquiry. An aborted search fails outright
        // instead of giving a handle.
        const unsigned aborts = AbortsSoFar();
        radio::CountQuery(radio::Query::ServiceSearch);
        // A search takes the searching device's scripted time (bt.search_ms).
        if (TakeScriptedTime("bt.search_ms", aborts))
            return Fail(WSA_E_CANCELLED);
        lookup->blob = SearchResult(records, *restriction);
    } else {
        radio::CountQuery(radio::Query::AttributeRequest);
        // The ranges must lie inside the blob the caller sized.
        const ULONG count = restriction->numRange;
        // Dividing the space left avoids a product that could overflow. With 10 bytes after the
        // header and 4-byte ranges, two fit and a count of 3 is refused.
        if (count > (blob->cbSize - kRestrictionHeader) / sizeof(SdpAttributeRange))
            return Fail(WSAEINVAL);
        std::vector<sdp::Range> ranges;
        for (ULONG i = 0; i < count; ++i)
            ranges.push_back({restriction->pRange[i].minAttribute, restriction->pRange[i].maxAttribute});
        for (const radio::ServiceRecord& record : records) {
            // When no record has the handle, the blob stays empty: Begin still succeeds and the
            // first Next call reports WSA_E_NO_MORE.
            if (record.handle == restriction->serviceHandle)
                lookup->blob = sdp::SelectAttributes(record.bytes.data(), record.bytes.size(), ranges);
        }
    }
    *phLookup = Open(std::move(lookup));
    return 0;
}

int BthNsLookupServiceNext(HANDLE hLookup, DWORD, DWORD* pdwBufferLength, WSAQUERYSETW* pResults)
{
    std::lock_guard guard(g_lock);
    Lookup* lookup = Find(hLookup);
    if (!lookup || lookup->inquiry)
        return Fail(WSA_INVALID_HANDLE);
    if (!pdwBufferLength)
        return Fail(WSAEFAULT);
    // An SDP lookup has one result at most, so the call after a successful one ends the
    // enumeration.
    if (lookup->blobTaken || lookup->blob.empty())
        return Fail(WSA_E_NO_MORE);
    const size_t blobAt = AlignUp(sizeof(WSAQUERYSETW));
    const size_t dataAt = AlignUp(blobAt + sizeof(BLOB));
    const size_t needed = dataAt + lookup->blob.size();
    // blobTaken is still false here, so a second call with a larger buffer gets the result.
    if (!pResults || *pdwBufferLength < needed) {
        *pdwBufferLength = static_cast<DWORD>(needed);
        return Fail(WSAEFAULT);
    }
    auto* base = reinterpret_cast<uint8_t*>(pResults);
    // Only the structures need clearing; the copy below fills the data part completely.
    std::memset(base, 0, dataAt);
    auto* blob = reinterpret_cast<BLOB*>(base + blobAt);
    std::memcpy(base + dataAt, lookup->blob.data(), lookup->blob.size());
    blob->cbSize = static_cast<ULONG>(lookup->blob.size());
    blob->pBlobData = base + dataAt;
    pResults->dwSize = sizeof(WSAQUERYSETW);
    pResults->dwNameSpace = NS_BTH;
    pResults->lpBlob = blob;
    lookup->blobTaken = true;
    return 0;
}

int BthNsLookupServiceEnd(HANDLE hLookup)
{
    return Close(hLookup);
}

// ---- Local SDP database -----------------------------------------------------------------------

int BthNsSetService(WSAQUERYSETW* pSet, WSAESETSERVICEOP essOperation, DWORD)
{
    // The blob's stated size must cover the fields ahead of the record bytes before any of them is
    // read.
    if (!IsBluetoothQuery(pSet) || !pSet->lpBlob || !pSet->lpBlob->pBlobData ||
        pSet->lpBlob->cbSize < offsetof(BTHNS_SETBLOB, pSdpRecord))
        return Fail(WSAEINVAL);
    const auto* set = reinterpret_cast<const BTHNS_SETBLOB*>(pSet->lpBlob->pBlobData);
    if (!set->pRecordHandle)
        return Fail(WSAEINVAL);
    // Removal needs only the handle, so the record bytes are not looked at.
    if (essOperation == RNRSERVICE_DELETE)
        return radio::RemoveRecord(*set->pRecordHandle) ? 0 : Fail(WSAEINVAL);
    if (essOperation != RNRSERVICE_REGISTER)
        return Fail(WSAEINVAL);
    // Cannot wrap, since the size was checked against this offset above. The record's stated
    // length must fit in what is left: with 40 bytes available, a length of 41 is refused before
    // the parser sees it.
    const size_t available = pSet->lpBlob->cbSize - offsetof(BTHNS_SETBLOB, pSdpRecord);
    if (set->cSdpRecord > available || !sdp::ParseRecord(set->pSdpRecord, set->cSdpRecord, nullptr))
        return Fail(WSAEINVAL);
    const std::vector<uint8_t> bytes(set->pSdpRecord, set->pSdpRecord + set->cSdpRecord);
    const uint32_t handle = radio::RegisterRecord(*set->pRecordHandle, bytes);
    // Zero means that the record was not taken; the caller's handle then keeps its old value.
    // Otherwise the new handle is written back, for a later RNRSERVICE_DELETE.
    if (handle == 0)
        return Fail(WSAEINVAL);
    *set->pRecordHandle = handle;
    return 0;
}
