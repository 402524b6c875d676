/*
 * Covers the registry's internal helpers and its behaviour between processes. The helpers take a
 * root, a path and a value name in one call, and their results are cross-checked against the Win32
 * handle functions. The cross-process tests create the parent key first, then start children that
 * run the bodies declared with MOLTRA_CHILD_MAIN, and read the outcome after the children exit. A
 * child reports failure only through its exit code, so each failing step returns a different
 * number.
 */
#include "registry/registry_store.h"

#include "device_root.h"
#include "run_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::registry::StoredValue;

TEST(RegistryStore, SeedingCreatesEveryLevel)
{
    test_support::DeviceRoot root;
    // Neither Software\Moltra nor, below, System\GDI\Rotation is created beforehand; the helpers
    // add the missing levels themselves. The leading backslash is given here and left out when the
    // key is opened, so both forms must lead to the same key.
    ASSERT_EQ(platform::registry::WriteString(HKEY_CURRENT_USER, u"\\Software\\Moltra", u"Moltra_Dir",
                                              u"\\Program Files\\Moltra"),
              ERROR_SUCCESS);
    ASSERT_EQ(platform::registry::WriteDword(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", u"Angle", 90),
              ERROR_SUCCESS);

    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\moltra", 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR dir[64];
    DWORD size = sizeof dir, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"MOLTRA_DIR", nullptr, &type, reinterpret_cast<BYTE*>(dir), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 44u);  // 21 units and the terminator
    EXPECT_EQ(std::u16string(dir), u"\\Program Files\\Moltra");
    RegCloseKey(key);

    StoredValue angle;
    ASSERT_EQ(platform::registry::ReadValue(HKEY_LOCAL_MACHINE, u"\\System\\GDI\\Rotation", u"angle", &angle),
              ERROR_SUCCESS);
    EXPECT_EQ(angle.type, DWORD(REG_DWORD));
    ASSERT_EQ(angle.data.size(), 4u);
    // The DWORD is stored in little-endian order, so 90 is entirely in the first byte.
    EXPECT_EQ(angle.data[0], 90);
    // System\GDI exists only as a parent of Rotation and holds no value of its own. A missing
    // value and, in the next check, a missing key give the same error.
    EXPECT_EQ(platform::registry::ReadValue(HKEY_LOCAL_MACHINE, u"System\\GDI", u"Angle", &angle),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::registry::ReadValue(HKEY_LOCAL_MACHINE, u"System\\None", u"Angle", &angle),
              ERROR_FILE_NOT_FOUND);
}

// Opens the key without creating it, so the parent must have made it first; otherwise the child
// exits with 1. A failed write gives 2.
MOLTRA_CHILD_MAIN(WriteCommandLine)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Moltra", 0, 0, &key) != ERROR_SUCCESS)
        return 1;
    // Widens the argument byte by byte, which is right only for ASCII text.
    std::u16string text(args.at(0).begin(), args.at(0).end());
    // The extra unit in the size stores the terminator, which the parent relies on when it reads
    // the text as a null-terminated string.
    LONG r = RegSetValueExW(key, u"VM_COMMAND_LINE", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? 0 : 2;
}

TEST(RegistryCrossProcess, AWriteIsSeenByAnotherProcessAtOnce)
{
    test_support::DeviceRoot root;
    ASSERT_EQ(platform::registry::CreateKeyPath(HKEY_CURRENT_USER, u"Software\\Moltra"), ERROR_SUCCESS);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Moltra", 0, 0, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // This process has read the key already; nothing it read may be kept.
    ASSERT_EQ(RegQueryValueExW(key, u"VM_COMMAND_LINE", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The parent keeps its key handle open while the child writes, and later reads through that
    // same handle without reopening it.
    auto child = test_support::RunChild("WriteCommandLine", {"-Jam x.jad"});
    ASSERT_EQ(child.Wait(), 0);
    WCHAR text[32];
    // The earlier size query shares this variable, so it must be set to the buffer's capacity in
    // bytes before the read.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, u"vm_command_line", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"-Jam x.jad");
    RegCloseKey(key);
}

// Shared by the writer and the final count, so the expected totals follow when it changes.
constexpr int kWritesPerProcess = 40;

// Writes its own values and counts a shared key's subkeys up, each in its own
// call, racing the other writer.
MOLTRA_CHILD_MAIN(WriteMany)
{
    const std::string& who = args.at(0);
    for (int i = 0; i < kWritesPerProcess; ++i) {
        // The prefix keeps the two writers' names apart, "a_0" to "a_39" and "b_0" to "b_39". Each
        // name is used for a subkey and for a value on the shared parent.
        std::string name = who + "_" + std::to_string(i);
        HKEY key;
        std::u16string sub(name.begin(), name.end());
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"Shared\\" + sub).c_str(), 0, nullptr, 0, 0, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 1;
        RegCloseKey(key);
        if (platform::registry::WriteDword(HKEY_LOCAL_MACHINE, u"Shared", sub, static_cast<DWORD>(i)) !=
            ERROR_SUCCESS)
            return 2;
    }
    return 0;
}

TEST(RegistryCrossProcess, ConcurrentWritersLoseNothing)
{
    test_support::DeviceRoot root;
    ASSERT_EQ(platform::registry::CreateKeyPath(HKEY_LOCAL_MACHINE, u"Shared"), ERROR_SUCCESS);
    // Both children are started before either is waited for, so that their writes can overlap.
    auto first = test_support::RunChild("WriteMany", {"a"});
    auto second = test_support::RunChild("WriteMany", {"b"});
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, 0, &key), ERROR_SUCCESS);
    DWORD subKeys = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Two writers with 40 distinct names each must leave 80 subkeys and 80 values. A smaller
    // number means that one writer's change was lost.
    EXPECT_EQ(subKeys, DWORD(2 * kWritesPerProcess));
    EXPECT_EQ(values, DWORD(2 * kWritesPerProcess));
    RegCloseKey(key);
}

}  // namespace
