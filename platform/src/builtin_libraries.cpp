// The device libraries every program can load. The list is here, above the
// areas that implement them, because the module area's loader looks them up
// but must not depend on the shell or the network. Being an object file of
// every program (not a member of an archive), this unit is always linked, and
// naming each export table links its area too.
#include "com/filter_libraries.h"
#include "device/bluetooth_library.h"
#include "device/mobile_bae.h"
#include "device/phone_library.h"
#include "device/radio_libraries.h"
#include "module/library_table.h"
#include "net/cellcore.h"
#include "shell/ordinals.h"

namespace platform::module {

namespace {

const BuiltinLibrary kBuiltinLibraries[] = {
    {"aygshell.dll", &shell::AygshellExports},
    {"btdrt.dll", &device::BtdrtExports},
    {"bthutil.dll", &device::BthutilExports},
    {"cellcore.dll", &net::CellcoreExports},
    {"l2capapi.dll", &device::L2capapiExports},
    {"mcw_aacdec_filter.dll", &com::FilterLibraryExports},
    {"mcw_aacsource_filter.dll", &com::FilterLibraryExports},
    {"mcw_amrdec_filter.dll", &com::FilterLibraryExports},
    {"mcw_amrsource_filter.dll", &com::FilterLibraryExports},
    {"mobilebae.dll", &device::MobileBaeExports},
    {"phone.dll", &device::PhoneExports},
    {"ril.dll", &device::RilExports},
    {"sms.dll", &device::SmsExports},
    {"wap.dll", &device::WapExports},
};

}  // namespace

std::span<const BuiltinLibrary> BuiltinLibraries()
{
    return kBuiltinLibraries;
}

}  // namespace platform::module
