/*
 * Exercises the key half of the registry API: creating, opening, deleting and enumerating keys
 * through the Win32 calls. Each test constructs its own DeviceRoot first and then works through
 * handles that it closes itself. Paths are resolved either from a predefined root such as
 * HKEY_CURRENT_USER or from a key opened earlier. The expected results are exact error codes, so a
 * change that swaps one failure code for another breaks these tests.
 */
#include "core/handle_table.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes the caller's key and disposition pointers straight through and returns the raw error
// code, so a test can check both success and refusal. Leaving out the disposition sends null,
// which the call has to accept.
LONG Create(HKEY root, const char16_t* path, HKEY* key, DWORD* disposition = nullptr)
{
    return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                           disposition);
}

TEST(RegCreateKeyExW, CreatesOnlyTheLastLevel)
{
    test_support::DeviceRoot root;
    // From a registry without keys: the installer's settings go.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software"), ERROR_SUCCESS);
    // Baseline for the last check of the test. It is taken before the first key is opened, so a
    // handle leaked by a refused call shows up as a higher count, just like a missing close.
    size_t handles = platform::core::OpenHandleCount();
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Software was deleted above, so two parent levels are missing here and the call must fail
    // without creating them. The two creations that follow add one level each and succeed.
    EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Moltra\\PushRegistry", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"\\Software\\Moltra", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // Existing keys open in any case, with or without the leading "\".
    for (const char16_t* path : {u"Software\\Moltra", u"\\SOFTWARE\\moltra", u"software\\MOLTRA\\"}) {
        ASSERT_EQ(Create(HKEY_CURRENT_USER, path, &key, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
        RegCloseKey(key);
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The roots are separate trees.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Moltra", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    // One name of 256 units is refused as a bad parameter, not reported as a missing key.
    EXPECT_EQ(Create(HKEY_CURRENT_USER, std::u16string(256, u'k').c_str(), &key), ERROR_INVALID_PARAMETER);
    // A handle opened on a root itself is a handle like any other.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, 0, &key), ERROR_SUCCESS);
    EXPECT_NE(key, HKEY_CURRENT_USER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(platform::core::OpenHandleCount(), handles);
}

TEST(RegDeleteKeyW, RemovesTheWholeSubtree)
{
    test_support::DeviceRoot root;
    HKEY clsid, a, b, kept;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"CLSID", &clsid), ERROR_SUCCESS);
    ASSERT_EQ(Create(clsid, u"{1234}", &a), ERROR_SUCCESS);
    ASSERT_EQ(Create(a, u"InProcServer32", &b), ERROR_SUCCESS);
    ASSERT_EQ(Create(clsid, u"{5678}", &kept), ERROR_SUCCESS);
    DWORD one = 1;
    // The value sits on the deepest key, so the queries through its handle after the deletion can
    // tell a deleted key from a value that was never set.
    ASSERT_EQ(RegSetValueExW(b, u"ThreadingModel", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);

    // The path is in lower case while the key was created as CLSID, so deletion has to ignore case
    // too. The sibling {5678} must survive it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{1234}"), ERROR_SUCCESS);
    HKEY gone;
    EXPECT_EQ(RegOpenKeyExW(clsid, u"{1234}\\InProcServer32", 0, 0, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(clsid, u"{5678}", 0, 0, &gone), ERROR_SUCCESS);
    RegCloseKey(gone);
    // A handle to a removed key reports it.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(b, u"ThreadingModel", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueExW(b, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(clsid, u"{1234}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_INVALID_PARAMETER);
    // Handles to deleted keys still belong to the caller and close normally. Closing clsid a
    // second time fails, while closing a predefined root succeeds.
    for (HKEY k : {b, a, kept, clsid})
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(clsid), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(RegEnumKeyExW, ListsSubkeysInAStableOrderAndInfoCountsThem)
{
    test_support::DeviceRoot root;
    HKEY parent, child;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"PushRegistry", &parent), ERROR_SUCCESS);
    for (const char16_t* name : {u"sms", u"Alarm", u"datagram", u"btspp"}) {
        ASSERT_EQ(Create(parent, name, &child), ERROR_SUCCESS);
        RegCloseKey(child);
    }
    DWORD value = 7;
    ASSERT_EQ(RegSetValueExW(parent, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);

    std::u16string listing;
    WCHAR name[32];
    DWORD index = 0;
    for (;; ++index) {
        // The length is both input and output: capacity going in, name length without the
        // terminator coming out. It has to be reset on each pass, or a short name would shrink the
        // room for the next one.
        DWORD length = 32;
        FILETIME written{};
        LONG r = RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, &written);
        if (r != ERROR_SUCCESS) {
            EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
            break;
        }
        EXPECT_NE(written.dwHighDateTime, 0u);
        listing += std::u16string(name, length) + u" ";
    }
    EXPECT_EQ(listing, u"Alarm btspp datagram sms ");
    // The order ignores case (Alarm 0, btspp 1, datagram 2), so index 2 needs 8 units and a
    // terminator.
    DWORD length = 5;  // "datagram" does not fit
    EXPECT_EQ(RegEnumKeyExW(parent, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 4u);
    // Lengths are in units without the terminator: "datagram" gives 8 here and "Counter" gives 7
    // below. The largest data size is in bytes, 4 for the DWORD.
    EXPECT_EQ(maxSubKey, 8u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(maxName, 7u);
    EXPECT_EQ(maxData, 4u);
    EXPECT_EQ(RegFlushKey(parent), ERROR_SUCCESS);
    RegCloseKey(parent);
}

}  // namespace
