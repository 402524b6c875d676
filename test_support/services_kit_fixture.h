// The stand-in kit in standalone mode over a heap area of the test's own,
// laid out as the VM start lays it out: native memory first, the kit's
// object heap in the rest. The slot table is made of stubs, except that the
// log is recorded and the exit slot throws KitExit, so a fatal error inside
// a helper ends the test's call instead of the process.
#pragma once

#include <vmkit/standin.h>

#include <gtest/gtest.h>

#include <string>

struct KitExit {
    int code;
};

class ServicesKit : public ::testing::Test {
public:
    // Bytes of the heap area given to native memory; the rest is the kit's.
    static constexpr int kNativeShare = 64 * 1024;
    static constexpr int kAreaSize = 3 * 1024 * 1024;

protected:
    void SetUp() override;
    void TearDown() override;

    // Everything logged through the kit since the last ClearLog.
    static const std::string& Log();
    static void ClearLog();

    static unsigned char* Area();
    // Registers fn as the static native Test.run and invokes it.
    static int32_t RunAsNative(void (*fn)(), VmkitCallResult* result);
    // Internal name of the pending exception's class after a call that threw.
    static std::string ExceptionClass(const VmkitCallResult& result);
};
