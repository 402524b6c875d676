// System properties and options for MIDlets, the VM's extension library and
// the console line buffers.

#include "zv_environment.h"

#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Both string lookups work alike: each clears a result buffer of its own, fills it from a fixed
// table, the registry or the system, and lets Answer turn the buffer into the returned pointer and
// length. An empty result comes back as null, so a caller can't tell an unknown name from one
// whose value is empty. The extension-library functions only hand out constants. The console
// functions gather characters until a newline sends the whole line to the debug output. Result and
// line buffers are file-wide and taken without a lock, so calls on the same buffer must not
// overlap.
struct NamedText {
    std::u16string_view name;
    std::u16string_view value;
};

// The platform row is a fallback, used when the registry gives no text. Rows with an empty value
// are answered with null, just as if they were not listed.
constexpr NamedText kSystemProperties[] = {
    {u"microedition.platform", u"Ornix Moltra"},
    {u"microedition.media.version", u"1.1"},
    {u"supports.mixing", u"true"},
    {u"supports.audio.capture", u"true"},
    {u"audio.encodings", u"encoding=audio/amr, audio/x-wav"},
    {u"supports.recording", u"true"},
    {u"supports.video.capture", u"false"},
    {u"video.encodings", u""},
    {u"video.snapshot.encodings", u""},
    {u"streamable.contents", u""},
    {u"wireless.messaging.sms.smsc", u"1.1"},
    {u"microedition.m2g.version", u"1.1"},
    {u"microedition.m2g.svg.baseProfile", u"tiny"},
    {u"microedition.m2g.svg.version", u"1.1+"},
    {u"bluetooth.l2cap.receiveMTU.max", u"672"},
    {u"obex.api.version", u"1.1"},
    {u"bluetooth.connected.devices.max", u"7"},
    {u"bluetooth.connected.inquiry", u"TRUE"},
    {u"bluetooth.connected.page", u"TRUE"},
    {u"bluetooth.connected.inquiry.scan", u"TRUE"},
    {u"bluetooth.connected.page.scan", u"TRUE"},
    {u"bluetooth.master.switch", u"TRUE"},
    {u"bluetooth.sd.trans.max", u"10"},
    {u"bluetooth.sd.attr.retrievable.max", u"12"},
};

struct LocaleRow {
    LANGID language;
    std::u16string_view locale;
};

// The whole language identifier must match, sublanguage included: 0x0407 gives de-DE, but Austrian
// German, 0x0C07, has no row and ends up as en-US.
constexpr LocaleRow kLocales[] = {
    {0x0401, u"ar-SA"}, {0x0404, u"zh-TW"}, {0x0405, u"cs-CZ"}, {0x0406, u"da-DK"}, {0x0407, u"de-DE"},
    {0x0408, u"el-GR"}, {0x0409, u"en-US"}, {0x040B, u"fi-FI"}, {0x040C, u"fr-FR"}, {0x040E, u"hu-HU"},
    {0x0410, u"it-IT"}, {0x0411, u"ja-JP"}, {0x0412, u"ko-KR"}, {0x0413, u"nl-NL"}, {0x0414, u"no-NO"},
    {0x0415, u"pl-PL"}, {0x0416, u"pt-BR"}, {0x0419, u"ru-RU"}, {0x041D, u"sv-SE"}, {0x0804, u"zh-CN"},
    {0x0809, u"en-GB"}, {0x0816, u"pt-PT"}, {0x0C0A, u"es-ES"},
};

struct OptionText {
    std::u16string_view name;  // matched exactly, trailing blanks included
    UINT stringId;
};

// Two names end in a blank, and a request without it does not reach these rows. The scrollbar name
// without the blank is answered earlier, by a branch of ZvOptionGetString.
constexpr OptionText kPermissionTexts[] = {
    {u"midp20_permissionBlanket", 2560}, {u"midp20_permissionSession", 2561},
    {u"midp20_permissionOneshot", 2562}, {u"midp20_permissionNotNow", 2564},
    {u"midp20_permissionNever", 2563},   {u"midp20_permissionSessionNo ", 2565},
    {u"midp_form_scrollbar_vpos ", 0},
};

// Each answer points into its buffer until the next call of the same lookup.
std::u16string g_propertyResult;
// Being separate from the property buffer, it lets a caller keep a property answer across an
// option lookup.
std::u16string g_optionResult;

// Expects a valueLength already checked by the caller. The length leaves out the terminator that
// c_str() supplies.
const WCHAR* Answer(std::u16string& buffer, int* valueLength)
{
    if (buffer.empty()) {
        *valueLength = 0;
        return nullptr;
    }
    *valueLength = static_cast<int>(buffer.size());
    return buffer.c_str();
}

std::u16string_view LocaleText()
{
    LANGID language = GetUserDefaultUILanguage();
    for (const LocaleRow& row : kLocales)
        if (row.language == language)
            return row.locale;
    return u"en-US";
}

// Has three outcomes: no setting gives an empty text and so a null answer, the value 1 gives "1",
// and every other value gives "0".
std::u16string JtwiSecurityRequired()
{
    if (!RegUtil::SettingExists(SettingName::kJtwiSecurity))
        return u"";
    return RegUtil::GetSettingDword(SettingName::kJtwiSecurity) == 1 ? u"1" : u"0";
}

std::u16string TimeZoneText()
{
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
        TraceLog_PrintfA(TRACE_ERROR, "ZvOptionGetString", __LINE__, false, false,
                         "GetTimeZoneInformation() failed, err=%u\n", static_cast<unsigned>(GetLastError()));
        return u"";
    }
    // Bias is UTC minus local time in minutes, so the sign is turned: a Bias of -330 becomes +330
    // and prints as GMT+05:30. Only Bias is used, so daylight saving does not change the text.
    int offset = -static_cast<int>(zone.Bias);
    int hours = offset / 60;
    int minutes = offset % 60;
    char text[16];
    // The sign comes from the whole offset, not from the hours: for -30 the hours are 0 and would
    // lose it. Division and remainder both carry the sign, hence the two abs calls: -210 gives -3
    // and -30, printed as GMT-03:30.
    std::snprintf(text, sizeof(text), "GMT%c%02d:%02d", offset >= 0 ? '+' : '-', std::abs(hours),
                  std::abs(minutes));
    // Widening character by character is enough, as the text is pure ASCII.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

const WCHAR* ZvPropertyGetString(const WCHAR* name, int nameLength, int* valueLength)
{
    // On these bad arguments *valueLength stays untouched; an unknown name sets it to 0.
    if (!name || !valueLength || nameLength < 0)
        return nullptr;
    std::u16string_view key(name, static_cast<size_t>(nameLength));
    // From here on the pointer returned by the previous call is no longer valid.
    g_propertyResult.clear();
    if (key == u"microedition.locale") {
        g_propertyResult = LocaleText();
    } else if (key == u"jtwi.gsm.security.required") {
        g_propertyResult = JtwiSecurityRequired();
    } else {
        bool found = false;
        if (key == u"microedition.platform") {
            found = RegUtil::GetString(HKEY_LOCAL_MACHINE, ForeignSetting::kBrowserAgentKey,
                                       ForeignSetting::kBrowserAgent, g_propertyResult);
            if (!found)
                g_propertyResult.clear();
        }
        // found does two jobs: it skips the table after a registry hit and ends the loop at the
        // first match.
        for (size_t i = 0; !found && i < std::size(kSystemProperties); ++i) {
            if (kSystemProperties[i].name == key) {
                g_propertyResult = kSystemProperties[i].value;
                found = true;
            }
        }
    }
    return Answer(g_propertyResult, valueLength);
}

const WCHAR* ZvOptionGetString(const WCHAR* name, int nameLength, int* valueLength)
{
    if (!name || !valueLength || nameLength < 0)
        return nullptr;
    std::u16string_view key(name, static_cast<size_t>(nameLength));
    g_optionResult.clear();
    if (key == u"midp_form_scrollbar_vpos") {
        g_optionResult = u"0";
    } else if (key == u"default.timezone") {
        g_optionResult = TimeZoneText();
    } else if (key == u"midp_use_scrollbar") {
        g_optionResult = u"1";
    } else if (key == u"language.direction") {
        g_optionResult = TextUtil_IsRtlLanguage(GetUserDefaultUILanguage()) ? u"1" : u"0";
    } else {
        for (const OptionText& row : kPermissionTexts) {
            if (row.name == key) {
                // A string that loads as empty makes the answer null.
                g_optionResult = LocaleMgr_LoadStr(row.stringId);
                break;
            }
        }
    }
    return Answer(g_optionResult, valueLength);
}

// ---- Extension library ---------------------------------------------------------------

namespace {

// The vector-graphics classes belong to the graphics engine's own Java
// library, which is not part of this build; the VM still mounts one
// extension archive, here one without entries (its end record alone). Their
// natives are in zv_extlib_natives.cpp.
constexpr unsigned char kExtensionJar[22] = {'P', 'K', 5, 6};

const ZVT_ExtLib_JarEntry kExtensionJars[ZV_EXTLIB_JAR_COUNT] = {
    {kExtensionJar, static_cast<int>(sizeof(kExtensionJar)), nullptr},
};

}  // namespace

const ZVT_ExtLib_JarEntry* ZvExtLibGetJarTable()
{
    return kExtensionJars;
}

const char* ZvExtLibGetInitializerName()
{
    return nullptr;
}

const char* const* ZvExtLibGetProtocol()
{
    return nullptr;
}

// ---- Console line buffers ----------------------------------------------------------------

namespace {

struct LineBuffer {
    LineBuffer() { text.reserve(256); }
    void Put(WCHAR character)
    {
        // The newline is stored before the test, so it goes out with its line. Text without one
        // stays in the buffer until a later newline arrives.
        text.push_back(character);
        if (character != u'\n')
            return;
        TraceLog_OutputDebugString(text.c_str(), static_cast<int>(text.size()));
        text.clear();
    }
    std::u16string text;
};

// Two buffers keep console output and VM log from mixing within a line.
LineBuffer g_console;
LineBuffer g_vmLog;

}  // namespace

void ZvConsolePutChar(WCHAR character)
{
    g_console.Put(character);
}

int ZvVmLogPutChar(WCHAR character)
{
    g_vmLog.Put(character);
    return 0;
}
