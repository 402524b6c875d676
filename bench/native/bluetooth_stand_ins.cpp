// Native stand-ins for what the Bluetooth porting layer needs of the runtime
// around it: the VM's Bluetooth event queue (no VM runs: the events are
// dropped), the COM
// core (the service records' class only) and the device's libraries (the
// Bluetooth stack's two only).
#include "com/com_internal.h"
#include "device/bluetooth_library.h"
#include "km_notifiers.h"
#include "module/library_table.h"

#include <bt_sdp.h>
#include <objbase.h>
#include <winsock2.h>

#include <cstring>

int KmmJabwtNotifyEvent(int32_t, const void*)
{
    return 0;
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD)
{
    return S_OK;
}

void WINAPI CoUninitialize() {}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID iid, LPVOID* object)
{
    if (outer || std::memcmp(&clsid, &CLSID_SdpRecord, sizeof clsid) != 0)
        return REGDB_E_CLASSNOTREG;
    return platform::com::CreateSdpRecord(iid, object);
}

namespace platform::module {

std::span<const BuiltinLibrary> BuiltinLibraries()
{
    static const BuiltinLibrary libraries[] = {
        {"btdrt.dll", &device::BtdrtExports},
        {"bthutil.dll", &device::BthutilExports},
    };
    return libraries;
}

}  // namespace platform::module
