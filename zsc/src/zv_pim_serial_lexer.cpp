// The lexer of vCard and vCalendar text. Outside the values mode it splits
// property names, parameters and the begin and end lines of objects; in the
// values mode it reads one value at a time, plain, QUOTED-PRINTABLE or
// BASE64 by the mode beneath. Every character comes through Get, which
// stops at the end of the buffer (or at a byte 255) and folds every line
// end (CR LF, LF CR, CR, LF) into one LF.
#include "zv_pim_serial_context.h"
#include "zv_pim_serial_grammar.hpp"

#include <new>

namespace {

constexpr int kEnd = -1;
// Longest object name after "BEGIN:" or "END:" that is still looked at.
constexpr size_t kBlockNameLimit = 32;

int ReadRaw(SerialParser* p)
{
    if (p->position >= p->length)
        return kEnd;
    int c = static_cast<signed char>(p->text[p->position++]);
    if (c == -1) {
        p->position = p->length;
        return kEnd;
    }
    return c;
}

int PeekRaw(SerialParser* p)
{
    if (p->position >= p->length)
        return kEnd;
    return static_cast<signed char>(p->text[p->position]);
}

int Get(SerialParser* p)
{
    if (!p->pending.empty()) {
        int c = p->pending.back();
        p->pending.pop_back();
        return c;
    }
    int c = ReadRaw(p);
    if (c == '\r') {
        if (PeekRaw(p) == '\n')
            ++p->position;
        return '\n';
    }
    if (c == '\n' && PeekRaw(p) == '\r')
        ++p->position;
    return c;
}

void Unget(SerialParser* p, int c)
{
    p->pending.push_back(c);
}

bool IsLetter(int c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsNameStart(int c)
{
    return IsLetter(c) || c == ' ' || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+' ||
           c == '@' || c == '/';
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

int Token(SerialToken** value, int token, uint16_t kind, std::string&& data)
{
    auto* t = new SerialToken{kind, std::move(data)};
    *value = t;
    return token;
}

bool OnStack(const SerialParser* p, int mode)
{
    for (int m : p->modes)
        if (m == mode)
            return true;
    return false;
}

// After "BEGIN" or "END" and a colon: the object token, or 0 when the word
// names no object (everything read is given back, the colon included).
int BlockToken(SerialParser* p, bool begin, int* endOfStream)
{
    std::vector<int> read{':'};
    int c = Get(p);
    while (c == ' ') {
        read.push_back(c);
        c = Get(p);
    }
    std::string word;
    while (c != kEnd && c != '\t' && c != '\n' && c != ' ' && c != ';' && c != ':' && c != '=') {
        if (word.size() + 1 >= kBlockNameLimit) {
            *endOfStream = 1;
            return 0;
        }
        word += static_cast<char>(c);
        read.push_back(c);
        c = Get(p);
    }
    Unget(p, c);
    static const struct {
        const char* name;
        int begin;
        int end;
    } kBlocks[] = {
        {"VCARD", BEGIN_VCARD, END_VCARD},
        {"VCALENDAR", BEGIN_VCAL, END_VCAL},
        {"VEVENT", BEGIN_VEVENT, END_VEVENT},
        {"VTODO", BEGIN_VTODO, END_VTODO},
    };
    for (const auto& block : kBlocks)
        if (EqualsIgnoringCase(word, block.name))
            return begin ? block.begin : block.end;
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        Unget(p, *it);
    return 0;
}

int NameToken(SerialParser* p, SerialToken** value)
{
    int c = Get(p);
    while (c == '\t' || c == '\n') {
        if (c == '\n')
            ++p->line;
        c = Get(p);
    }
    if (c == kEnd)
        return 0;
    if (c == ':') {
        while ((c = Get(p)) == '\n')
            ++p->line;
        Unget(p, c);
        return COLON;
    }
    if (c == ';')
        return SEMICOLON;
    if (c == '=')
        return EQ;
    // Property names start with a letter as a rule, but group prefixes and
    // names of other writers may start with a digit or a sign; only control
    // characters end the stream.
    if (!IsNameStart(c))
        return 0;
    while (c == ' ')
        c = Get(p);
    std::string word;
    while (c != kEnd && c != '\n' && c != ';' && c != ':' && c != '=') {
        word += static_cast<char>(c);
        c = Get(p);
    }
    bool begin = EqualsIgnoringCase(word, "BEGIN");
    if (begin || EqualsIgnoringCase(word, "END")) {
        while (c == ' ')
            c = Get(p);
        if (c == ':') {
            int endOfStream = 0;
            if (int token = BlockToken(p, begin, &endOfStream))
                return token;
            if (endOfStream)
                return 0;
            return Token(value, ID, SERIAL_VALUE_NARROW, std::move(word));
        }
    }
    Unget(p, c);
    return Token(value, ID, SERIAL_VALUE_NARROW, std::move(word));
}

// Values keep vCard's escapes: "\;" (a ';' that is data, not a separator)
// and "\\" stay as written, for the reader of the item to undo; a value's
// leading blanks are data too.
int PlainValue(SerialParser* p, SerialToken** value)
{
    int c = Get(p);
    std::string text;
    for (;;) {
        if (c == kEnd)
            return 0;
        if (c == ';') {
            Unget(p, c);
            break;
        }
        if (c == '\\') {
            int next = Get(p);
            text += '\\';
            if (next == ';' || next == '\\') {
                text += static_cast<char>(next);
                c = Get(p);
            } else {
                c = next;
            }
            continue;
        }
        if (c == '\n') {
            int next = Get(p);
            if (next == ' ' || next == '\t') {
                ++p->line;
                text += ' ';
                c = Get(p);
                continue;
            }
            Unget(p, next);
            Unget(p, c);
            break;
        }
        text += static_cast<char>(c);
        c = Get(p);
    }
    return Token(value, STRING, SERIAL_VALUE_NARROW, std::move(text));
}

int HexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A decoded byte in the escaped form of plain values, so that an encoded ';'
// ("=3B") stays data while a raw one separates the components.
void AppendDecoded(std::string& text, char byte)
{
    if (byte == ';' || byte == '\\')
        text += '\\';
    text += byte;
}

int QuotedPrintableValue(SerialParser* p, SerialToken** value)
{
    std::string text;
    for (;;) {
        int c = Get(p);
        if (c == kEnd)
            return 0;
        if (c == '\n' || c == ';') {
            Unget(p, c);
            break;
        }
        if (c == '\\') {
            int next = Get(p);
            if (next == ';' || next == '\\') {
                text += '\\';
                text += static_cast<char>(next);
            } else {
                AppendDecoded(text, '\\');
                Unget(p, next);
            }
            continue;
        }
        if (c != '=') {
            text += static_cast<char>(c);
            continue;
        }
        int high = Get(p);
        if (high == '\n') {  // soft line break
            ++p->line;
            continue;
        }
        if (HexDigit(high) >= 0) {
            int low = Get(p);
            if (HexDigit(low) >= 0) {
                AppendDecoded(text, static_cast<char>(HexDigit(high) * 16 + HexDigit(low)));
            } else {
                text += '=';
                Unget(p, low);
                Unget(p, high);
            }
            continue;
        }
        if (high == kEnd)
            return 0;
        // The value ends here; the '=' starts the next one.
        Unget(p, '=');
        break;
    }
    return Token(value, STRING, SERIAL_VALUE_NARROW, std::move(text));
}

int Base64Digit(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Data up to the first empty line, whose line ends stay to be read. A
// character outside the alphabet discards the data.
int Base64Value(SerialParser* p, SerialToken** value)
{
    std::string bytes;
    int group[4];
    int count = 0;
    int padding = 0;
    bool bad = false;
    for (;;) {
        int c = Get(p);
        if (c == kEnd)
            break;
        if (c == '\n') {
            int next = Get(p);
            if (next == '\n' || next == kEnd) {
                Unget(p, next);
                Unget(p, c);
                break;
            }
            ++p->line;
            c = next;
        }
        if (bad || c == ' ' || c == '\t')
            continue;
        int digit = Base64Digit(c);
        if (c == '=') {
            ++padding;
            digit = 0;
        } else if (digit < 0) {
            bad = true;
            bytes.clear();
            continue;
        }
        group[count++] = digit;
        if (count == 4) {
            uint32_t bits = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            for (int i = 0; i < 3 - padding; ++i)
                bytes += static_cast<char>((bits >> (16 - 8 * i)) & 0xFF);
            count = 0;
        }
    }
    if (bad)
        return Token(value, STRING, SERIAL_VALUE_NONE, std::string());
    return Token(value, STRING, SERIAL_VALUE_BYTES, std::move(bytes));
}

int ValueToken(SerialParser* p, SerialToken** value)
{
    int c = Get(p);
    for (;;) {
        if (c == kEnd)
            return 0;
        if (c == ';')
            return SEMICOLON;
        if (c != '\n')
            break;
        int next = Get(p);
        if (next == ' ' || next == '\t') {  // a folded line
            ++p->line;
            c = Get(p);
            continue;
        }
        ++p->line;
        while (next == '\n') {
            ++p->line;
            next = Get(p);
        }
        Unget(p, next);
        return LINESEP;
    }
    Unget(p, c);
    if (OnStack(p, SERIAL_MODE_BASE64))
        return Base64Value(p, value);
    if (OnStack(p, SERIAL_MODE_QUOTED_PRINTABLE))
        return QuotedPrintableValue(p, value);
    return PlainValue(p, value);
}

}  // namespace

int SerialLex_next(SerialParser* parser, SerialToken** value)
{
    *value = nullptr;
    if (parser->failed)
        return 0;
    try {
        if (!parser->modes.empty() && parser->modes.back() == SERIAL_MODE_VALUES)
            return ValueToken(parser, value);
        return NameToken(parser, value);
    } catch (const std::bad_alloc&) {
        if (OnStack(parser, SERIAL_MODE_BASE64))
            SerialParser_error(parser, "out of memory while processing BASE64 data\n");
        parser->failed = true;
        return 0;
    }
}
