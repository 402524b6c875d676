/*
 * Runs registration scripts and type library registration against a fresh device registry and
 * reads the result back with the ordinary Reg functions. Most tests share kScript, which is run
 * with TRUE to register and with FALSE to remove; SetString plants foreign keys and values between
 * runs to see which of them survive. Value and KeyExists do the checking. Each test makes its own
 * DeviceRoot first.
 */
#include "device_root.h"

#include <windows.h>
#include <registrar.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Tells whether the key can be opened for reading; any failure to open counts as absence.
bool KeyExists(HKEY root, const char16_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The value as text: "s:<text>" or "d:<number>"; "" when absent.
std::string Value(HKEY root, const char16_t* path, const char16_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    BYTE data[512] = {};
    // Two bytes are held back from the query. The buffer starts zeroed, so even a string stored
    // without its terminator ends within it. A value above 510 bytes would fail the query and read
    // as "".
    DWORD size = sizeof data - 2;
    DWORD type = 0;
    // A null name reads the key's default value, the one a script sets with = directly after the
    // key name.
    const LONG e = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS)
        return "";
    if (type == REG_DWORD)
        return "d:" + std::to_string(*reinterpret_cast<DWORD*>(data));
    std::string text = "s:";
    // Narrows each unit to one byte, which is fine for the ASCII text used in these tests.
    for (const char16_t* c = reinterpret_cast<const char16_t*>(data); *c; ++c)
        text += static_cast<char>(*c);
    return text;
}

// Creates the key if it is not there and stores a REG_SZ value in it; a null name sets the default
// value.
void SetString(HKEY root, const char16_t* path, const char16_t* name, const char16_t* text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    DWORD units = 0;
    while (text[units])
        ++units;
    // The size is in bytes and includes the terminator: "old" has 3 units, so (3 + 1) * 2 = 8.
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (units + 1) * 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Covers the script grammar in one piece. = after a key sets its default value, val sets a named
// one, s is a string and d a number, decimal or with 0x. NoRemove and ForceRemove change how a key
// is treated on removal and on registration. Two quotes inside a quoted name stand for one, so the
// last key is called It's quoted.
const char16_t kScript[] =
    uR"(HKCR
{
    Sample.Thing.1 = s 'Sample Thing'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Sample Thing'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'It''s quoted' = d '0x10'
        }
    }
}
HKLM
{
    NoRemove Software
    {
        Sample
        {
            val Count = d '7'
        }
    }
}
)";

// %MODULE% in a script becomes this path; the name is given here without the percent signs.
const REGISTRAR_REPLACEMENT kModule[] = {{u"MODULE", u"\\Program Files\\Sample\\sample.dll"}};

TEST(RegistrarRunScript, RegistersEveryKeyAndValueWithReplacements)
{
    test_support::DeviceRoot device;
    ASSERT_EQ(RegistrarRunScript(kScript, kModule, 1, TRUE), S_OK);
    struct Case {
        HKEY root;
        const char16_t* key;
        const char16_t* name;
        const char* expected;
    };
    // The d '0x10' of the script is expected as 16, and the quoted key name with a single
    // apostrophe.
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, u"Sample.Thing.1", nullptr, "s:Sample Thing"},
        {HKEY_CLASSES_ROOT, u"Sample.Thing.1\\CLSID", nullptr, "s:{11111111-2222-3333-4444-555555555555}"},
        {HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr, "s:Sample Thing"},
        {HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr,
         "s:\\Program Files\\Sample\\sample.dll"},
        {HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", u"ThreadingModel",
         "s:Both"},
        {HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\It's quoted", nullptr, "d:16"},
        {HKEY_LOCAL_MACHINE, u"Software\\Sample", u"Count", "d:7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.root, c.key, c.name), c.expected) << std::string(c.key, c.key + 20);
}

TEST(RegistrarRunScript, ForceRemoveReplacesTheKeyWholeAndOtherKeysKeepWhatTheyHold)
{
    test_support::DeviceRoot device;
    ASSERT_EQ(RegistrarRunScript(kScript, kModule, 1, TRUE), S_OK);
    // Plants a value and a subkey under the ForceRemove key and a value under a plain key. The
    // second run must clear the first two, because ForceRemove deletes the key before making it
    // anew, and must leave the third.
    SetString(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}", u"Stale", u"old");
    SetString(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\LocalServer32", nullptr, u"x");
    SetString(HKEY_CLASSES_ROOT, u"Sample.Thing.1", u"Kept", u"yes");
    ASSERT_EQ(RegistrarRunScript(kScript, kModule, 1, TRUE), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}", u"Stale"), "");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\LocalServer32"));
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr),
              "s:\\Program Files\\Sample\\sample.dll");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"Sample.Thing.1", u"Kept"), "s:yes");
}

// Adds a foreign class under the NoRemove key CLSID and a foreign key under the plain key Sample,
// then removes the registration. Both must survive, while the keys and values that the script
// itself made go.
TEST(RegistrarRunScript, RemovalLeavesNoRemoveKeysAndWhatOthersAddedUnderPlainKeys)
{
    test_support::DeviceRoot device;
    ASSERT_EQ(RegistrarRunScript(kScript, kModule, 1, TRUE), S_OK);
    SetString(HKEY_CLASSES_ROOT, u"CLSID\\{99999999-2222-3333-4444-555555555555}", nullptr, u"another class");
    SetString(HKEY_LOCAL_MACHINE, u"Software\\Sample\\Other", nullptr, u"someone else's");
    ASSERT_EQ(RegistrarRunScript(kScript, kModule, 1, FALSE), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Sample.Thing.1"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{99999999-2222-3333-4444-555555555555}"));
    // A plain key with something else under it stays; the script's value goes.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Sample\\Other"));
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, u"Software\\Sample", u"Count"), "");
    // Removing again finds nothing to do.
    EXPECT_EQ(RegistrarRunScript(kScript, kModule, 1, FALSE), S_OK);
}

TEST(RegistrarRunScript, AScriptWithAFaultChangesNothing)
{
    test_support::DeviceRoot device;
    // Each entry has one fault. 4294967296 is 2^32, one more than a DWORD can hold, and %NOPE% is
    // unknown because kModule defines MODULE alone. The last script begins with a complete, valid
    // block, so it shows that the whole text is checked before anything is written.
    const char16_t* const scripts[] = {
        u"HKXX { A = s 'x' }",                                // unknown root
        u"HKCR { A = s 'x' { B = s 'y' }",                    // block not closed
        u"HKCR { A = s '%NOPE%' }",                           // unknown replacement
        u"HKCR { A = s '%MODULE' }",                          // replacement not closed
        u"HKCR { A = q 'x' }",                                // unknown value type
        u"HKCR { A = d '4294967296' }",                       // number too large
        u"HKCR { A = d '-1' }",                               // negative number
        u"HKCR { 'A\\B' = s 'x' }",                           // a path in a name
        u"HKCR { A = s 'x }",                                 // quote not closed
        u"HKCR { val V = s 'x' }",                            // value of a root
        u"HKCR { ForceRemove }",                              // rule without key
        u"HKCR { Good = s 'x' } HKCR { Bad = s 'x' { } } }",  // trailing fault after a good part
    };
    for (const char16_t* script : scripts) {
        EXPECT_EQ(RegistrarRunScript(script, kModule, 1, TRUE), DISP_E_EXCEPTION)
            << std::string(script, script + 30);
        // The registry is shared by all the scripts of the loop, so a key written by one of them
        // would stay visible in the later rounds too.
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"A"));
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Good"));
    }
    // A null script is a bad argument and gets its own code, apart from DISP_E_EXCEPTION for
    // faulty text.
    EXPECT_EQ(RegistrarRunScript(nullptr, nullptr, 0, TRUE), E_INVALIDARG);
}

TEST(RegistrarRunScript, AReplacementCannotChangeTheScriptsStructure)
{
    test_support::DeviceRoot device;
    // The replacement contains a quote, a brace and what looks like another key. It must end up as
    // plain text in the value of Path, which requires the script to be split into tokens before
    // replacements are put in.
    const REGISTRAR_REPLACEMENT tricky[] = {{u"MODULE", u"a' } Evil = s 'b"}};
    ASSERT_EQ(RegistrarRunScript(u"HKCR { Path = s '%MODULE%' Percent = s '100%%' }", tricky, 1, TRUE), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"Path", nullptr), "s:a' } Evil = s 'b");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Evil"));
    // A doubled percent sign stands for a single one and does not open a replacement.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"Percent", nullptr), "s:100%");
}

TEST(RegisterTypeLibrary, WritesTheVersionKeyAndUnregisteringRemovesIt)
{
    test_support::DeviceRoot device;
    TYPELIB_REGISTRATION r{};
    r.guid = {0x86CB0607, 0x3234, 0x40E1, {0xBE, 0x28, 0xD4, 0x4F, 0xAE, 0x35, 0x89, 0x2C}};
    r.wMajorVerNum = 1;
    // Version numbers are written in hexadecimal in the key name, so minor version 10 appears as a
    // and the key is 1.a. The name text is stored as given and plays no part in this.
    r.wMinorVerNum = 10;
    r.lcid = 0;
    r.szName = u"Sample 1.0 Type Library";
    r.szFullPath = u"\\Program Files\\Sample\\sample.dll";
    ASSERT_EQ(RegisterTypeLibrary(&r), S_OK);
    const char16_t* version = u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}\\1.a";
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, version, nullptr), "s:Sample 1.0 Type Library");
    // The 0 in the path is the lcid, and win32 below it holds the full path of the library.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}\\1.a\\0\\win32", nullptr),
              "s:\\Program Files\\Sample\\sample.dll");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}\\1.a\\FLAGS", nullptr),
              "s:0");
    // HELPDIR is derived from szFullPath by dropping the file name.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}\\1.a\\HELPDIR", nullptr),
              "s:\\Program Files\\Sample");
    EXPECT_EQ(UnRegisterTypeLib(r.guid, 1, 10, 0, SYS_WIN32), S_OK);
    // 1.a was the only version under this GUID, so the GUID key goes along with it.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{86CB0607-3234-40E1-BE28-D44FAE35892C}"));
    // Unlike the removal of a script, unregistering a library a second time is an error.
    EXPECT_EQ(UnRegisterTypeLib(r.guid, 1, 10, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(RegisterTypeLibrary(nullptr), E_INVALIDARG);
}

}  // namespace
