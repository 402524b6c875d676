/*
 * Module loading is exercised here through the Win32 calls for three kinds of module: a library
 * registered from a table of function pointers, a shared object on the host, and the running
 * program itself. The fixture registers a small library before a test and unregisters it
 * afterwards, and the tests then look it up by name, path and ordinal. Loads are counted, so a
 * handle stays valid until its matching number of frees. Failures are told apart by GetLastError,
 * read straight after the failing call.
 */
#include "core/device_root.h"
#include "device_root.h"
#include "module/library_table.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The tests compare addresses, not results. Different return values keep First and Second distinct
// even under a linker that folds identical functions.
int First()
{
    return 1;
}
int Second()
{
    return 2;
}

class ModuleTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An export is a name, an ordinal and an address. First can be found by name, while Second
        // has a null name and is reachable only through ordinal 5.
        platform::module::RegisterLibrary("TestPhone.dll", {{"First", 0, reinterpret_cast<FARPROC>(&First)},
                                                            {nullptr, 5, reinterpret_cast<FARPROC>(&Second)}});
    }
    // Takes the library out again so that the next SetUp registers it afresh.
    void TearDown() override { platform::module::UnregisterLibrary("testphone.dll"); }
    test_support::DeviceRoot device;
};

TEST_F(ModuleTable, DeviceLibraryByNameAndOrdinal)
{
    // Any spelling of the name finds the same library, counted per load.
    HMODULE a = LoadLibraryW(u"TESTPHONE");
    // A bare name without extension and a full device path give the same handle, and the library
    // now carries two loads.
    HMODULE b = LoadLibraryW(u"\\Windows\\testphone.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetModuleHandleW(u"testphone.dll"), a);
    EXPECT_EQ(GetProcAddress(a, u"First"), reinterpret_cast<FARPROC>(&First));
    EXPECT_EQ(GetProcAddress(a, "First"), reinterpret_cast<FARPROC>(&First));
    // MAKEINTRESOURCE puts the number in the pointer value itself, so GetProcAddress must tell a
    // small value from a string address before reading it.
    EXPECT_EQ(GetProcAddress(a, MAKEINTRESOURCE(5)), reinterpret_cast<FARPROC>(&Second));
    EXPECT_EQ(GetProcAddress(a, u"first"), nullptr);  // export names keep their case
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(a, MAKEINTRESOURCE(6)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    char16_t path[64];
    // The count leaves out the terminator: 9 characters for the folder with its backslashes and 13
    // for the file name make 22.
    EXPECT_EQ(GetModuleFileNameW(a, path, 64), 22u);
    EXPECT_EQ(std::u16string(path), u"\\Windows\\testphone.dll");

    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleW(u"testphone.dll"), a);  // one load still holds it
    // The second free matches the second load. The count reaches zero, the name is no longer found
    // and the handle turns invalid.
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetModuleHandleW(u"testphone.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(FreeLibrary(b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ModuleTable, AbsentAndUnknownLibrariesAreNotFound)
{
    // The profile setting decides whether the device has the library: with "0" a registered
    // library is reported as missing. An empty name is a bad parameter, not a missing module.
    struct Case {
        const char* profile;  // library.testphone.dll
        const char16_t* name;
        bool loads;
        DWORD error;
    } cases[] = {
        {"1", u"testphone.dll", true, 0},
        {"0", u"testphone.dll", false, ERROR_MOD_NOT_FOUND},
        {"1", u"nosuchlib.dll", false, ERROR_MOD_NOT_FOUND},
        {"1", u"", false, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        platform::device::ProfileSet("library.testphone.dll", c.profile);
        // Clears the last error so that a code left by an earlier case cannot satisfy the check.
        SetLastError(0);
        HMODULE module = LoadLibraryW(c.name);
        EXPECT_EQ(module != nullptr, c.loads);
        if (module)
            FreeLibrary(module);
        else
            EXPECT_EQ(GetLastError(), c.error);
    }
    // The last case left the profile at "1", so the library is available and the refusal comes
    // from the flag alone.
    EXPECT_EQ(LoadLibraryExW(u"testphone.dll", nullptr, 0x8), nullptr);  // an unprovided flag
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ModuleTable, PluginsLoadByHostPath)
{
    std::u16string path;
    // Widens the path byte by byte, which is right for ASCII paths.
    for (const char* p = MOLTRA_TEST_PLUGIN; *p; ++p)
        path.push_back(static_cast<char16_t>(*p));
    HMODULE plugin = LoadLibraryW(path.c_str());
    ASSERT_NE(plugin, nullptr);
    // The pointer is valid only while the plugin is loaded, so the call comes before FreeLibrary.
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(plugin, "PluginAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(plugin, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(plugin));

    EXPECT_EQ(LoadLibraryW(u"/no/such/plugin.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A file that is no shared object.
    std::u16string notElf;
    // The path leads to a file in the device root that exists, hence a format error here and a
    // not-found error for the path above.
    for (char c : device.HostPath("profile.conf"))
        notElf.push_back(static_cast<char16_t>(c));
    EXPECT_EQ(LoadLibraryW(notElf.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ModuleTable, TheProgramModuleAndItsDevicePath)
{
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    // Freeing the program reports success but does not unload it; the same handle is used again
    // below.
    EXPECT_TRUE(FreeLibrary(program));  // the program stays

    char16_t path[MAX_PATH];
    // The variable overrides the program's device path, so it is cleared first to see the default.
    unsetenv("MOLTRA_MODULE_PATH");
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Moltra\\platform_module_tests.exe");
    EXPECT_EQ(n, std::u16string(path).size());

    setenv("MOLTRA_MODULE_PATH", "\\Program Files\\Moltra\\Moltra_VM.exe", 1);
    // 22 characters of folder and 13 of file name make 35. The new value shows at once, so the
    // path is not fixed at the first query.
    EXPECT_EQ(GetModuleFileNameW(program, path, MAX_PATH), 35u);
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Moltra\\Moltra_VM.exe");
    // The program also answers to the file name in the variable, in any case of letters.
    EXPECT_EQ(GetModuleHandleW(u"moltra_vm.EXE"), program);
    // Too small a buffer: cut, terminated, the size returned.
    EXPECT_EQ(GetModuleFileNameW(program, path, 5), 5u);
    // Five units hold four characters and the terminator, leaving "\Pro". The return equals the
    // buffer size, so a caller needs the error code to notice the cut.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(path), u"\\Pro");
    // The environment belongs to the whole process and would carry over into later tests.
    unsetenv("MOLTRA_MODULE_PATH");

    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), path, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
