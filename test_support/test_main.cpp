// Test main shared by every test binary: runs a registered child main when
// started by RunChild, otherwise the tests.
#include "kernel/address_layout.h"
#include "run_child.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    platform::kernel::ApplyAddressLayout();
    int exitCode = 0;
    if (test_support::RunChildMainIfRequested(argc, argv, &exitCode))
        return exitCode;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
