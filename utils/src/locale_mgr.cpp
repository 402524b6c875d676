/*
 * Picks a language, loads the matching resource module and looks up strings by id, falling back on
 * the program's own resources. LocaleMgr_Init fills g_locale, which the other functions read
 * without a lock, so it has to run before them. Strings are returned as pointers into the loaded
 * module, not as copies, and those from the language module are dead after LocaleMgr_Fini.
 */
#include "utils/locale_mgr.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstdarg>

namespace {

struct LocaleState {
    LANGID langId = 0;
    HINSTANCE programModule = nullptr;
    HMODULE languageModule = nullptr;
};

LocaleState g_locale;

// The language is appended to the full program name: app.exe with 0x0409 gives app.exe.0409.mui.
std::u16string ModuleName(const std::u16string& programPath, LANGID langId)
{
    std::u16string suffix;
    StringUtil::FormatW(&suffix, u".%04X.mui", static_cast<unsigned>(langId));
    return programPath + suffix;
}

// Leading hexadecimal digits of the setting; 0 when there are none.
unsigned ParseHex(const std::u16string& text)
{
    unsigned value = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        // "0411" builds up as 0, 4, 0x41, 0x411.
        value = value * 16 + digit;
    }
    return value;
}

const WCHAR* FindString(HINSTANCE module, UINT id)
{
    const WCHAR* text = nullptr;
    if (!module)
        return nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in the
    // variable and returns its length. An empty string has length 0 and so counts as missing.
    int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 ? text : nullptr;
}

}  // namespace

bool LocaleMgr_Init(HINSTANCE program)
{
    g_locale = LocaleState();
    g_locale.programModule = program;
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(program, path, MAX_PATH);
    std::u16string programPath(path, length < MAX_PATH ? length : MAX_PATH);

    std::u16string setting;
    GetMoltraRegString(setting, SettingName::kLangId);
    unsigned chosen = !setting.empty() ? ParseHex(setting) : GetUserDefaultUILanguage();
    LANGID langId = static_cast<LANGID>(chosen & 0xFFFF);
    // Also reached when the setting holds no leading hexadecimal digits; US English is then used.
    if (langId == 0)
        langId = 0x0409;
    g_locale.langId = langId;

    std::u16string name = ModuleName(programPath, langId);
    g_locale.languageModule = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!g_locale.languageModule) {
        // Recorded before the second try, so that LocaleMgr_GetLangId names the fallback and not
        // the language whose module was not loaded.
        g_locale.langId = 0x0409;
        name = ModuleName(programPath, 0x0409);
        g_locale.languageModule = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!g_locale.languageModule) {
            TraceLog_PrintfW(TRACE_ERROR, "LocaleMgr_Init", __LINE__, false, true, u"%s load FAILED, err=%d",
                             name.c_str(), static_cast<int>(GetLastError()));
            // Lookups still work after this failure, as programModule is already set.
            return false;
        }
    }
    return true;
}

int LocaleMgr_Fini()
{
    if (g_locale.languageModule)
        FreeLibrary(g_locale.languageModule);
    // Cleared so that later lookups go to the program module and a second call frees nothing.
    g_locale.languageModule = nullptr;
    return 1;
}

const WCHAR* LocaleMgr_LoadStr(UINT id)
{
    HINSTANCE first = g_locale.languageModule ? g_locale.languageModule : g_locale.programModule;
    const WCHAR* text = FindString(first, id);
    if (!text)
        text = FindString(g_locale.programModule, id);
    if (!text) {
        TraceLog_PrintfA(TRACE_ERROR, "LocaleMgr_LoadStr", __LINE__, false, true, "LocaleMgr_LoadStr(%d) failed \n",
                         static_cast<int>(id));
        return u"(No such StrID)";
    }
    return text;
}

// The program module is asked only when no language module is loaded, so LocaleMgr_LoadStr may
// still find an id for which this returns false.
bool LocaleMgr_HasStr(UINT id)
{
    HINSTANCE first = g_locale.languageModule ? g_locale.languageModule : g_locale.programModule;
    return FindString(first, id) != nullptr;
}

LANGID LocaleMgr_GetLangId()
{
    return g_locale.langId;
}

HMODULE LocaleMgr_GetModule()
{
    return g_locale.languageModule;
}

std::u16string* LocaleMgr_FormatStr(std::u16string* out, UINT id, ...)
{
    out->clear();
    va_list args;
    va_start(args, id);
    // The arguments have to match the conversions in the resource text. For a missing id the
    // substitute text has no conversions, so they go unused.
    StringUtil::VFormatW(*out, LocaleMgr_LoadStr(id), args);
    va_end(args);
    return out;
}
