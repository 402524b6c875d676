// The driver calls answer from the simulated radio. When the radio leaves
// off, the stack's named event is set at once, after the radio's start-up
// delay, or never, as the simulated radio says; it is reset when the radio
// goes off. The process keeps its own handle to the event so that the event
// outlives the callers that only wait on it.
#include "device/bluetooth_library.h"

#include "bluetooth/radio.h"

#include <bt_api.h>
#include <bthutil.h>
#include <errhandlingapi.h>
#include <handleapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace radio = sim::bluetooth;

namespace {

// The low 48 bits, which is the length of a Bluetooth device address; BT_ADDR is wider.
constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFFULL;

// The handle the process keeps, opened afresh at every mode change so that it
// names the event of the current device.
HANDLE StackEvent()
{
    static std::mutex lock;
    static HANDLE event = nullptr;
    std::lock_guard guard(lock);
    // Opens the new handle before closing the old one. If both name the same event, closing first
    // could drop its last handle and lose its signalled state. The event is manual-reset, and
    // opening an existing one leaves its state alone.
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, BTH_NAMEDEVENT_STACK_INITED);
    if (event)
        CloseHandle(event);
    event = fresh;
    return event;
}

bool RadioRunning()
{
    return radio::Mode() != radio::kRadioOff;
}

// Error of a call that needs the radio, or of a scripted failure.
int Refusal(radio::Call call)
{
    // A radio that is off wins over a scripted failure. Success is 0, so callers can return any
    // non-zero result as it stands.
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    return radio::CallFails(call) ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
}

// The peer of a link call; null when the address names no device in range.
std::optional<radio::Peer> LinkPeer(const BT_ADDR* pba)
{
    if (!pba)
        return std::nullopt;
    // Bits above the address are dropped before the search: 0xABCD001122334455 looks for
    // 0x001122334455.
    return radio::FindPeer(*pba & kAddressMask);
}

// Changes the radio's mode and keeps the stack event in step. Only leaving off can signal the
// event and only going off resets it; a change between two running modes, or a repeated one,
// leaves its state alone.
int WINAPI BthSetMode(DWORD dwMode)
{
    if (dwMode > BTH_DISCOVERABLE)
        return ERROR_INVALID_PARAMETER;
    if (radio::CallFails(radio::Call::SetMode))
        return ERROR_GEN_FAILURE;
    // Must be read before SetMode, which overwrites the mode it depends on.
    const bool wasOff = !RadioRunning();
    radio::SetMode(static_cast<int>(dwMode));
    HANDLE event = StackEvent();
    if (dwMode == BTH_POWER_OFF) {
        ResetEvent(event);
    } else if (wasOff) {
        // Zero signals before the call returns, a positive delay signals from a thread, and a
        // negative one never signals.
        const int delay = radio::StackStartDelayMs();
        if (delay == 0) {
            SetEvent(event);
        } else if (delay > 0) {
            // The delay is captured by value, since this call has returned by the time the thread
            // wakes.
            std::thread([delay] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                // The thread opens a handle of its own because a later mode change closes the
                // shared one. The radio is asked again after the sleep, so one switched off
                // meanwhile is not announced as started.
                HANDLE own = CreateEventW(nullptr, TRUE, FALSE, BTH_NAMEDEVENT_STACK_INITED);
                if (own && RadioRunning())
                    SetEvent(own);
                if (own)
                    CloseHandle(own);
            }).detach();
        }
    }
    return ERROR_SUCCESS;
}

// Answers while the radio is off too, since off is itself a mode; that is why it does not go
// through Refusal.
int WINAPI BthGetMode(DWORD* pdwMode)
{
    if (!pdwMode)
        return ERROR_INVALID_PARAMETER;
    if (radio::CallFails(radio::Call::ReadMode))
        return ERROR_GEN_FAILURE;
    *pdwMode = static_cast<DWORD>(radio::Mode());
    return ERROR_SUCCESS;
}

// Brings functions of different signatures to the one pointer type of the export table. A caller
// must convert back to the real signature before calling.
template <typename F>
FARPROC Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

int WINAPI BthReadLocalAddr(BT_ADDR* pba)
{
    if (!pba)
        return ERROR_INVALID_PARAMETER;
    // The output is written only after this check, so a refused call leaves the caller's value
    // untouched.
    if (int refused = Refusal(radio::Call::ReadAddress))
        return refused;
    *pba = radio::LocalAddress();
    return ERROR_SUCCESS;
}

int WINAPI BthReadCOD(unsigned int* pcod)
{
    if (!pcod)
        return ERROR_INVALID_PARAMETER;
    if (int refused = Refusal(radio::Call::ReadClass))
        return refused;
    *pcod = radio::ClassOfDevice();
    return ERROR_SUCCESS;
}

int WINAPI BthWriteCOD(unsigned int cod)
{
    if (int refused = Refusal(radio::Call::WriteClass))
        return refused;
    radio::SetClassOfDevice(cod);
    return ERROR_SUCCESS;
}

int WINAPI BthRemoteNameQuery(BT_ADDR* pba, unsigned int cBuffer, unsigned int* pcRequired, WCHAR* szString)
{
    if (!pba || !pcRequired || (cBuffer > 0 && !szString))
        return ERROR_INVALID_PARAMETER;
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    // Counted before the peer is looked up, so queries to absent devices count as well.
    radio::CountQuery(radio::Query::RemoteName);
    const auto peer = LinkPeer(pba);
    // The wait comes before the failure test, so a peer whose query fails still takes its time to
    // do so.
    if (peer && peer->nameDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(peer->nameDelayMs));
    if (!peer || peer->nameQueryFails)
        return ERROR_GEN_FAILURE;
    // Counted in characters with the terminator: a name of 3 needs 4. The size is stored before
    // the buffer is judged, so a call with cBuffer 0 and a null string learns it along with
    // ERROR_INSUFFICIENT_BUFFER.
    const size_t required = peer->name.size() + 1;
    *pcRequired = static_cast<unsigned int>(required);
    if (cBuffer < required)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(szString, peer->name.data(), peer->name.size() * sizeof(WCHAR));
    szString[peer->name.size()] = 0;
    return ERROR_SUCCESS;
}

// A null address, an unknown device and a peer that does not authenticate all give
// ERROR_GEN_FAILURE, and each attempt is counted while the radio runs.
int WINAPI BthAuthenticate(BT_ADDR* pba)
{
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    radio::CountQuery(radio::Query::Authenticate);
    const auto peer = LinkPeer(pba);
    return peer && peer->authenticates ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

// The second argument is ignored, so switching encryption on and off gets the same answer. Unlike
// authentication, this needs a peer that is already linked.
int WINAPI BthSetEncryption(BT_ADDR* pba, int)
{
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    radio::CountQuery(radio::Query::Encrypt);
    const auto peer = LinkPeer(pba);
    return peer && peer->linked && peer->encrypts ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

int WINAPI BthGetRole(BT_ADDR* pba, unsigned int* pRole)
{
    if (!pRole)
        return ERROR_INVALID_PARAMETER;
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    // A null address is not a parameter error here: it finds no peer and gives ERROR_NOT_FOUND.
    const auto peer = LinkPeer(pba);
    if (!peer || !peer->linked)
        return ERROR_NOT_FOUND;
    *pRole = static_cast<unsigned int>(peer->localRole);
    return ERROR_SUCCESS;
}

int WINAPI BthSwitchRole(BT_ADDR* pba, unsigned int role)
{
    if (role > 1)
        return ERROR_INVALID_PARAMETER;
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    auto peer = LinkPeer(pba);
    if (!peer || !peer->linked)
        return ERROR_NOT_FOUND;
    if (!peer->switchesRole)
        return ERROR_GEN_FAILURE;
    // peer is a local copy, so the new role takes effect only by handing the changed peer back
    // through AddPeer.
    peer->localRole = static_cast<int>(role);
    radio::AddPeer(*peer);
    return ERROR_SUCCESS;
}

int WINAPI BthGetBasebandConnections(int cConnections, BASEBAND_CONNECTION* pConnections,
                                     int* pcConnectionsReturned)
{
    if (cConnections < 0 || (cConnections > 0 && !pConnections) || !pcConnectionsReturned)
        return ERROR_INVALID_PARAMETER;
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    int count = 0;
    for (const radio::Peer& peer : radio::Peers()) {
        // Once the array is full the remaining peers are passed over, so with three linked peers
        // and room for two the count returned is 2. With cConnections 0 nothing is written, which
        // is why a null array is allowed then.
        if (!peer.linked || count == cConnections)
            continue;
        BASEBAND_CONNECTION& c = pConnections[count];
        c = BASEBAND_CONNECTION{};
        // The handle is just the 1-based place in this answer, so it can change between calls when
        // links come or go.
        c.hConnection = static_cast<unsigned short>(count + 1);
        c.baAddress = peer.address;
        c.fFlags = BTH_LINK_TYPE_ACL;
        ++count;
    }
    *pcConnectionsReturned = count;
    return ERROR_SUCCESS;
}

// The array size in the signature is not enforced by the language: the caller must supply 16
// writable bytes, which are filled only on success.
int WINAPI BthGetLinkKey(BT_ADDR* pba, unsigned char key[16])
{
    if (!key)
        return ERROR_INVALID_PARAMETER;
    if (!RadioRunning())
        return ERROR_SERVICE_NOT_ACTIVE;
    const auto peer = LinkPeer(pba);
    if (!peer || std::all_of(peer->linkKey.begin(), peer->linkKey.end(), [](uint8_t b) { return b == 0; }))
        return ERROR_NOT_FOUND;
    std::memcpy(key, peer->linkKey.data(), 16);
    return ERROR_SUCCESS;
}

// Only checks that the value is 0 or 1. Nothing is stored, and the answer is the same with the
// radio off.
int WINAPI BthWriteAuthenticationEnable(unsigned char ae)
{
    return ae > 1 ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

namespace platform::device {

std::vector<module::LibraryExport> BtdrtExports()
{
    return {
        {"BthReadLocalAddr", 0, Proc(&BthReadLocalAddr)},
        {"BthReadCOD", 0, Proc(&BthReadCOD)},
        {"BthWriteCOD", 0, Proc(&BthWriteCOD)},
        {"BthRemoteNameQuery", 0, Proc(&BthRemoteNameQuery)},
        {"BthAuthenticate", 0, Proc(&BthAuthenticate)},
        {"BthSetEncryption", 0, Proc(&BthSetEncryption)},
        {"BthGetRole", 0, Proc(&BthGetRole)},
        {"BthSwitchRole", 0, Proc(&BthSwitchRole)},
        {"BthGetBasebandConnections", 0, Proc(&BthGetBasebandConnections)},
        {"BthGetLinkKey", 0, Proc(&BthGetLinkKey)},
        {"BthWriteAuthenticationEnable", 0, Proc(&BthWriteAuthenticationEnable)},
    };
}

// The two functions are local to this file, so this table is the only way a program reaches them.
// They carry real ordinals, where the entries above give 0 and go by name.
std::vector<module::LibraryExport> BthutilExports()
{
    return {
        {"BthSetMode", BTHUTIL_ORDINAL_SETMODE, Proc(&BthSetMode)},
        {"BthGetMode", BTHUTIL_ORDINAL_GETMODE, Proc(&BthGetMode)},
    };
}

}  // namespace platform::device
