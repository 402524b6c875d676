// The toolkit's natives through the kit stand-in, over the recording
// platform: the VM core and its event queues up, the component natives
// registered with the recording hooks. A test's fixture registers its own
// natives, declares its classes and usually starts the toolkit through its
// start native; every test ends with the toolkit stopped and no memory
// fault.
#pragma once

#include "tev_mem.h"

#include "services_kit_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tev_test {

inline constexpr char kTevComponent[] = "com/moltra/tev/TevComponent";

class TevNativesKit : public ServicesKit {
protected:
    void SetUp() override;
    void TearDown() override;
    // Further checks once the toolkit has stopped, before the VM core goes.
    virtual void CheckStopped() {}

    // Declares the component class with its "tevHandle" field. Declarations
    // last for the process; a second one is refused and changes nothing.
    static void DeclareComponent();
    // The toolkit's start native; its result (1 when started).
    static int32_t StartToolkit();

    static VmkitCallResult Call(const char* className, const char* method, const char* signature, VmkitObject self,
                                std::vector<uintptr_t> slots = {});
    static uintptr_t Slot(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t Slot(int32_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }

    // An object of the class whose "tevHandle" holds handle.
    static VmkitObject Wrap(const char* className, TevHandle handle);
    // A new component of the class through its create native, wrapped.
    static VmkitObject Create(const char* className, int32_t style = 0);
    static TevHandle HandleOf(VmkitObject object);

    // A String whose characters start at offset 2 of its array.
    static VmkitObject OffsetString(const std::string& text);
    // The characters of a toolkit string, one byte each.
    static std::string Text(TevHandle string);
};

}  // namespace tev_test
