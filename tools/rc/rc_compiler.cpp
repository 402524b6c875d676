/*
 * Compiles a text resource source into a language module. Run reads it line by line, Tokenize
 * splits each line, and block_ decides whether the tokens go to Statement, DialogLine or
 * MenuBarLine. Strings collect in strings_, files and finished dialogs in resources_, and menu
 * bars wait in menuBars_ until the whole source has been read, since they refer to strings that
 * may come later. Errors are gathered with their line and reading goes on, so one run can report
 * several. The module is built when that list is still empty at the end.
 */
#include "rc_compiler.h"

#include "core/utf.h"
#include "module/mui_format.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace rc {

namespace {

using platform::module::MenuBarButton;
using platform::module::MuiWriter;

// kind tells which fields count. A number keeps its spelling in word, while quoted text leaves
// word empty, so word must not be taken for a keyword before kind is checked.
struct Token {
    enum Kind { Word, Number, Text } kind;
    std::string word;     // Word (upper-cased for keywords), or the number's spelling
    uint32_t number = 0;  // Number
    std::u16string text;  // Text
};

// Made for a single source: strings, resources, the line count and the errors pile up in the
// members, and Run moves the result out at its end.
class Compiler {
public:
    explicit Compiler(const std::string& sourceName) : sourceName_(sourceName) {}
    CompileResult Run(const std::string& sourceText);

private:
    // Records the message but doesn't stop anything, so callers return by themselves. The position
    // comes from line_, which late checks set back to the line they complain about.
    void Error(const std::string& message)
    {
        result_.errors.push_back(sourceName_ + ":" + std::to_string(line_) + ": " + message);
    }
    bool Tokenize(const std::string& line, std::vector<Token>* tokens);
    void Statement(std::vector<Token>& tokens);
    void DialogLine(std::vector<Token>& tokens);
    void MenuBarLine(std::vector<Token>& tokens);
    void FinishBlock();
    bool NeedTokens(const std::vector<Token>& tokens, size_t count, const char* usage);
    bool NumberAt(const std::vector<Token>& tokens, size_t i, uint32_t* value, const char* what);
    bool TextAt(const std::vector<Token>& tokens, size_t i, std::u16string* value, const char* what);
    bool CheckId(uint32_t id, const char* what);

    std::string sourceName_;
    // Counted from 1 once Run has read the first line.
    int line_ = 0;
    CompileResult result_;
    // Kept apart from language_ so that a missing statement and a repeated one can both be
    // noticed.
    bool haveLanguage_ = false;
    uint16_t language_ = 0;
    // A map, so strings reach the writer in ascending id order whatever their order in the source.
    std::map<uint32_t, std::u16string> strings_;

    // type and name each hold either an id or a name. line is where the resource was declared,
    // needed when a clash shows up after the whole source has been read.
    struct RawResource {
        MuiWriter::Key type;
        MuiWriter::Key name;
        std::vector<unsigned char> data;
        int line;
    };
    std::vector<RawResource> resources_;

    // The block being read. It is set by the DIALOG or MENUBAR line and cleared by FinishBlock;
    // dialog_ and menuBar_ belong to the current block and are reset when the next one opens.
    enum class Block { None, Dialog, MenuBar } block_ = Block::None;
    int blockLine_ = 0;
    // className decides the form: when it is empty the control uses the predefined class in atom,
    // otherwise atom is ignored.
    struct Control {
        uint16_t id;
        std::u16string className;  // empty: predefined atom
        uint16_t atom = 0;
        std::u16string text;
        uint32_t style;
        int16_t rect[4];
    };
    struct Dialog {
        uint32_t id = 0;
        int16_t rect[4] = {};
        uint32_t style = 0x80C80000;  // popup, caption, system menu
        uint32_t exStyle = 0;
        std::u16string caption;
        bool hasFont = false;
        uint16_t pointSize = 0;
        std::u16string face;
        std::vector<Control> controls;
    } dialog_;
    struct MenuBar {
        uint32_t id = 0;
        uint16_t menu = 0;
        std::vector<MenuBarButton> buttons;
        // Runs parallel to buttons, one source line for each, so that an undefined text can be
        // reported at its button.
        std::vector<int> buttonLines;
    } menuBar_;
    std::vector<std::pair<MenuBar, int>> menuBars_;  // checked once all strings are known
};

// The argument classes of a wide printf format, as the platform formatter
// reads them; a text describing the first problem goes to problem.
enum class Mode { Format, PlainText };

// Lists the arguments in the order the formatter would take them, so two formats accept the same
// arguments when their lists are equal: "%d of %s" gives int, wide string, and "%*d" gives int,
// int. PlainText mode reports conversions instead of expecting them.
std::vector<std::string> ArgumentClasses(const std::u16string& text, Mode mode, std::string* problem)
{
    std::vector<std::string> classes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        size_t start = i++;
        // "%%" takes no argument; the loop's own step passes the second percent sign.
        if (i < text.size() && text[i] == u'%')
            continue;
        std::vector<std::string> args;
        while (i < text.size() && std::u16string_view(u"-+ #0").find(text[i]) != std::u16string_view::npos)
            ++i;
        // A star takes its width from the argument list ahead of the value itself, so it counts as
        // an int of its own. The precision below works the same way.
        if (i < text.size() && text[i] == u'*') {
            args.push_back("int");
            ++i;
        } else {
            while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
                ++i;
        }
        if (i < text.size() && text[i] == u'.') {
            ++i;
            if (i < text.size() && text[i] == u'*') {
                args.push_back("int");
                ++i;
            } else {
                while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
                    ++i;
            }
        }
        std::string size;
        std::u16string_view rest(text.data() + i, text.size() - i);
        // Longer prefixes stand before their own beginnings. With "l" ahead of "ll", "%lld" would
        // stop after one l and take the second for the conversion.
        for (const char* prefix : {"I64", "I32", "ll", "hh", "h", "l", "L", "w", "I"}) {
            std::u16string p(prefix, prefix + std::char_traits<char>::length(prefix));
            if (rest.substr(0, p.size()) == p) {
                size = prefix;
                i += p.size();
                break;
            }
        }
        // Made before the end check below; substr cuts the length off at the end of the text, so
        // an unfinished conversion is no problem here.
        std::string spelled = platform::core::ToUtf8(text.substr(start, i + 1 - start));
        if (i >= text.size()) {
            // Plain text may end in a lone percent sign, as in "100%"; a format may not.
            if (mode == Mode::Format)
                *problem = "format ends inside a conversion";
            break;
        }
        char16_t conv = text[i];
        std::string cls;
        // In wide formats %s is wide unless h narrows it, and %S is narrow unless l or w widens
        // it.
        bool narrowSize = size == "h" || size == "hh";
        bool wideSize = size == "l" || size == "w";
        switch (conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'o':
        case u'x':
        // %d and %ld fall into the same class, so a text may use either for the other, but %lld is
        // a different argument.
        case u'X': cls = (size == "ll" || size == "I64") ? "int64" : "int"; break;
        case u'e':
        case u'E':
        case u'f':
        case u'g':
        case u'G': cls = size == "L" ? "long double" : "double"; break;
        case u's': cls = narrowSize ? "narrow string" : "wide string"; break;
        case u'S': cls = wideSize ? "wide string" : "narrow string"; break;
        case u'c': cls = narrowSize ? "narrow char" : "wide char"; break;
        case u'C': cls = wideSize ? "wide char" : "narrow char"; break;
        case u'p': cls = "pointer"; break;
        // Refused in both modes, and no class is added for it.
        case u'n':
            if (problem->empty())
                *problem = "'" + spelled + "' writes through an argument and is refused";
            continue;
        default:
            // Plain text may hold a percent sign that starts no known conversion, such as "5%)".
            // The continue moves on to the next character of the text.
            if (mode == Mode::Format && problem->empty())
                *problem = "'" + spelled + "' is not a conversion (write %% for a percent sign)";
            continue;
        }
        // A space is a flag, so "50% off" is caught here as the conversion "% o" and has to be
        // written "50%% off".
        if (mode == Mode::PlainText && problem->empty())
            *problem = "plain text contains the conversion '" + spelled +
                       "' (declare it with FORMAT, or write %% for a percent sign)";
        // Star arguments go in ahead of the value they belong to, the order in which they are
        // passed.
        for (const std::string& a : args)
            classes.push_back(a);
        classes.push_back(cls);
    }
    return classes;
}

// For the message about mismatched formats; an empty list reads "none" so the brackets there are
// not left blank.
std::string Join(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out.empty() ? "none" : out;
}

// Joins parts separated by bars with OR, as styles are written: "0x50000000|0x10000" gives
// 0x50010000. Each part is decimal, hexadecimal with 0x, or a small negative.
bool ParseNumber(const std::string& spelled, uint32_t* value)
{
    uint64_t total = 0;
    size_t start = 0;
    // start may equal the size: after "1|" the last part is then seen as empty and refused instead
    // of being overlooked.
    while (start <= spelled.size()) {
        size_t bar = spelled.find('|', start);
        std::string part = spelled.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.empty())
            return false;
        bool negative = part[0] == '-';
        if (negative)
            part.erase(0, 1);
        // Bases are chosen here and not by strtoull, so "010" is ten and not octal. A bare "0x"
        // stays decimal and fails at the x.
        int base = part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X') ? 16 : 10;
        const char* digits = part.c_str() + (base == 16 ? 2 : 0);
        if (!*digits)
            return false;
        char* end = nullptr;
        unsigned long long n = std::strtoull(digits, &end, base);
        // Leftover characters fail the first test. A number too long for strtoull comes back as
        // its largest value and fails the second.
        if (*end || n > 0xFFFFFFFFull)
            return false;
        if (negative) {
            if (n > 0x8000)
                return false;  // small negatives only: coordinates and I_IMAGENONE
            // Two's complement in 32 bits: -1 becomes 0xFFFFFFFF, which a later cast to 16 bits
            // turns into -1 again. The mask brings "-0" back to 0.
            n = (0x100000000ull - n) & 0xFFFFFFFFull;
        }
        total |= n;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    *value = static_cast<uint32_t>(total);
    return true;
}

}  // namespace

// Returns false after reporting an error, with tokens perhaps half filled; Run then skips the
// line.
bool Compiler::Tokenize(const std::string& line, std::vector<Token>* tokens)
{
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Carriage returns count as blanks, so sources with Windows line ends read the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Comments are recognised where a token could start. Inside quoted text, or in the middle
        // of a word, these characters are ordinary.
        if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/'))
            break;
        if (c == '"') {
            std::string bytes;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    bytes.push_back(d);
                    continue;
                }
                // A backslash at the end of the line leaves closed false, so this is reported as
                // text that is not closed.
                if (i >= line.size())
                    break;
                char e = line[i++];
                switch (e) {
                case 'n': bytes.push_back('\n'); break;
                case 't': bytes.push_back('\t'); break;
                case 'r': bytes.push_back('\r'); break;
                case '"': bytes.push_back('"'); break;
                case '\\': bytes.push_back('\\'); break;
                case 'u': {
                    uint32_t unit = 0;
                    if (i + 4 > line.size() || !ParseNumber("0x" + line.substr(i, 4), &unit) || unit > 0xFFFF) {
                        Error("\\u needs four hex digits");
                        return false;
                    }
                    i += 4;
                    // Added as UTF-8, since the text is gathered in that encoding and decoded in
                    // one go after the closing quote.
                    bytes += platform::core::ToUtf8(std::u16string(1, static_cast<char16_t>(unit)));
                    break;
                }
                default: Error(std::string("unknown escape \\") + e); return false;
                }
            }
            if (!closed) {
                Error("text not closed with \"");
                return false;
            }
            Token t{Token::Text, "", 0, platform::core::FromUtf8(bytes)};
            // Encoding the decoded text again must give the same bytes; a difference means that
            // decoding had to change something.
            if (platform::core::ToUtf8(t.text) != bytes) {
                Error("text is not valid UTF-8");
                return false;
            }
            tokens->push_back(t);
            continue;
        }
        size_t start = i;
        // A quote ends a word too, so text may follow without a blank. The first character is
        // neither blank nor quote, so the word has at least one character.
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
            ++i;
        std::string word = line.substr(start, i - start);
        Token t{Token::Word, word, 0, u""};
        // A leading digit or minus sign commits the word to being a number; a name that starts
        // like that has to be quoted.
        if ((word[0] >= '0' && word[0] <= '9') || word[0] == '-') {
            if (!ParseNumber(word, &t.number)) {
                Error("bad number '" + word + "'");
                return false;
            }
            t.kind = Token::Number;
        } else {
            // Keywords work in either case because of this. It also means that an unquoted
            // resource name is stored in capitals, while a quoted one keeps its spelling.
            for (char& ch : t.word)
                if (ch >= 'a' && ch <= 'z')
                    ch = static_cast<char>(ch - 'a' + 'A');
        }
        tokens->push_back(t);
    }
    return true;
}

// count includes the keyword itself, and extra tokens are refused as well as missing ones.
bool Compiler::NeedTokens(const std::vector<Token>& tokens, size_t count, const char* usage)
{
    if (tokens.size() == count)
        return true;
    Error(std::string("expected: ") + usage);
    return false;
}

// Also covers an index past the end, so callers need not check the token count first. On failure
// value is left untouched and the error is already reported, which lets callers chain these checks
// with || and just return.
bool Compiler::NumberAt(const std::vector<Token>& tokens, size_t i, uint32_t* value, const char* what)
{
    if (i < tokens.size() && tokens[i].kind == Token::Number) {
        *value = tokens[i].number;
        return true;
    }
    Error(std::string("expected a number for ") + what);
    return false;
}

bool Compiler::TextAt(const std::vector<Token>& tokens, size_t i, std::u16string* value, const char* what)
{
    if (i < tokens.size() && tokens[i].kind == Token::Text) {
        *value = tokens[i].text;
        return true;
    }
    Error(std::string("expected quoted text for ") + what);
    return false;
}

// Zero is refused along with anything above 16 bits.
bool Compiler::CheckId(uint32_t id, const char* what)
{
    if (id >= 1 && id <= 0xFFFF)
        return true;
    Error(std::string(what) + " id must be 1..65535");
    return false;
}

// Handles lines outside a block. Run passes at least one token, so tokens[0] exists.
void Compiler::Statement(std::vector<Token>& tokens)
{
    if (tokens[0].kind != Token::Word) {
        Error("a statement starts with a keyword");
        return;
    }
    const std::string& keyword = tokens[0].word;
    if (keyword == "LANGUAGE") {
        uint32_t language;
        if (!NeedTokens(tokens, 2, "LANGUAGE <langid>") || !NumberAt(tokens, 1, &language, "the language"))
            return;
        if (language == 0 || language > 0xFFFF) {
            Error("language must be 1..0xFFFF");
            return;
        }
        if (haveLanguage_)
            Error("LANGUAGE given twice");
        haveLanguage_ = true;
        language_ = static_cast<uint16_t>(language);
    } else if (keyword == "STRING" || keyword == "FORMAT") {
        bool format = keyword == "FORMAT";
        uint32_t id;
        std::u16string declared, text;
        if (format) {
            if (!NeedTokens(tokens, 4, "FORMAT <id> \"<conversions>\" \"<text>\"") ||
                !NumberAt(tokens, 1, &id, "the id") || !TextAt(tokens, 2, &declared, "the declared conversions") ||
                !TextAt(tokens, 3, &text, "the text"))
                return;
        } else {
            if (!NeedTokens(tokens, 3, "STRING <id> \"<text>\"") || !NumberAt(tokens, 1, &id, "the id") ||
                !TextAt(tokens, 2, &text, "the text"))
                return;
        }
        if (!CheckId(id, "string"))
            return;
        // The first definition stays in place; the second is dropped with the error.
        if (strings_.count(id)) {
            Error("string " + std::to_string(id) + " defined twice");
            return;
        }
        std::string problem;
        if (format) {
            std::string declaredProblem;
            std::vector<std::string> want = ArgumentClasses(declared, Mode::Format, &declaredProblem);
            std::vector<std::string> got = ArgumentClasses(text, Mode::Format, &problem);
            // A faulty declaration is reported first and alone, because comparing the text with it
            // would tell nothing.
            if (!declaredProblem.empty()) {
                Error("declared conversions: " + declaredProblem);
                return;
            }
            // Order counts as well as type: a text with "%s %d" is refused when "%d %s" was
            // declared, since the arguments are passed in the declared order.
            if (problem.empty() && want != got)
                problem = "format takes (" + Join(got) + ") but (" + Join(want) + ") was declared";
        } else {
            ArgumentClasses(text, Mode::PlainText, &problem);
        }
        if (!problem.empty()) {
            Error("string " + std::to_string(id) + ": " + problem);
            return;
        }
        // Counted in UTF-16 units, so a character outside the basic plane counts as two.
        if (text.size() > 0xFFFF) {
            Error("string too long");
            return;
        }
        strings_[id] = text;
    } else if (keyword == "DIALOG") {
        // The block opens before the operands are checked. After a bad DIALOG line its body is
        // still read as dialog lines and its END still matches, so one mistake doesn't cause an
        // error for every line below. MENUBAR does the same.
        dialog_ = Dialog();
        block_ = Block::Dialog;
        blockLine_ = line_;
        uint32_t values[5];
        if (!NeedTokens(tokens, 6, "DIALOG <id> <x> <y> <cx> <cy>"))
            return;
        for (size_t i = 0; i < 5; ++i)
            if (!NumberAt(tokens, i + 1, &values[i], i == 0 ? "the id" : "the rectangle"))
                return;
        if (!CheckId(values[0], "dialog"))
            return;
        dialog_.id = values[0];
        // Negative coordinates arrive as 32-bit two's complement, and the cast restores them:
        // 0xFFFFFFFB becomes -5.
        for (int i = 0; i < 4; ++i)
            dialog_.rect[i] = static_cast<int16_t>(values[i + 1]);
    } else if (keyword == "MENUBAR") {
        menuBar_ = MenuBar();
        block_ = Block::MenuBar;
        blockLine_ = line_;
        uint32_t id, menu = 0;
        // The MENU part comes whole or not at all, so two or four tokens are the valid counts;
        // without it the menu id stays 0.
        if (tokens.size() != 2 && tokens.size() != 4) {
            Error("expected: MENUBAR <id> [MENU <id>]");
            return;
        }
        if (!NumberAt(tokens, 1, &id, "the id") || !CheckId(id, "menu bar"))
            return;
        if (tokens.size() == 4) {
            if (tokens[2].kind != Token::Word || tokens[2].word != "MENU" || !NumberAt(tokens, 3, &menu, "MENU")) {
                Error("expected: MENUBAR <id> [MENU <id>]");
                return;
            }
        }
        menuBar_.id = id;
        menuBar_.menu = static_cast<uint16_t>(menu);
    } else if (keyword == "RESOURCE") {
        if (!NeedTokens(tokens, 4, "RESOURCE <type> <name> \"<file>\""))
            return;
        RawResource r;
        r.line = line_;
        // Looked up with the capitals Tokenize made, so "html" finds 23. A word that isn't listed
        // becomes a type name of its own.
        static const std::map<std::string, uint32_t> kTypes = {
            {"RCDATA", 10}, {"ICON", 3}, {"GROUP_ICON", 14}, {"BITMAP", 2}, {"HTML", 23}};
        if (tokens[1].kind == Token::Number) {
            if (!CheckId(tokens[1].number, "type"))
                return;
            r.type.id = tokens[1].number;
        } else if (tokens[1].kind == Token::Word && kTypes.count(tokens[1].word)) {
            r.type.id = kTypes.at(tokens[1].word);
        } else {
            r.type.name = tokens[1].kind == Token::Word ? platform::core::FromUtf8(tokens[1].word) : tokens[1].text;
        }
        if (tokens[2].kind == Token::Number) {
            if (!CheckId(tokens[2].number, "resource"))
                return;
            r.name.id = tokens[2].number;
        } else {
            r.name.name = tokens[2].kind == Token::Word ? platform::core::FromUtf8(tokens[2].word) : tokens[2].text;
        }
        // Checked on the id, so writing the type as a number doesn't get past it. Dialogs made by
        // FinishBlock are stored under type 5 themselves.
        if (r.type.id == 5 || r.type.id == 6) {
            Error("dialogs and strings are written with DIALOG and STRING");
            return;
        }
        std::u16string file;
        if (!TextAt(tokens, 3, &file, "the file"))
            return;
        std::string path = platform::core::ToUtf8(file);
        // A relative path starts from the source's directory, not the working directory: "app.ico"
        // in "res/en/app.rcs" is read from "res/en/app.ico". If the source name has no slash the
        // path is used as written.
        size_t slash = sourceName_.find_last_of('/');
        if (!path.empty() && path[0] != '/' && slash != std::string::npos)
            path = sourceName_.substr(0, slash + 1) + path;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            Error("cannot read '" + path + "'");
            return;
        }
        r.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Callers get the resolved path, which the command line tool lists in its depfile so that
        // a changed file triggers a rebuild.
        result_.inputs.push_back(path);
        resources_.push_back(std::move(r));
    } else {
        Error("unknown statement '" + keyword + "'");
    }
}

void Compiler::DialogLine(std::vector<Token>& tokens)
{
    const std::string& keyword = tokens[0].word;
    if (tokens[0].kind != Token::Word) {
        Error("a dialog line starts with a keyword");
    } else if (keyword == "STYLE" || keyword == "EXSTYLE") {
        // The number replaces the whole value, default included, so a STYLE line has to list the
        // caption and system menu bits again to keep them.
        uint32_t value;
        if (!NeedTokens(tokens, 2, "STYLE <number>") || !NumberAt(tokens, 1, &value, "the style"))
            return;
        (keyword == "STYLE" ? dialog_.style : dialog_.exStyle) = value;
    } else if (keyword == "CAPTION") {
        if (NeedTokens(tokens, 2, "CAPTION \"<text>\""))
            TextAt(tokens, 1, &dialog_.caption, "the caption");
    } else if (keyword == "FONT") {
        uint32_t size;
        if (!NeedTokens(tokens, 3, "FONT <points> \"<face>\"") || !NumberAt(tokens, 1, &size, "the point size") ||
            !TextAt(tokens, 2, &dialog_.face, "the face"))
            return;
        // Set after both operands have passed; FinishBlock writes the font fields when this is
        // true.
        dialog_.hasFont = true;
        dialog_.pointSize = static_cast<uint16_t>(size);
    } else if (keyword == "CONTROL") {
        if (!NeedTokens(tokens, 9, "CONTROL <id> <class> \"<text>\" <style> <x> <y> <cx> <cy>"))
            return;
        Control control;
        uint32_t id, style, rect[4];
        if (!NumberAt(tokens, 1, &id, "the control id"))
            return;
        static const std::map<std::string, uint16_t> kClasses = {{"BUTTON", 0x80},    {"EDIT", 0x81},
                                                                 {"STATIC", 0x82},    {"LISTBOX", 0x83},
                                                                 {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
        // An unquoted class must be one of the six predefined ones, stored as an atom. Quoted text
        // names some other class and may not be empty, because an empty className stands for the
        // atom.
        if (tokens[2].kind == Token::Word && kClasses.count(tokens[2].word)) {
            control.atom = kClasses.at(tokens[2].word);
        } else if (tokens[2].kind == Token::Text && !tokens[2].text.empty()) {
            control.className = tokens[2].text;
        } else {
            Error("control class must be BUTTON, EDIT, STATIC, LISTBOX, SCROLLBAR, COMBOBOX or a quoted name");
            return;
        }
        if (!TextAt(tokens, 3, &control.text, "the control text") || !NumberAt(tokens, 4, &style, "the style"))
            return;
        for (int i = 0; i < 4; ++i)
            if (!NumberAt(tokens, 5 + i, &rect[i], "the rectangle"))
                return;
        // Unlike CheckId this lets 0 through. -1 has been read as 0xFFFFFFFF and is refused; the
        // same 16-bit id can be written as 65535.
        if (id > 0xFFFF) {
            Error("control id must fit in 16 bits");
            return;
        }
        control.id = static_cast<uint16_t>(id);
        control.style = style;
        for (int i = 0; i < 4; ++i)
            control.rect[i] = static_cast<int16_t>(rect[i]);
        dialog_.controls.push_back(control);
    } else {
        Error("unknown dialog line '" + keyword + "'");
    }
}

// Takes a command and a text id, then any number of keyword and number pairs in any order; a
// keyword given twice keeps its last value.
void Compiler::MenuBarLine(std::vector<Token>& tokens)
{
    if (tokens[0].kind != Token::Word || tokens[0].word != "BUTTON") {
        Error("a menu bar holds BUTTON lines");
        return;
    }
    uint32_t command, textId;
    if (!NumberAt(tokens, 1, &command, "the command id") || !NumberAt(tokens, 2, &textId, "the text string id"))
        return;
    MenuBarButton button{0xFFFE, static_cast<uint16_t>(command), 0x04, 0x10, static_cast<uint16_t>(textId), 0,
                         0xFFFF};
    // The casts above may have cut these values, but such a line is dropped here before the button
    // is stored.
    if (command > 0xFFFF || textId > 0xFFFF) {
        Error("ids must fit in 16 bits");
        return;
    }
    // Steps over a keyword and its number at once. A keyword left without a number makes NumberAt
    // look past the end, which it reports as an error.
    for (size_t i = 3; i < tokens.size(); i += 2) {
        uint32_t value;
        if (tokens[i].kind != Token::Word || !NumberAt(tokens, i + 1, &value, tokens[i].word.c_str())) {
            Error("expected: BUTTON <command> <text id> [STATE n] [STYLE n] [IMAGE n] [SUBMENU n]");
            return;
        }
        uint16_t v = static_cast<uint16_t>(value);
        if (tokens[i].word == "STATE")
            button.state = v;
        else if (tokens[i].word == "STYLE")
            button.style = v;
        else if (tokens[i].word == "IMAGE")
            button.image = v;
        else if (tokens[i].word == "SUBMENU")
            button.subMenu = v;
        else {
            Error("unknown button field '" + tokens[i].word + "'");
            return;
        }
    }
    // Both lists grow together, here and nowhere else, so one index fits both.
    menuBar_.buttons.push_back(button);
    menuBar_.buttonLines.push_back(line_);
}

namespace {

// Low byte first, whatever the byte order of the machine that runs the compiler.
void PutWord(std::vector<unsigned char>& out, uint16_t value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void PutDword(std::vector<unsigned char>& out, uint32_t value)
{
    PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

// The closing zero is written for empty text too, so that takes one word.
void PutText(std::vector<unsigned char>& out, const std::u16string& text)
{
    for (char16_t c : text)
        PutWord(out, c);
    PutWord(out, 0);
}

}  // namespace

// Turns a finished dialog into the bytes of a Windows dialog template and sets a menu bar aside
// for Run. Outside a block it changes nothing, so a stray END may call it.
void Compiler::FinishBlock()
{
    if (block_ == Block::Dialog) {
        const Dialog& d = dialog_;
        std::vector<unsigned char> out;
        // The bit announces the point size and face after the caption. A FONT line sets it here,
        // so the source need not give it in STYLE.
        uint32_t style = d.hasFont ? d.style | 0x40 /* DS_SETFONT */ : d.style;
        PutDword(out, style);
        PutDword(out, d.exStyle);
        PutWord(out, static_cast<uint16_t>(d.controls.size()));
        for (int16_t v : d.rect)
            PutWord(out, static_cast<uint16_t>(v));
        PutWord(out, 0);  // no menu
        PutWord(out, 0);  // the default dialog class
        PutText(out, d.caption);
        if (d.hasFont) {
            PutWord(out, d.pointSize);
            PutText(out, d.face);
        }
        for (const Control& c : d.controls) {
            // Each control must start on a four-byte boundary, counted from the start of the
            // template. A caption "A" without a font ends at byte 26, so two zero bytes bring the
            // first control to 28.
            while (out.size() % 4)
                out.push_back(0);
            PutDword(out, c.style);
            // The control's extended style, for which the CONTROL line has no operand.
            PutDword(out, 0);
            for (int16_t v : c.rect)
                PutWord(out, static_cast<uint16_t>(v));
            PutWord(out, c.id);
            if (c.className.empty()) {
                // 0xFFFF in place of a first character tells the reader that a class atom follows
                // and not a name.
                PutWord(out, 0xFFFF);
                PutWord(out, c.atom);
            } else {
                PutText(out, c.className);
            }
            PutText(out, c.text);
            PutWord(out, 0);  // no creation data
        }
        RawResource r;
        r.type.id = 5;
        r.name.id = d.id;
        r.data = std::move(out);
        r.line = blockLine_;
        resources_.push_back(std::move(r));
    } else if (block_ == Block::MenuBar) {
        // Stored as a copy, with the line of its MENUBAR for later errors, because the next block
        // of this kind resets menuBar_.
        menuBars_.emplace_back(menuBar_, blockLine_);
    }
    block_ = Block::None;
}

// Reads all lines first, then does the checks that need the whole source, and builds the module
// last.
CompileResult Compiler::Run(const std::string& sourceText)
{
    std::istringstream in(sourceText);
    std::string text;
    while (std::getline(in, text)) {
        ++line_;
        std::vector<Token> tokens;
        // A line that failed has already been reported, and blank or comment lines give no tokens.
        // The handlers below can therefore count on a first token.
        if (!Tokenize(text, &tokens) || tokens.empty())
            continue;
        // Tested ahead of the block handlers, so END closes either kind of block and neither
        // handler has to know it.
        if (tokens[0].kind == Token::Word && tokens[0].word == "END") {
            if (block_ == Block::None)
                Error("END without DIALOG or MENUBAR");
            else if (tokens.size() != 1)
                Error("END stands alone");
            // The block is closed even when extra tokens were reported, so the lines after it are
            // read as statements again.
            FinishBlock();
            continue;
        }
        if (block_ == Block::Dialog)
            DialogLine(tokens);
        else if (block_ == Block::MenuBar)
            MenuBarLine(tokens);
        else
            Statement(tokens);
    }
    if (block_ != Block::None) {
        // Points at the line that opened the block, which says more than the end of the source
        // would.
        line_ = blockLine_;
        Error("block not closed with END");
    }
    if (!haveLanguage_) {
        line_ = 1;
        Error("LANGUAGE missing");
    }

    // Filled even after errors, so that undefined button texts and duplicate resources are
    // reported in the same run.
    MuiWriter writer(language_);
    for (const auto& [id, value] : strings_)
        writer.AddString(id, value);
    for (const auto& [bar, lineNumber] : menuBars_) {
        std::vector<unsigned char> out;
        PutWord(out, bar.menu);
        PutWord(out, static_cast<uint16_t>(bar.buttons.size()));
        for (size_t i = 0; i < bar.buttons.size(); ++i) {
            const MenuBarButton& b = bar.buttons[i];
            if (!strings_.count(b.textId)) {
                line_ = bar.buttonLines[i];
                Error("button text string " + std::to_string(b.textId) + " is not defined");
            }
            // Seven words for each button, in this order, after two words of heading: a bar with
            // two buttons takes 4 + 2 * 14 = 32 bytes.
            for (uint16_t v : {b.image, b.command, b.state, b.style, b.textId, b.zero, b.subMenu})
                PutWord(out, v);
        }
        RawResource r;
        // Menu bars share type 10 with RCDATA, so a bar and an RCDATA resource can't use the same
        // id.
        r.type.id = 10;
        r.name.id = bar.id;
        r.data = std::move(out);
        r.line = lineNumber;
        resources_.push_back(std::move(r));
    }
    // Menu bars were appended last, so a clash with an RCDATA resource is reported at the menu
    // bar's line even if that stands earlier in the source.
    for (const RawResource& r : resources_) {
        if (!writer.AddResource(r.type, r.name, r.data)) {
            line_ = r.line;
            Error("resource defined twice (menu bars are RCDATA of their id)");
        }
    }
    // After an error module keeps its initial value, so callers must look at errors before using
    // it.
    if (result_.errors.empty())
        result_.module = writer.Build();
    // A member is not moved by a plain return, so the move is written out to avoid copying the
    // module.
    return std::move(result_);
}

// Uses a fresh Compiler for every call, so nothing carries over between sources. sourceName does
// double duty: it heads the error messages and gives the directory for relative RESOURCE paths.
CompileResult Compile(const std::string& sourceText, const std::string& sourceName)
{
    return Compiler(sourceName).Run(sourceText);
}

}  // namespace rc
