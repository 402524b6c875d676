/*
 * Checks the resource compiler in two ways: in process through rc::Compile, and as a separate
 * program whose output file is read back through the resource calls. One shared source text covers
 * the statement kinds; its module is parsed with MuiImage and the raw resource bytes are walked
 * field by field. A table of faulty sources then pins the message and line of the first error. The
 * fixture gives each test its own folder, where the source and the raw files it names lie side by
 * side.
 */
#include "rc_compiler.h"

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

using platform::module::MenuBarButton;
using platform::module::MuiImage;

const char kSource[] = R"(# The manager's texts
LANGUAGE 0x0412
STRING 2502 "OK"
STRING 2503 "Cancel \"now\"\u00e9"
FORMAT 1001 "%s %d" "%s load FAILED, err=%5d"
FORMAT 1002 "%I64d %S %%" "%I64d bytes of %-10S, 100%%"
STRING 1003 "Done: 100%"

DIALOG 2501 0 0 240 180
  STYLE 0x80000000|0x00C00000
  CAPTION "Info"
  FONT 8 "Tahoma"
  CONTROL 1 BUTTON "OK" 0x50010000 4 150 60 14
  CONTROL 77 "SysListView32" "" 0x50000000 0 0 240 140
END

MENUBAR 2500
  BUTTON 401 2502
  BUTTON 402 2503 STATE 0 SUBMENU 0
END
RESOURCE REGISTRY 101 "server.rgs"
RESOURCE RCDATA 7 "blob.bin"
)";

class RcCompiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders, which TearDown deletes whole.
        dir = std::filesystem::temp_directory_path() /
              ("rc-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        Write("server.rgs", "HKCR { NoRemove CLSID }");
        // The length is given because the first byte is zero; without it the string would end
        // there and the file would be empty.
        Write("blob.bin", std::string("\x00\x01\x02", 3));
        Write("app.rcs", kSource);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    // The source name lies inside dir, so relative names such as "blob.bin" resolve to the files
    // SetUp wrote, and error messages start with this path.
    rc::CompileResult Compile(const std::string& text) { return rc::Compile(text, (dir / "app.rcs").string()); }

    std::filesystem::path dir;
};

// Copies the value out instead of casting the pointer, so offset needs no particular alignment. T
// must be trivially copyable.
template <class T>
T At(const unsigned char* p, size_t offset)
{
    T value;
    std::memcpy(&value, p + offset, sizeof value);
    return value;
}

// Reads UTF-16 units up to the terminating zero and leaves offset just past that zero, so
// consecutive calls step through adjacent texts. An empty text still moves offset by 2.
std::u16string TextAt(const unsigned char* p, size_t* offset)
{
    std::u16string text;
    for (char16_t c; (c = At<char16_t>(p, *offset)) != 0; *offset += 2)
        text.push_back(c);
    *offset += 2;
    return text;
}

TEST_F(RcCompiler, CompilesEveryKindOfResource)
{
    rc::CompileResult result = Compile(kSource);
    // The streamed errors[0] is evaluated only when the assertion fails, so an empty list is never
    // indexed.
    ASSERT_TRUE(result.errors.empty()) << result.errors[0];
    MuiImage image;
    std::string reason;
    ASSERT_TRUE(image.Parse(result.module, &reason)) << reason;
    EXPECT_EQ(image.Language(), 0x0412);
    size_t length;
    EXPECT_EQ(std::u16string(image.FindString(2503, &length)), u"Cancel \"now\"\u00e9");
    EXPECT_EQ(std::u16string(image.FindString(1001, &length)), u"%s load FAILED, err=%5d");
    EXPECT_EQ(std::u16string(image.FindString(1003, &length)), u"Done: 100%");

    // The dialog in the window system's template layout.
    const auto* entry = image.FindEntry(RT_DIALOG, MAKEINTRESOURCE(2501));
    ASSERT_NE(entry, nullptr);
    const unsigned char* d = image.Data(entry);
    // The source gives 0x80000000|0x00C00000 and no font flag; the FONT line adds DS_SETFONT,
    // 0x40, which tells the reader that a point size and face name follow the caption.
    EXPECT_EQ(At<DWORD>(d, 0), 0x80C00040u);  // style with DS_SETFONT
    EXPECT_EQ(At<WORD>(d, 8), 2);             // items
    EXPECT_EQ(At<short>(d, 14), 240);
    EXPECT_EQ(At<short>(d, 16), 180);
    // The fixed header is 18 bytes. From here the offset has to be carried along, since the menu,
    // class, caption and font fields vary in length.
    size_t at = 18;
    EXPECT_EQ(At<WORD>(d, at), 0);      // no menu
    EXPECT_EQ(At<WORD>(d, at + 2), 0);  // default class
    at += 4;
    EXPECT_EQ(TextAt(d, &at), u"Info");
    EXPECT_EQ(At<WORD>(d, at), 8);
    at += 2;
    EXPECT_EQ(TextAt(d, &at), u"Tahoma");
    // Each item starts on a 4-byte boundary counted from the template's start. Here the header
    // ends at 18 + 4 + 10 + 2 + 14 = 48, which is already aligned.
    at = (at + 3) & ~size_t(3);
    EXPECT_EQ(At<DWORD>(d, at), 0x50010000u);
    EXPECT_EQ(At<short>(d, at + 10), 150);
    EXPECT_EQ(At<WORD>(d, at + 16), 1);
    // 0xFFFF announces a predefined class given by number in the next word; any other class is
    // stored as text, as the second control shows.
    EXPECT_EQ(At<WORD>(d, at + 18), 0xFFFF);
    EXPECT_EQ(At<WORD>(d, at + 20), 0x80);  // button
    at += 22;
    EXPECT_EQ(TextAt(d, &at), u"OK");
    EXPECT_EQ(At<WORD>(d, at), 0);  // creation data
    // Steps over the creation data word, then rounds up: 76 + 2 = 78 becomes 80, the start of the
    // second item.
    at = (at + 2 + 3) & ~size_t(3);
    EXPECT_EQ(At<WORD>(d, at + 16), 77);
    at += 18;
    EXPECT_EQ(TextAt(d, &at), u"SysListView32");
    EXPECT_EQ(TextAt(d, &at), u"");
    // The last creation data word ends the template: 98 + 28 + 2 = 128, plus 2 gives 130 bytes,
    // with no padding after it.
    EXPECT_EQ(at + 2, entry->size);

    // The menu bar: menu id, count, buttons.
    entry = image.FindEntry(RT_RCDATA, MAKEINTRESOURCE(2500));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->size, 4 + 2 * sizeof(MenuBarButton));
    const unsigned char* m = image.Data(entry);
    EXPECT_EQ(At<WORD>(m, 0), 0);
    EXPECT_EQ(At<WORD>(m, 2), 2);
    MenuBarButton first = At<MenuBarButton>(m, 4), second = At<MenuBarButton>(m, 4 + sizeof(MenuBarButton));
    EXPECT_EQ(first.command, 401);
    EXPECT_EQ(first.textId, 2502);
    // State, image and submenu were not written for this button, so these three are the compiler's
    // defaults.
    EXPECT_EQ(first.state, 4);
    EXPECT_EQ(first.image, 0xFFFE);
    EXPECT_EQ(first.subMenu, 0xFFFF);
    EXPECT_EQ(second.command, 402);
    EXPECT_EQ(second.state, 0);
    EXPECT_EQ(second.subMenu, 0);

    // A type word that is not predefined is stored by name, so the lookup uses text where
    // RT_RCDATA is a number.
    entry = image.FindEntry(u"REGISTRY", MAKEINTRESOURCE(101));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Data(entry)), entry->size),
              "HKCR { NoRemove CLSID }");
    entry = image.FindEntry(RT_RCDATA, MAKEINTRESOURCE(7));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 3u);
    EXPECT_EQ(result.inputs.size(), 2u);
}

TEST_F(RcCompiler, RefusesBadSourcesWithTheLine)
{
    // Unless the case is about LANGUAGE itself, each source opens with a valid one, so that its
    // absence is not the first error. An unclosed block is reported at its opening line. RCDATA
    // and 10 name the same type, which makes the last two RESOURCE lines duplicates.
    struct Case {
        std::string source;
        std::string message;  // part of the first error, after "app.rcs:<line>: "
        int line;
    } cases[] = {
        {"LANGUAGE 0x409\nFORMAT 1 \"%s\" \"%d items\"", "format takes (int) but (wide string) was declared", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"%s %d\" \"%s\"", "format takes (wide string) but (wide string, int)", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"%d %s\" \"%s %d\"", "but (int, wide string) was declared", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"%d\" \"%*d\"", "format takes (int, int) but (int)", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"%s\" \"%S\"", "format takes (narrow string) but (wide string)", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"%d\" \"%d%n\"", "writes through an argument", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"\" \"50%\"", "ends inside a conversion", 2},
        {"LANGUAGE 0x409\nFORMAT 1 \"\" \"%y\"", "is not a conversion", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"50% done\"", "plain text contains the conversion '% d'", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"file %s\"", "plain text contains the conversion '%s'", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"a\"\nSTRING 1 \"b\"", "string 1 defined twice", 3},
        {"LANGUAGE 0x409\nSTRING 0 \"a\"", "string id must be 1..65535", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"a", "text not closed", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"\\q\"", "unknown escape", 2},
        {"LANGUAGE 0x409\nSTRING 1 \"\xC3\"", "not valid UTF-8", 2},
        {"LANGUAGE 0x409\nSTRING 1", "expected: STRING", 2},
        {"STRING 1 \"a\"", "LANGUAGE missing", 1},
        {"LANGUAGE 0x409\nDIALOG 5 0 0 10 10\nCONTROL 1 BUTTON \"OK\" 0 0 0 1 1", "block not closed", 2},
        {"LANGUAGE 0x409\nDIALOG 5 0 0 10 10\nCONTROL 1 WIDGET \"OK\" 0 0 0 1 1\nEND", "control class", 3},
        {"LANGUAGE 0x409\nMENUBAR 9\nBUTTON 401 77\nEND", "button text string 77 is not defined", 3},
        {"LANGUAGE 0x409\nSTRING 7 \"x\"\nMENUBAR 9\nBUTTON 401 7 COLOUR 3\nEND", "unknown button field", 4},
        {"LANGUAGE 0x409\nRESOURCE RCDATA 1 \"missing.bin\"", "cannot read", 2},
        {"LANGUAGE 0x409\nRESOURCE RCDATA 1 \"blob.bin\"\nRESOURCE 10 1 \"blob.bin\"", "resource defined twice", 3},
        {"LANGUAGE 0x409\nEND", "END without", 2},
        {"LANGUAGE 0x409\nBANANA 3", "unknown statement 'BANANA'", 2},
        {"LANGUAGE 0x409\nSTRING 0x1g \"a\"", "bad number", 2},
    };
    for (const Case& c : cases) {
        rc::CompileResult result = Compile(c.source);
        ASSERT_FALSE(result.errors.empty()) << c.source;
        EXPECT_TRUE(result.module.empty());
        std::string prefix = (dir / "app.rcs").string() + ":" + std::to_string(c.line) + ": ";
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the file and line.
        EXPECT_EQ(result.errors[0].rfind(prefix, 0), 0u) << result.errors[0];
        EXPECT_NE(result.errors[0].find(c.message), std::string::npos) << result.errors[0];
    }
}

// The program writes the module; the loader reads it back from the device.
TEST_F(RcCompiler, ProgramOutputLoadsOnTheDevice)
{
    test_support::DeviceRoot device;
    std::string module = device.DeviceFile("\\Program Files\\Moltra\\Moltra_AMS.exe.0412.mui");
    std::filesystem::create_directories(std::filesystem::path(module).parent_path());
    // The single quotes keep each path one shell argument even when it contains spaces.
    std::string command = std::string(MOLTRA_RC_PROGRAM) + " '" + (dir / "app.rcs").string() + "' -o '" + module +
                          "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    // The path set here and the langid below correspond to the module's file name, which is the
    // program path followed by .0412.mui.
    setenv("MOLTRA_MODULE_PATH", "\\Program Files\\Moltra\\Moltra_AMS.exe", 1);
    platform::device::ProfileSet("langid", "0x0412");
    HMODULE program = GetModuleHandleW(nullptr);
    const char16_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and
    // returns its length, 27 units with "%%" still counted as two.
    EXPECT_EQ(LoadStringW(program, 1002, reinterpret_cast<LPWSTR>(&text), 0), 27);
    char16_t out[64];
    swprintf(out, text, 5LL, "disk", 0);
    EXPECT_EQ(std::u16string(out), u"5 bytes of disk      , 100%");
    HRSRC dialog = FindResourceW(program, MAKEINTRESOURCE(2501), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(program, dialog)));
    EXPECT_EQ(At<WORD>(bytes, 8), 2);  // the template's item count
    unsetenv("MOLTRA_MODULE_PATH");

    // A source with errors leaves no module behind.
    Write("bad.rcs", "LANGUAGE 0x409\nSTRING 1 \"50% off\"\n");
    std::string bad = (dir / "bad.mui").string();
    command = std::string(MOLTRA_RC_PROGRAM) + " '" + (dir / "bad.rcs").string() + "' -o '" + bad + "' 2>/dev/null";
    // Here "% o" reads as a conversion, so the plain text is refused and the program must report
    // failure through its exit code.
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(bad));
}

}  // namespace
