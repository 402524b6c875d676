/*
 * String and resource calls are tested against language modules built in memory and written into
 * the device's file tree. Module makes the bytes and Install stores them under a device path. Some
 * tests then load that file as data and use its handle. Others set the program's path and the
 * langid setting, and let the program's own handle find the matching module next to it. Results
 * and last-error codes are checked together, because a return of 0 or null can have several
 * causes.
 */
#include "core/device_root.h"
#include "device_root.h"
#include "module/mui_format.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using platform::module::MuiWriter;

class Resources : public ::testing::Test {
protected:
    // Maps the device path to a host file and creates its folders first, as ofstream does not. The
    // stream is a temporary that closes at the end of the statement, so the file is complete
    // before a test loads it.
    void Install(const std::string& devicePath, const std::vector<unsigned char>& bytes)
    {
        std::string host = device.DeviceFile(devicePath);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Gives every test the same contents apart from language and greeting: string 100 is the
    // greeting, 101 is present but empty, type 5 (RT_DIALOG) holds six bytes under 2501, and the
    // named type REGISTRY holds four characters under 101.
    static std::vector<unsigned char> Module(uint16_t language, const std::u16string& greeting)
    {
        MuiWriter writer(language);
        writer.AddString(100, greeting);
        writer.AddString(101, u"");
        writer.AddResource({5, u""}, {2501, u""}, {1, 2, 3, 4, 5, 6});
        writer.AddResource({0, u"REGISTRY"}, {101, u""}, {'H', 'K', 'C', 'R'});
        return writer.Build();
    }
    test_support::DeviceRoot device;
};

TEST_F(Resources, StringsInEveryForm)
{
    Install("\\Program Files\\Moltra\\P.exe.0409.mui", Module(0x0409, u"Hello"));
    // The path differs from the installed one in case, and still finds the file.
    HMODULE module = LoadLibraryExW(u"\\program files\\MOLTRA\\p.exe.0409.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);

    char16_t buffer[8];
    // cch counts the terminator but the result does not. With 3 the text is cut to "He" and 2 is
    // returned; 6 just fits "Hello"; 1 leaves room for the terminator only.
    struct Case {
        int cch;
        int result;
        std::u16string text;
    } cases[] = {{8, 5, u"Hello"}, {6, 5, u"Hello"}, {3, 2, u"He"}, {1, 0, u""}};
    for (const Case& c : cases) {
        // Filler characters make a missing terminator show up as extra text in the comparison.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(LoadStringW(module, 100, buffer, c.cch), c.result);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    // Pointer forms: the module's own terminated text.
    const char16_t* pointer = nullptr;
    // With a size of 0 the buffer argument is really the address of a pointer, which receives the
    // location of the text. Nothing is copied, and the result is still the length.
    EXPECT_EQ(LoadStringW(module, 100, reinterpret_cast<LPWSTR>(&pointer), 0), 5);
    EXPECT_EQ(std::u16string(pointer), u"Hello");
    // With a null buffer the return value is the address itself, so the text must lie where that
    // return type can hold its address.
    auto direct = reinterpret_cast<const char16_t*>(static_cast<intptr_t>(LoadStringW(module, 100, nullptr, 0)));
    EXPECT_EQ(direct, pointer);
    EXPECT_EQ(reinterpret_cast<const WORD*>(direct)[-1], 5);
    EXPECT_EQ(LoadStringW(module, 101, buffer, 8), 0);  // empty, but present
    // An absent string also returns 0, like the empty one above; the error code is what marks it
    // as missing.
    EXPECT_EQ(LoadStringW(module, 102, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

    // A second load of the same file gives the same handle and counts once more, hence the two
    // frees below.
    EXPECT_EQ(LoadLibraryExW(u"\\Program Files\\Moltra\\P.exe.0409.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE),
              module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    // After the last free the handle is refused, and the pointers taken from the module must not
    // be read any more.
    EXPECT_EQ(LoadStringW(module, 100, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Resources, FindLoadLockAndSize)
{
    Install("\\m.mui", Module(0x0412, u"x"));
    HMODULE module = LoadLibraryExW(u"\\m.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC dialog = FindResourceW(module, MAKEINTRESOURCE(2501), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(SizeofResource(module, dialog), 6u);
    auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, dialog)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[5], 6);
    // The module's language 0x0412 has primary part 0x12 (0x0412 & 0x3FF), so a request for that
    // primary language with sublanguage 0 matches.
    HRSRC script = FindResourceExW(module, u"registry", MAKEINTRESOURCE(101), MAKELANGID(0x12, 0));
    ASSERT_NE(script, nullptr);
    // Compares exactly four bytes, since resource data carries no terminator.
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(module, script)), "HKCR", 4), 0);
    // The user's default language (neutral primary) finds the module's own.
    EXPECT_EQ(FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCE(2501), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)),
              dialog);

    // The initialisers make all three calls before an error is read, so the calls are repeated
    // below, with GetLastError after each.
    struct Case {
        HRSRC found;
        DWORD error;
    } cases[] = {
        {FindResourceW(module, MAKEINTRESOURCE(2502), RT_DIALOG), ERROR_RESOURCE_NAME_NOT_FOUND},
        {FindResourceW(module, MAKEINTRESOURCE(2501), RT_MENU), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCE(2501), 0x0409), ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, nullptr);
    SetLastError(0);
    FindResourceW(module, MAKEINTRESOURCE(2502), RT_DIALOG);
    EXPECT_EQ(GetLastError(), cases[0].error);
    FindResourceW(module, MAKEINTRESOURCE(2501), RT_MENU);
    EXPECT_EQ(GetLastError(), cases[1].error);
    // Type and name both exist here, but 0x0409 has primary language 0x09, not 0x12, so only the
    // language fails.
    FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCE(2501), 0x0409);
    EXPECT_EQ(GetLastError(), cases[2].error);

    // The address of a local variable stands for a handle that FindResourceW did not give out; it
    // is refused, not followed.
    EXPECT_EQ(LoadResource(module, reinterpret_cast<HRSRC>(&module)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(module, nullptr), 0u);
    FreeLibrary(module);
}

TEST_F(Resources, TheProgramReadsItsLanguageModule)
{
    setenv("MOLTRA_MODULE_PATH", "\\Program Files\\Moltra\\Moltra_AMS.exe", 1);
    HMODULE program = GetModuleHandleW(nullptr);
    char16_t buffer[16];
    // No language module: the program holds no resources.
    EXPECT_EQ(LoadStringW(program, 100, buffer, 16), 0);
    // The same call succeeds once the files are installed, so this failure is not remembered for
    // the program.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));

    Install("\\Program Files\\Moltra\\Moltra_AMS.exe.0409.mui", Module(0x0409, u"Hello"));
    Install("\\Program Files\\Moltra\\Moltra_AMS.exe.0412.mui", Module(0x0412, u"Annyeong"));
    // Both modules are present, so the langid setting decides: 0x0412 selects the .0412.mui file
    // and its eight-letter greeting.
    platform::device::ProfileSet("langid", "0x0412");
    EXPECT_EQ(LoadStringW(program, 100, buffer, 16), 8);
    EXPECT_EQ(std::u16string(buffer), u"Annyeong");
    // A null module means the program, so its resources come from the same language module.
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCE(2501), RT_DIALOG), nullptr);
    unsetenv("MOLTRA_MODULE_PATH");
}

TEST_F(Resources, FallsBackTo0409)
{
    setenv("MOLTRA_MODULE_PATH", "\\Program Files\\Moltra\\Moltra_VM.exe", 1);
    Install("\\Program Files\\Moltra\\Moltra_VM.exe.0409.mui", Module(0x0409, u"Hello"));
    // No module is installed for 0x0407, so the lookup moves on to the .0409.mui file.
    platform::device::ProfileSet("langid", "0x0407");
    char16_t buffer[16];
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 100, buffer, 16), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");
    unsetenv("MOLTRA_MODULE_PATH");
}

TEST_F(Resources, BrokenOrMissingModulesDoNotLoad)
{
    std::vector<unsigned char> bytes = Module(0x0409, u"Hello");
    // Drops the last three bytes, so the file exists and opens but fails its format check.
    bytes.resize(bytes.size() - 3);
    Install("\\bad.mui", bytes);
    // The error tells how far the load got: a damaged file, a missing file in an existing folder,
    // or a missing folder. A path that climbs above the device's root gets the same answer as a
    // missing folder.
    struct Case {
        const char16_t* path;
        DWORD error;
    } cases[] = {
        {u"\\bad.mui", ERROR_BAD_FORMAT},
        {u"\\none.mui", ERROR_FILE_NOT_FOUND},
        {u"\\nofolder\\none.mui", ERROR_PATH_NOT_FOUND},
        {u"\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(c.path, nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
