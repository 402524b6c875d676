// The device libraries every program can load. The list is here, above the
// areas that implement them, because the module area's loader looks them up
// but must not depend on the shell or the network. Being an object file of
// every program (not a member of an archive), this unit is always linked, and
// naming each export table links its area too.
#include "device/mobile_bae.h"
#include "device/phone_library.h"
#include "module/library_table.h"
#include "net/cellcore.h"
#include "shell/ordinals.h"

namespace platform::module {

namespace {

const BuiltinLibrary kBuiltinLibraries[] = {
    {"aygshell.dll", &shell::AygshellExports},
    {"cellcore.dll", &net::CellcoreExports},
    {"phone.dll", &device::PhoneExports},
    {"mobilebae.dll", &device::MobileBaeExports},
};

}  // namespace

std::span<const BuiltinLibrary> BuiltinLibraries()
{
    return kBuiltinLibraries;
}

}  // namespace platform::module
