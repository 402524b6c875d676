// Calling a native as the Java half of its class would, for the scenarios
// that play MIDlets on the stand-in (the demo MIDlets) and for the natives'
// tests: the parameters in declaration order, ints and object references
// alike, and the handle test every caller of a handle-returning native needs.
#pragma once

#include "vmkit/standin.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vmkit {

// One parameter slot as the kit takes it: an int (a handle included), or an
// object reference.
struct Arg {
    Arg(int32_t value) : slot(static_cast<uintptr_t>(static_cast<uint32_t>(value))) {}
    Arg(VmkitObject object) : slot(reinterpret_cast<uintptr_t>(object)) {}
    uintptr_t slot;
};

// Runs class.method with the slots as its parameters; self is null for a
// static native, signature null to take the native of any signature. The
// result carries the status (VMKIT_CALL_RETURNED when the native returned).
inline VmkitCallResult CallNativeSlots(const char* klass, const char* method, const std::vector<uintptr_t>& slots,
                                       VmkitObject self = nullptr, const char* signature = nullptr)
{
    const VmkitCall call{klass, method, signature, self, slots.data(), static_cast<int32_t>(slots.size())};
    VmkitCallResult result{};
    vmkitInvoke(&call, &result);
    return result;
}

// The same with the parameters as ints and objects in their order.
inline VmkitCallResult CallNative(const char* klass, const char* method, std::initializer_list<Arg> args,
                                  VmkitObject self = nullptr, const char* signature = nullptr)
{
    std::vector<uintptr_t> slots;
    slots.reserve(args.size());
    for (const Arg& arg : args)
        slots.push_back(arg.slot);
    return CallNativeSlots(klass, method, slots, self, signature);
}

// Whether a handle a native returned names something. The natives return 0
// or -1 for "none" (as does a call that threw or was interrupted); every
// other value is a handle, negative ones included: a handle is often an
// address, and an address held in an int is negative wherever the process's
// memory lies above 2 GB.
inline bool IsHandle(int32_t value)
{
    return value != 0 && value != -1;
}

}  // namespace vmkit
