// The registrar: registration scripts of in-process servers and type-library
// keys. The whole script is parsed before the registry is touched, so a
// script with a fault changes nothing.
#include <registrar.h>
#include <wchar16.h>
#include <winreg.h>

#include "core/trace.h"
#include "core/utf.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace platform::com {

namespace {

// The rule changes how a key is handled. ForceRemove deletes the key before creating it and again
// on unregistering, NoRemove keeps the key itself on unregistering, and Delete removes it on
// registering and does nothing on unregistering.
enum class KeyRule { Plain, ForceRemove, NoRemove, Delete };

// `present` separates a default value that was given from one that was not, since an empty string
// is a valid value. `type` decides which of `text` and `number` is written.
struct ScriptValue {
    bool present = false;
    DWORD type = REG_SZ;
    std::u16string text;
    DWORD number = 0;
};

struct ScriptKey {
    KeyRule rule = KeyRule::Plain;
    std::u16string name;
    ScriptValue defaultValue;
    // Kept in script order with duplicates, so of two values with the same name the later one is
    // written last and wins.
    std::vector<std::pair<std::u16string, ScriptValue>> values;
    std::vector<ScriptKey> keys;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> keys;
};

// Reads the script by recursive descent. A step that fails records the fault through Error and
// returns false, which its callers hand straight up. The text and the replacement array are not
// copied, so both must outlive the parser.
class Parser {
public:
    Parser(std::u16string_view text, const REGISTRAR_REPLACEMENT* replacements, UINT count)
        : text_(text), replacements_(replacements), count_(count)
    {
    }

    // Blocks parsed before a fault stay in `roots`, so the caller must not use the list after a
    // false result.
    bool Parse(std::vector<ScriptRoot>* roots)
    {
        for (;;) {
            Token token;
            if (!Next(&token))
                return false;
            if (token.kind == Token::End)
                return true;
            ScriptRoot root{};
            if (token.kind != Token::Word || !RootOf(token.text, &root.root))
                return Error("a root key (HKCR, HKCU, HKLM or HKU)");
            // The null value list makes ParseBlock refuse a `val` directly under a root.
            if (!Expect(u'{') || !ParseBlock(&root.keys, nullptr))
                return false;
            roots->push_back(std::move(root));
        }
    }

    std::string Where() const { return error_; }

private:
    struct Token {
        enum Kind { Word, Symbol, End } kind = End;
        std::u16string text;
        bool quoted = false;
    };

    // Keeps only the first fault and returns false, so that a caller can write `return
    // Error(...)`. The number is the line the reader has reached: for an unclosed quote that is
    // the script's last line, not the line of the opening quote.
    bool Error(const char* wanted)
    {
        if (error_.empty()) {
            char where[96];
            std::snprintf(where, sizeof where, "line %d: expected %s", line_, wanted);
            error_ = where;
        }
        return false;
    }

    static bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
    static bool IsSymbol(char16_t c) { return c == u'{' || c == u'}' || c == u'='; }

    // Reaching the end of the text is a success here: the token keeps its default kind End, and
    // the caller decides whether more was needed.
    bool Next(Token* token)
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            line_ += text_[pos_++] == u'\n';
        *token = Token{};
        if (pos_ == text_.size())
            return true;
        const char16_t c = text_[pos_];
        // A brace opens or closes a block only standing alone, so that a
        // class id in braces is a name.
        const bool alone = pos_ + 1 == text_.size() || IsBlank(text_[pos_ + 1]);
        // In `{ABC} {` the first brace is followed by `A` and so starts a word, which runs on
        // through its closing brace, while the last brace stands alone and opens a block. An
        // equals sign is a symbol with or without blanks around it.
        if (c == u'=' || (IsSymbol(c) && alone)) {
            token->kind = Token::Symbol;
            token->text.assign(1, c);
            ++pos_;
            return true;
        }
        std::u16string raw;
        token->kind = Token::Word;
        if (c == u'\'') {
            token->quoted = true;
            ++pos_;
            for (;;) {
                if (pos_ == text_.size())
                    return Error("the closing quote");
                const char16_t q = text_[pos_++];
                line_ += q == u'\n';
                if (q == u'\'') {
                    // A doubled quote stands for one quote inside the text: `'it''s'` gives
                    // `it's`. A single one ends the token.
                    if (pos_ < text_.size() && text_[pos_] == u'\'') {
                        raw += u'\'';
                        ++pos_;
                        continue;
                    }
                    break;
                }
                raw += q;
            }
        } else {
            // The first character is neither blank, '=' nor a quote at this point, so the loop
            // takes at least one character and the reader always moves on.
            while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != u'=' && text_[pos_] != u'\'')
                raw += text_[pos_++];
        }
        // Replacement happens inside a token, after its quotes are taken
        // off, so a replaced text can never change the script's structure.
        return Replace(raw, &token->text);
    }

    // Copies `raw` with each `%name%` exchanged for its data; `%%` gives a single percent sign.
    // Inserted data is not scanned again, so percent signs in it stay as they are. With NAME set
    // to `a.dll`, `%NAME%,1` becomes `a.dll,1`.
    bool Replace(const std::u16string& raw, std::u16string* out)
    {
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != u'%') {
                *out += raw[i];
                continue;
            }
            const size_t close = raw.find(u'%', i + 1);
            if (close == std::u16string::npos)
                return Error("a closing '%' of a replacement");
            const std::u16string name = raw.substr(i + 1, close - i - 1);
            i = close;
            if (name.empty()) {
                *out += u'%';
                continue;
            }
            const REGISTRAR_REPLACEMENT* found = nullptr;
            // The search runs to the end on purpose of order: when two entries share a name,
            // ignoring case, the last one is used.
            for (UINT r = 0; r < count_; ++r)
                if (replacements_[r].szKey && _wcsicmp(replacements_[r].szKey, name.c_str()) == 0)
                    found = &replacements_[r];
            if (!found || !found->szData)
                return Error(("a known replacement, not %" + core::ToUtf8(name) + "%").c_str());
            *out += found->szData;
        }
        return true;
    }

    bool Expect(char16_t symbol)
    {
        Token token;
        if (!Next(&token))
            return false;
        // A Symbol token holds exactly one character, so index 0 is valid once the kind has been
        // checked. A quoted '{' is a Word and does not match.
        if (token.kind != Token::Symbol || token.text[0] != symbol) {
            const char wanted[] = {'\'', static_cast<char>(symbol), '\'', 0};
            return Error(wanted);
        }
        return true;
    }

    // Quotes take away a word's special meaning, so a key that is really called Delete or val can
    // be written as `'Delete'` or `'val'`.
    static bool Is(const Token& token, const char16_t* word)
    {
        return token.kind == Token::Word && !token.quoted && _wcsicmp(token.text.c_str(), word) == 0;
    }

    static bool RootOf(const std::u16string& name, HKEY* root)
    {
        struct Name {
            const char16_t* shortName;
            const char16_t* longName;
            HKEY key;
        };
        static const Name kRoots[] = {
            {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {u"HKU", u"HKEY_USERS", HKEY_USERS},
        };
        for (const Name& n : kRoots)
            if (_wcsicmp(name.c_str(), n.shortName) == 0 || _wcsicmp(name.c_str(), n.longName) == 0) {
                *root = n.key;
                return true;
            }
        return false;
    }

    // Reads the type and the data; the caller has already consumed the '='.
    bool ParseValue(ScriptValue* value)
    {
        Token type, data;
        if (!Next(&type) || !Next(&data))
            return false;
        if (data.kind != Token::Word)
            return Error("a value's text");
        if (Is(type, u"s")) {
            value->type = REG_SZ;
            value->text = data.text;
        } else if (Is(type, u"d")) {
            const std::string digits = core::ToUtf8(data.text);
            char* end = nullptr;
            // Base 0 takes the notation from the prefix: `0x10` is 16, `010` is 8 and `10` is 10.
            const unsigned long long number = std::strtoull(digits.c_str(), &end, 0);
            // strtoull accepts a minus sign and wraps the result, and gives 0 for an empty string,
            // so both are refused explicitly. The test of `end` refuses text left over after the
            // digits.
            if (digits.empty() || *end != 0 || digits[0] == '-' || number > 0xFFFFFFFFull)
                return Error("a number of 32 bits");
            value->type = REG_DWORD;
            value->number = static_cast<DWORD>(number);
        } else {
            return Error("a value type ('s' or 'd')");
        }
        value->present = true;
        return true;
    }

    // A backslash would make the registry calls take the name as a path of several keys. In a
    // script, levels are written as nested blocks instead.
    static bool ValidName(const std::u16string& name)
    {
        return !name.empty() && name.find(u'\\') == std::u16string::npos;
    }

    // Reads keys and values up to the block's '}'. `first` is a token already
    // read, or nullptr.
    bool ParseBlock(std::vector<ScriptKey>* keys, std::vector<std::pair<std::u16string, ScriptValue>>* values)
    {
        Token token;
        if (!Next(&token))
            return false;
        // At the top of each pass `token` holds the next item, already read. Both branches must
        // therefore read one token ahead before they loop: only the token after a key's name shows
        // whether a default value, a block or the next item follows.
        for (;;) {
            if (token.kind == Token::End)
                return Error("'}'");
            if (token.kind == Token::Symbol) {
                if (token.text[0] == u'}')
                    return true;
                return Error("a key name");
            }
            if (Is(token, u"val")) {
                if (!values)
                    return Error("a key (a root holds no values)");
                Token name;
                if (!Next(&name))
                    return false;
                if (name.kind != Token::Word)
                    return Error("a value name");
                ScriptValue value;
                if (!Expect(u'=') || !ParseValue(&value))
                    return false;
                values->emplace_back(name.text, std::move(value));
                if (!Next(&token))
                    return false;
                continue;
            }
            ScriptKey key;
            if (Is(token, u"ForceRemove"))
                key.rule = KeyRule::ForceRemove;
            else if (Is(token, u"NoRemove"))
                key.rule = KeyRule::NoRemove;
            else if (Is(token, u"Delete"))
                key.rule = KeyRule::Delete;
            // Steps from the rule word to the key's name. Only one rule word is taken, so in
            // `ForceRemove NoRemove` the second word is the name of the key.
            if (key.rule != KeyRule::Plain && !Next(&token))
                return false;
            if (token.kind != Token::Word || !ValidName(token.text))
                return Error("a key name without '\\'");
            key.name = token.text;
            if (!Next(&token))
                return false;
            if (token.kind == Token::Symbol && token.text[0] == u'=') {
                if (!ParseValue(&key.defaultValue) || !Next(&token))
                    return false;
            }
            if (token.kind == Token::Symbol && token.text[0] == u'{') {
                // The nested call stops with '}' as the last token read, so one more read is
                // needed to reach the item after this key.
                if (!ParseBlock(&key.keys, &key.values) || !Next(&token))
                    return false;
            }
            keys->push_back(std::move(key));
        }
    }

    std::u16string_view text_;
    const REGISTRAR_REPLACEMENT* replacements_;
    UINT count_;
    size_t pos_ = 0;
    int line_ = 1;
    std::string error_;
};

HRESULT FromRegistry(LONG error)
{
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// A string's byte count includes its terminator: `abc` is stored as (3 + 1) * 2 = 8 bytes. A null
// name writes the key's default value.
LONG SetValue(HKEY key, const char16_t* name, const ScriptValue& value)
{
    if (value.type == REG_DWORD)
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                              sizeof value.number);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>((value.text.size() + 1) * sizeof(char16_t)));
}

// Creates or opens the key, then writes its default value, its named values and its subkeys in
// that order. The first failure ends the work, and what was written before it stays in the
// registry.
LONG Register(HKEY parent, const ScriptKey& key)
{
    if (key.rule == KeyRule::ForceRemove || key.rule == KeyRule::Delete) {
        LONG e = RegDeleteKeyW(parent, key.name.c_str());
        // A key that does not exist yet is the normal case on a first registration, not a failure.
        if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND)
            return e;
        if (key.rule == KeyRule::Delete)
            return ERROR_SUCCESS;
    }
    HKEY handle = nullptr;
    LONG e = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (e != ERROR_SUCCESS)
        return e;
    if (key.defaultValue.present)
        e = SetValue(handle, nullptr, key.defaultValue);
    // Both loops test `e` first, so after a failure they are passed over and control still reaches
    // the RegCloseKey below.
    for (size_t i = 0; e == ERROR_SUCCESS && i < key.values.size(); ++i)
        e = SetValue(handle, key.values[i].first.c_str(), key.values[i].second);
    for (size_t i = 0; e == ERROR_SUCCESS && i < key.keys.size(); ++i)
        e = Register(handle, key.keys[i]);
    RegCloseKey(handle);
    return e;
}

bool HasSubkeys(HKEY key)
{
    DWORD subkeys = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys > 0;
}

// Undoes Register for one key. A Delete key has nothing to undo, and a ForceRemove key is deleted
// by name without visiting the keys the script lists below it. Other keys are emptied from the
// inside out and then deleted unless something keeps them.
LONG Unregister(HKEY parent, const ScriptKey& key)
{
    if (key.rule == KeyRule::Delete)
        return ERROR_SUCCESS;
    if (key.rule == KeyRule::ForceRemove) {
        LONG e = RegDeleteKeyW(parent, key.name.c_str());
        return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
    }
    HKEY handle = nullptr;
    LONG e = RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &handle);
    if (e == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;  // removed already: nothing to do
    if (e != ERROR_SUCCESS)
        return e;
    // Subkeys go first, so that the HasSubkeys test below sees only those that a rule kept or that
    // the script does not name.
    for (size_t i = 0; e == ERROR_SUCCESS && i < key.keys.size(); ++i)
        e = Unregister(handle, key.keys[i]);
    for (size_t i = 0; e == ERROR_SUCCESS && i < key.values.size(); ++i) {
        LONG v = RegDeleteValueW(handle, key.values[i].first.c_str());
        if (v != ERROR_SUCCESS && v != ERROR_FILE_NOT_FOUND)
            e = v;
    }
    // A subkey still present, such as one added by another component, keeps this key alive too.
    // The question must be asked while the handle is open, and the handle is closed before the key
    // is deleted.
    const bool keep = key.rule == KeyRule::NoRemove || HasSubkeys(handle);
    RegCloseKey(handle);
    if (e != ERROR_SUCCESS || keep)
        return e;
    e = RegDeleteKeyW(parent, key.name.c_str());
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}

// The text form with braces has 38 characters, which with the terminator fits the buffer of 40.
std::u16string GuidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return core::FromUtf8(text);
}

// Lower-case hexadecimal without prefix or padding: 10 becomes `a`, and the locale 1033 becomes
// `409`.
std::u16string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return core::FromUtf8(text);
}

// Writes `text` as the default value of the key at `path`, creating the keys on the way. For
// `TypeLib\X\1.0` the loop opens or creates `TypeLib`, then `X` in it, then `1.0` in that.
LONG SetText(HKEY root, const std::u16string& path, const std::u16string& text)
{
    HKEY key = nullptr;
    // Parents first: a create makes only the last key of its path.
    size_t from = 0;
    HKEY parent = root;
    LONG e = ERROR_SUCCESS;
    while (e == ERROR_SUCCESS) {
        const size_t slash = path.find(u'\\', from);
        const std::u16string part = path.substr(from, slash == std::u16string::npos ? slash : slash - from);
        e = RegCreateKeyExW(parent, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        // Each parent is closed once its child has been opened, but `root` belongs to the caller
        // and is never closed here. After a full walk only the last key is still open.
        if (parent != root)
            RegCloseKey(parent);
        parent = key;
        if (e != ERROR_SUCCESS || slash == std::u16string::npos)
            break;
        from = slash + 1;
    }
    if (e != ERROR_SUCCESS)
        return e;
    // A fresh ScriptValue has the type REG_SZ, so only the text needs filling in.
    ScriptValue value;
    value.text = text;
    e = SetValue(key, nullptr, value);
    RegCloseKey(key);
    return e;
}

}  // namespace

}  // namespace platform::com

using namespace platform::com;

// Parses the script, then registers or unregisters its keys in script order. A parse fault is
// traced with its line and returned as DISP_E_EXCEPTION.
HRESULT WINAPI RegistrarRunScript(LPCWSTR szScript, const REGISTRAR_REPLACEMENT* pReplacements, UINT cReplacements,
                                  BOOL fRegister)
{
    if (!szScript || (cReplacements > 0 && !pReplacements))
        return E_INVALIDARG;
    std::vector<ScriptRoot> roots;
    Parser parser(szScript, pReplacements, cReplacements);
    if (!parser.Parse(&roots)) {
        platform::core::TraceLine("RegistrarRunScript: the script does not parse: %s", parser.Where().c_str());
        return DISP_E_EXCEPTION;
    }
    // The first registry error ends the run and is returned; keys handled before it are not rolled
    // back.
    for (const ScriptRoot& root : roots)
        for (const ScriptKey& key : root.keys)
            if (LONG e = fRegister ? Register(root.root, key) : Unregister(root.root, key))
                return FromRegistry(e);
    return S_OK;
}

// Writes the version key with the library's name, and below it the file path by locale, the flags
// and the help directory. Existing keys are reused, so registering again overwrites the values.
HRESULT WINAPI RegisterTypeLibrary(const TYPELIB_REGISTRATION* r)
{
    if (!r || !r->szFullPath || !r->szFullPath[0])
        return E_INVALIDARG;
    // The version is in hexadecimal, so 10.0 is stored under `a.0`. UnRegisterTypeLib must build
    // the same path to find the key.
    const std::u16string version = u"TypeLib\\" + GuidText(r->guid) + u"\\" + Hex(r->wMajorVerNum) + u"." +
                                   Hex(r->wMinorVerNum);
    const std::u16string path = r->szFullPath;
    std::u16string helpDir;
    if (r->szHelpDir) {
        helpDir = r->szHelpDir;
    } else {
        // Without a given help directory the library's own folder is used: `\Windows\a.dll` gives
        // `\Windows`. A path without a separator gives an empty string.
        const size_t slash = path.find_last_of(u"\\/");
        helpDir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    }
    LONG e = SetText(HKEY_CLASSES_ROOT, version, r->szName ? r->szName : u"");
    if (e == ERROR_SUCCESS)
        e = SetText(HKEY_CLASSES_ROOT, version + u"\\" + Hex(r->lcid) + u"\\win32", path);
    if (e == ERROR_SUCCESS)
        e = SetText(HKEY_CLASSES_ROOT, version + u"\\FLAGS", u"0");
    if (e == ERROR_SUCCESS)
        e = SetText(HKEY_CLASSES_ROOT, version + u"\\HELPDIR", helpDir);
    return FromRegistry(e);
}

// Removes one version of the library, whatever locale is passed, since that argument is not used.
HRESULT WINAPI UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND syskind)
{
    if (syskind != SYS_WIN32) {
        platform::core::TraceUnsupported("UnRegisterTypeLib", "a system kind other than SYS_WIN32");
        return E_INVALIDARG;
    }
    const std::u16string library = u"TypeLib\\" + GuidText(libID);
    const std::u16string version = library + u"\\" + Hex(wVerMajor) + u"." + Hex(wVerMinor);
    // A version that was never registered is reported as TYPE_E_REGISTRYACCESS, unlike in
    // Unregister, where a missing key counts as success.
    LONG e = RegDeleteKeyW(HKEY_CLASSES_ROOT, version.c_str());
    if (e == ERROR_FILE_NOT_FOUND)
        return TYPE_E_REGISTRYACCESS;
    if (e != ERROR_SUCCESS)
        return FromRegistry(e);
    HKEY key = nullptr;
    // The library's key is shared by its versions, so it is deleted only when none is left. If it
    // cannot be opened, the call still succeeds, because the version itself is gone.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, library.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        const bool more = HasSubkeys(key);
        RegCloseKey(key);
        if (!more)
            e = RegDeleteKeyW(HKEY_CLASSES_ROOT, library.c_str());
    }
    return FromRegistry(e);
}
