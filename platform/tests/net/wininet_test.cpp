/*
 * Checks what InternetQueryOptionW answers for the proxy option, and how it and its neighbours
 * fail. The first test writes the proxy setting into the device's profile, then reads it back
 * through QueryProxy for the null handle and for sessions opened with three access types. The
 * second test goes through bad options, arguments and handles, and reads GetLastError straight
 * after the failing call, before another call can replace it. Both tests build a DeviceRoot before
 * they open a session, so that the profile in use is the test's own.
 */
#include <wininet.h>

#include "core/device_root.h"
#include "device_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The proxy is kept as a string of its own, so an answer outlives the query buffer, which goes
// away when QueryProxy returns.
struct Answer {
    DWORD accessType;
    std::u16string proxy;  // "-" when the record holds no proxy string
};

// The size query, then the query into a buffer of that size.
Answer QueryProxy(HINTERNET h)
{
    DWORD size = 0;
    EXPECT_FALSE(InternetQueryOptionW(h, INTERNET_OPTION_PROXY, nullptr, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GE(size, sizeof(INTERNET_PROXY_INFO));
    std::vector<BYTE> buffer(size);
    // One byte short must fail as well and write the full size back: if the record took 40 bytes,
    // 39 goes in and 40 comes out.
    DWORD small = size - 1;
    EXPECT_FALSE(InternetQueryOptionW(h, INTERNET_OPTION_PROXY, buffer.data(), &small));
    EXPECT_EQ(small, size);
    EXPECT_TRUE(InternetQueryOptionW(h, INTERNET_OPTION_PROXY, buffer.data(), &size));
    auto* info = reinterpret_cast<INTERNET_PROXY_INFO*>(buffer.data());
    return {info->dwAccessType, info->lpszProxy ? std::u16string(info->lpszProxy) : u"-"};
}

TEST(InternetQueryOptionW, ProxyOfTheDeviceAndOfSessions)
{
    test_support::DeviceRoot root;
    HINTERNET preconfig = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET direct = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET own = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_PROXY, u"own:3128", u"<local>", INTERNET_FLAG_ASYNC);
    ASSERT_TRUE(preconfig && direct && own);

    // The preconfig session is opened once, before the loop, yet its expected answer changes with
    // the setting: the profile is read at the query, not at the open. The direct and own sessions
    // keep what they were opened with, whatever the profile says.
    struct {
        const char* setting;
        HINTERNET handle;
        DWORD accessType;
        std::u16string proxy;
    } cases[] = {
        {"", nullptr, INTERNET_OPEN_TYPE_DIRECT, u"-"},
        {"", preconfig, INTERNET_OPEN_TYPE_DIRECT, u"-"},
        {"gw.example:8080", nullptr, INTERNET_OPEN_TYPE_PROXY, u"gw.example:8080"},
        {"gw.example:8080", preconfig, INTERNET_OPEN_TYPE_PROXY, u"gw.example:8080"},
        {"gw.example:8080", direct, INTERNET_OPEN_TYPE_DIRECT, u"-"},
        {"gw.example:8080", own, INTERNET_OPEN_TYPE_PROXY, u"own:3128"},
    };
    for (const auto& c : cases) {
        platform::device::ProfileSet("wininet.proxy", c.setting);
        Answer a = QueryProxy(c.handle);
        EXPECT_EQ(a.accessType, c.accessType) << c.setting;
        EXPECT_EQ(a.proxy, c.proxy) << c.setting;
    }
    EXPECT_TRUE(InternetCloseHandle(preconfig));
    EXPECT_TRUE(InternetCloseHandle(direct));
    EXPECT_TRUE(InternetCloseHandle(own));
}

TEST(InternetQueryOptionW, BadHandlesArgumentsAndUnprovidedOptionsFail)
{
    test_support::DeviceRoot root;
    HINTERNET h = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    DWORD size = 64;
    BYTE buffer[64];
    testing::internal::CaptureStderr();
    // An option that is not provided fails with the API's error and also leaves a message on
    // stderr, which is why the capture starts before the call.
    EXPECT_FALSE(InternetQueryOptionW(h, 99, buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_OPTION));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("InternetQueryOptionW not provided"), std::string::npos);
    EXPECT_FALSE(InternetQueryOptionW(h, INTERNET_OPTION_PROXY, buffer, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_TRUE(InternetCloseHandle(h));
    // The first close ends the handle, so closing it again and querying through it both fail. The
    // query's other arguments are valid, which leaves the handle as the cause.
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(InternetQueryOptionW(h, INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    EXPECT_EQ(InternetOpenW(u"agent", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(InternetOpenW(u"agent", 4, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
