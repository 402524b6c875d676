/*
 * Places calls through the phone library the way a program does that knows the function only by
 * its ordinal. Accepted requests show up in the device's list of placed calls, which is compared
 * at the end to prove that refused ones added nothing.
 */
#include "device/phone_library.h"

#include "device_root.h"

#include <windows.h>
#include <phone.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

PFN_PHONEMAKECALL BindMakeCall(HMODULE library)
{
    // GetProcAddress takes an ordinal in place of the name pointer, so the number is widened to
    // pointer size before the cast.
    FARPROC function = GetProcAddress(library,
                                      reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(PHONE_ORDINAL_MAKECALL)));
    return reinterpret_cast<PFN_PHONEMAKECALL>(reinterpret_cast<void*>(function));
}

TEST(PhoneMakeCall, CallsByOrdinalLandInTheCallLog)
{
    test_support::DeviceRoot root;
    HMODULE library = LoadLibraryW(u"phone.dll");
    ASSERT_NE(library, nullptr);
    PFN_PHONEMAKECALL makeCall = BindMakeCall(library);
    ASSERT_NE(makeCall, nullptr);

    PHONEMAKECALLINFO call{};
    call.cbSize = sizeof call;
    call.dwFlags = PMCF_DEFAULT;
    call.pszDestAddress = u"+15550100";
    EXPECT_EQ(makeCall(&call), 0);
    call.pszDestAddress = u"112";
    EXPECT_EQ(makeCall(&call), 0);

    // Malformed requests place no call.
    PHONEMAKECALLINFO bad = call;
    // Only the size differs from a request that was just accepted, so the refusal can come from
    // nothing else.
    bad.cbSize = 24;
    EXPECT_EQ(makeCall(&bad), E_INVALIDARG);
    for (const char16_t* number : {static_cast<const char16_t*>(nullptr), u"", u"1\n2"}) {
        // Starts again from the good request, leaving the number as the single fault: null, empty,
        // or broken by a newline.
        bad = call;
        bad.pszDestAddress = number;
        EXPECT_EQ(makeCall(&bad), E_INVALIDARG);
    }
    EXPECT_EQ(makeCall(nullptr), E_INVALIDARG);

    // The list keeps the order of the calls, and the five refused requests are absent from it.
    EXPECT_EQ(platform::device::PlacedCalls(), (std::vector<std::u16string>{u"+15550100", u"112"}));
    FreeLibrary(library);
}

}  // namespace
