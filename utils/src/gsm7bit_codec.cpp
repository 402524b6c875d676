#include "utils/gsm7bit_codec.h"

#include "utils/byte_array_streams.h"
#include "utils/exceptions.h"
#include "utils/trace_log.h"

#include <algorithm>

namespace {

// The default alphabet. Code 0x1B, the escape to the extension table, stands
// for U+0000 in our tables, so no-break space is not encodable.
const char16_t kDefaultAlphabet[128] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC', u'\u00F2', u'\u00C7',
    u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5', u'\u0394', u'_',      u'\u03A6', u'\u0393',
    u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8', u'\u03A3', u'\u0398', u'\u039E', u'\0',     u'\u00C6', u'\u00E6',
    u'\u00DF', u'\u00C9', u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',      u'0',      u'1',
    u'2',      u'3',      u'4',      u'5',      u'6',      u'7',      u'8',      u'9',      u':',      u';',
    u'<',      u'=',      u'>',      u'?',      u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',
    u'F',      u'G',      u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',      u'X',      u'Y',
    u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7', u'\u00BF', u'a',      u'b',      u'c',
    u'd',      u'e',      u'f',      u'g',      u'h',      u'i',      u'j',      u'k',      u'l',      u'm',
    u'n',      u'o',      u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

// The nine characters of the extension table we support, each sent as 0x1B
// followed by the code; form feed is not among them.
const struct {
    uint8_t code;
    char16_t c;
} kExtension[] = {
    {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},     {0x3C, u'['},
    {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'\u20AC'},
};

constexpr uint8_t kEscape = 0x1B;
// Form feed's code in the extension table, read but never written.
constexpr uint8_t kFormFeedCode = 0x0A;

bool IsHighSurrogate(WCHAR c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(WCHAR c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr uint8_t kNone = 0xFF;

}  // namespace

Gsm7BitCodecImpl::Gsm7BitCodecImpl()
{
    for (int code = 0; code < 128; ++code) {
        WCHAR c = kDefaultAlphabet[code];
        septetsToChar[{static_cast<uint8_t>(code), kNone}] = c;
        charToSeptets[c] = {static_cast<uint8_t>(code), kNone};
    }
    for (const auto& e : kExtension) {
        septetsToChar[{kEscape, e.code}] = e.c;
        charToSeptets[e.c] = {kEscape, e.code};
    }
}

Gsm7BitCodecImpl* Gsm7BitCodecImpl::GetInstance()
{
    // Built once, also when the first calls race; never freed.
    static Gsm7BitCodecImpl* instance = new Gsm7BitCodecImpl();
    return instance;
}

bool Gsm7BitCodecImpl::Lookup(WCHAR c, uint8_t* first, uint8_t* second) const
{
    auto it = charToSeptets.find(c);
    if (it == charToSeptets.end())
        return false;
    *first = it->second.first;
    *second = it->second.second;
    return true;
}

bool Gsm7BitCodecImpl::HasChar(WCHAR c) const
{
    return charToSeptets.count(c) != 0;
}

bool Gsm7BitCodecImpl::IsCompatible(const WCHAR* text, int length) const
{
    if (!text)
        return length <= 0;
    if (length < 0)
        for (length = 0; text[length]; ++length) {
        }
    for (int i = 0; i < length; ++i)
        if (!HasChar(text[i]))
            return false;
    return true;
}

int Gsm7BitCodecImpl::CountSeptets(const WCHAR* text, int length) const
{
    int septets = 0;
    for (int i = 0; text && i < length; ++i) {
        auto it = charToSeptets.find(text[i]);
        if (it != charToSeptets.end())
            septets += it->second.second == kNone ? 1 : 2;
    }
    return septets;
}

void Gsm7BitCodecImpl::Encode(const IWString& text, IByteArray& out, int* septets) const
{
    int n = text.GetLength();
    out.EnsureCapacity((n + 1) * 7 / 8);
    *septets = 0;
    GeneralBitOutputStream bits(out);
    for (int i = 0; i < n; ++i) {
        WCHAR c = text.CharAt(i);
        uint8_t first, second;
        if (!Lookup(c, &first, &second)) {
            TraceLog_PrintfW(TRACE_ERROR, "Gsm7BitCodecImpl::Encode", __LINE__, false, true,
                             u"wc(%c) is not Gsm7BitCompatible", c);
            continue;
        }
        bits.WriteBits(first, 7);
        ++*septets;
        if (second != kNone) {
            bits.WriteBits(second, 7);
            ++*septets;
        }
    }
    // Flushed here, so that a full target throws to the caller rather than
    // only being traced by the destructor.
    bits.Flush();
}

WCHAR Gsm7BitCodecImpl::DecodeEscaped(uint8_t code) const
{
    // A receiver loses no character: form feed, which we never send, reads
    // as itself, a code the extension table lacks as the default alphabet's
    // character, and a second escape (a table no one defines) as a space.
    auto found = septetsToChar.find({kEscape, code});
    if (found != septetsToChar.end())
        return found->second;
    if (code == kFormFeedCode)
        return u'\f';
    if (code == kEscape)
        return u' ';
    return septetsToChar.at({code, kNone});
}

void Gsm7BitCodecImpl::Decode(const IByteArray& bytes, int septets, IWString& out) const
{
    if (septets <= 0)
        return;
    out.Reserve(out.GetLength() + septets);
    int64_t bits = std::min<int64_t>(static_cast<int64_t>(septets) * 7, static_cast<int64_t>(bytes.GetSize()) * 8);
    GeneralBitInputStream reader(bytes, static_cast<int>(bits));
    int i = 0;
    try {
        for (; i < septets; ++i) {
            uint8_t code = static_cast<uint8_t>(reader.ReadBits(7));
            if (code != kEscape)
                out.Append(septetsToChar.at({code, kNone}));
            // An escape with nothing after it escapes nothing: a space, as
            // a second escape reads; the fill bits are never taken.
            else if (++i == septets)
                out.Append(u' ');
            else
                out.Append(DecodeEscaped(static_cast<uint8_t>(reader.ReadBits(7))));
        }
    } catch (const CppException& e) {
        std::u16string text;
        FormatException(text, e);
        TraceLog_PrintfW(TRACE_WARN, "Gsm7BitCodecImpl::Decode", __LINE__, false, true,
                         u"caught %s, i=%d, numSeptets=%d", text.c_str(), i, septets);
    }
}

void Gsm7BitCodec_Encode(const IWString& text, IByteArray& out, int* septets)
{
    Gsm7BitCodecImpl::GetInstance()->Encode(text, out, septets);
}

void Gsm7BitCodec_Decode(const IByteArray& bytes, int septets, IWString& out)
{
    Gsm7BitCodecImpl::GetInstance()->Decode(bytes, septets, out);
}

bool SmsSegment_IsGsmSendable(const WCHAR* text, int length)
{
    // U+0000 maps to the lone escape septet, which no receiver decodes and
    // the SMS API refuses: such a text goes out as UCS-2 instead.
    Gsm7BitCodecImpl* codec = Gsm7BitCodecImpl::GetInstance();
    if (!codec->IsCompatible(text, length))
        return false;
    return length <= 0 || std::find(text, text + length, u'\0') == text + length;
}

int SmsSegment_PartLength(const SmsSegmentInfo& info, const WCHAR* text, int length, int start)
{
    int left = length - start;
    if (left <= 0 || info.capacity <= 0)
        return 0;
    if (info.encoding == SMS_ENCODING_8BIT || !text)
        return std::min(info.capacity, left);
    if (info.encoding == SMS_ENCODING_UCS2) {
        int n = std::min(info.capacity, left);
        // A surrogate pair stays in one part, so that each part holds whole
        // characters.
        if (n < left && n > 1 && IsHighSurrogate(text[start + n - 1]) && IsLowSurrogate(text[start + n]))
            --n;
        return n;
    }
    // An escape pair is never split: it would leave a lone escape at the end
    // of one part and a stray character at the start of the next.
    Gsm7BitCodecImpl* codec = Gsm7BitCodecImpl::GetInstance();
    int n = 0;
    int used = 0;
    while (n < left) {
        int septets = std::max(codec->CountSeptets(text + start + n, 1), 1);
        if (used + septets > info.capacity)
            break;
        used += septets;
        ++n;
    }
    return n;
}

void SmsSegment_Calculate(SmsSegmentInfo* out, int destPort, bool binary, int length, const WCHAR* text, bool ref16)
{
    out->udhLength = 0;
    out->capacity = 0;
    out->parts = 0;
    if (length < 1)
        return;

    Gsm7BitCodecImpl* codec = Gsm7BitCodecImpl::GetInstance();
    if (binary)
        out->encoding = SMS_ENCODING_8BIT;
    else if (SmsSegment_IsGsmSendable(text, length))
        out->encoding = SMS_ENCODING_GSM7BIT;
    else
        out->encoding = SMS_ENCODING_UCS2;

    // A character of the extension table takes two septets of the part.
    int units = out->encoding == SMS_ENCODING_GSM7BIT ? codec->CountSeptets(text, length) : length;

    bool port = destPort != -1;
    int limit;
    switch (out->encoding) {
    case SMS_ENCODING_GSM7BIT: limit = port ? 152 : 160; break;
    case SMS_ENCODING_8BIT: limit = port ? 133 : 140; break;
    default: limit = port ? 66 : 70; break;
    }

    bool concatenated = units > limit;
    if (concatenated)
        out->udhLength = (port ? 13 : 7) - (ref16 ? 0 : 1);
    else
        out->udhLength = port ? 7 : 0;

    switch (out->encoding) {
    case SMS_ENCODING_GSM7BIT: out->capacity = 160 - (out->udhLength * 8 + 6) / 7; break;
    case SMS_ENCODING_8BIT: out->capacity = 140 - out->udhLength; break;
    default: out->capacity = 70 - (out->udhLength + 1) / 2; break;
    }
    if (!concatenated) {
        out->parts = 1;
        return;
    }
    // The parts are counted by the packing that the senders use, so that the
    // count told beforehand is the count that goes out.
    for (int position = 0; position < length;) {
        int n = SmsSegment_PartLength(*out, text, length, position);
        if (n <= 0)
            break;
        position += n;
        ++out->parts;
    }
}
