// The stand-in kit over a fresh device, with the lcdui classes declared and
// the natives of one file registered, for calling natives as the Java half
// calls them.
#pragma once

#include "device_root.h"
#include "services_kit_fixture.h"

#include <string>
#include <vector>

class LcduiKit : public ServicesKit {
protected:
    void SetUp() override;
    void TearDown() override;

    // A static native (thisObject null) or an instance native, with int
    // parameters and, first, object parameters.
    static VmkitCallResult Call(const char* klass, const char* method, VmkitObject self,
                                const std::vector<int>& ints, const std::vector<VmkitObject>& objects = {},
                                const char* signature = nullptr);
    static int CallInt(const char* klass, const char* method, const std::vector<int>& ints = {});

    static VmkitObject New(const char* klass);
    static int32_t& IntField(VmkitObject object, const char* klass, const char* name);
    static std::string Message(const VmkitCallResult& result);

    test_support::DeviceRoot device_;
};
