// GSM 03.40 PDUs of the simulated network: SMS-SUBMIT and SMS-DELIVER with
// their address fields (semi-octets), data coding, service-centre time stamp
// and user data, with a user-data header and the fill bits that align the
// 7-bit text after it on a septet boundary.
#include "radio/radio.h"

#include <ctime>
#include <map>

namespace sim::radio {
namespace {

// The index is the septet value and the entry its UTF-16 character, so 0x41 gives 'A' and 0x02
// gives '$'. Entry 0x1B holds 0xFFFF because that septet is the escape; TextToSeptets leaves it
// out of its reverse map and SeptetsToText never looks it up.
const char16_t kAlphabet[128] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC', u'\u00F2', u'\u00C7',
    u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5', u'\u0394', u'_',      u'\u03A6', u'\u0393',
    u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8', u'\u03A3', u'\u0398', u'\u039E', 0xFFFF,    u'\u00C6', u'\u00E6',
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

struct Extension {
    uint8_t septet;
    char16_t c;
};
// These characters travel as two septets, kEscape and then the code here. The codes reuse values
// of kAlphabet: 0x65 alone is 'e', after an escape it is the euro sign.
const Extension kExtension[] = {
    {0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'\u20AC'},
};
constexpr uint8_t kEscape = 0x1B;

// Septets that the header (with its length byte) occupies, fill bits included.
size_t HeaderSeptets(size_t headerBytes)
{
    // The +6 rounds up to whole septets. A 5-byte header with its length byte is 48 bits, (48 + 6)
    // / 7 gives 7 septets or 49 bits, so one fill bit precedes the text.
    return headerBytes == 0 ? 0 : ((headerBytes + 1) * 8 + 6) / 7;
}

std::u16string FromUtf8(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        // A stray continuation byte, or a sequence that would run past the end, becomes one '?'
        // and the scan moves on by a single byte. For a one-byte character the added 1 keeps the
        // bound test false.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(u'?');
            ++i;
            continue;
        }
        // The mask strips the length bits of the lead byte. For E2 82 AC it keeps 0x2, and the two
        // rounds of the loop make 0x82 and then 0x20AC.
        uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 gives 0xD83D and 0xDE00.
        // Neither half is in the alphabet tables, so TextToSeptets refuses such text.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Encodes each 16-bit unit by itself, which suffices for what SeptetsToText returns: its
// characters come from the two tables or are spaces, and each fits one unit.
std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Alphanumeric: the text's septets packed, the length in semi-octets of
// the packed bits. Text beyond 11 septets or outside the alphabet is refused
// by the caller's check.
void PutAlphanumericAddress(std::vector<uint8_t>& out, const std::string& address)
{
    std::vector<uint8_t> septets;
    TextToSeptets(FromUtf8(address), &septets);
    // Eleven septets are 77 bits, or 20 semi-octets, the longest address field ReadAddress
    // accepts. A character of the extension table uses two of the eleven.
    if (septets.size() > 11)
        septets.resize(11);
    std::vector<uint8_t> packed = PackSeptets(septets);
    // Six septets are 42 bits, so the length is (42 + 3) / 4 = 11 semi-octets. ReadAddress turns
    // that back with 11 * 4 / 7 = 6, since the rounding never adds a whole septet.
    out.push_back(static_cast<uint8_t>((septets.size() * 7 + 3) / 4));
    out.push_back(static_cast<uint8_t>(0x80 | (kTypeAlphanumeric << 4)));
    out.insert(out.end(), packed.begin(), packed.end());
}

void PutAddress(std::vector<uint8_t>& out, const std::string& address, int typeOfNumber)
{
    if (typeOfNumber == kTypeAlphanumeric) {
        PutAlphanumericAddress(out, address);
        return;
    }
    std::string digits = address;
    // A leading '+' outranks the type the caller passed and is not sent as a digit; ReadAddress
    // puts it back from the international type.
    if (!digits.empty() && digits[0] == '+') {
        digits.erase(0, 1);
        typeOfNumber = kTypeInternational;
    }
    // The length counts digits, not bytes, so the reader can tell an odd number's filler from a
    // digit.
    out.push_back(static_cast<uint8_t>(digits.size()));
    out.push_back(static_cast<uint8_t>(0x80 | ((typeOfNumber & 7) << 4) | 0x01));
    // The first digit of each pair goes into the low half: "123" becomes 0x21 0xF3, with 0xF
    // filling the half that has no digit.
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t low = static_cast<uint8_t>(digits[i] - '0') & 0x0F;
        uint8_t high = i + 1 < digits.size() ? (static_cast<uint8_t>(digits[i + 1] - '0') & 0x0F) : 0x0F;
        out.push_back(static_cast<uint8_t>(low | (high << 4)));
    }
}

uint8_t Dcs(Coding coding)
{
    return coding == Coding::Gsm7 ? 0x00 : coding == Coding::Data8 ? 0x04 : 0x08;
}

void PutUserData(std::vector<uint8_t>& out, const Sms& sms)
{
    std::vector<uint8_t> ud;
    if (!sms.header.empty()) {
        ud.push_back(static_cast<uint8_t>(sms.header.size()));
        ud.insert(ud.end(), sms.header.begin(), sms.header.end());
    }
    if (sms.coding != Coding::Gsm7) {
        // Outside the 7-bit alphabet the length field counts octets, header and its length byte
        // included.
        out.push_back(static_cast<uint8_t>(ud.size() + sms.data.size()));
        out.insert(out.end(), ud.begin(), ud.end());
        out.insert(out.end(), sms.data.begin(), sms.data.end());
        return;
    }
    // With 7-bit text the length field counts septets, and the header counts as the septets it
    // covers. The header bytes themselves are copied unpacked, and the text starts at bit skip *
    // 7.
    size_t skip = HeaderSeptets(sms.header.size());
    size_t septets = skip + sms.data.size();
    out.push_back(static_cast<uint8_t>(septets));
    std::vector<uint8_t> packed((septets * 7 + 7) / 8, 0);
    for (size_t i = 0; i < ud.size(); ++i)
        packed[i] = ud[i];
    for (size_t i = 0; i < sms.data.size(); ++i) {
        // After a 5-byte header the first septet starts at bit 49, which is bit 1 of byte 6, so
        // 'h' (0x68) is stored as 0xD0. The OR keeps the bits the previous septet left in the same
        // byte, and the fill bits stay zero.
        size_t bit = (skip + i) * 7;
        uint16_t v = static_cast<uint16_t>((sms.data[i] & 0x7F) << (bit % 8));
        packed[bit / 8] |= static_cast<uint8_t>(v);
        if (bit / 8 + 1 < packed.size())
            packed[bit / 8 + 1] |= static_cast<uint8_t>(v >> 8);
    }
    out.insert(out.end(), packed.begin(), packed.end());
}

// A cursor over one PDU that the Read functions share, each leaving it at the start of the next
// field. It holds a reference, so the byte vector must outlive it.
class Reader {
public:
    Reader(const std::vector<uint8_t>& bytes, std::string* error) : bytes_(bytes), error_(error) {}

    bool Byte(uint8_t* v)
    {
        if (pos_ >= bytes_.size())
            return Fail("PDU cut short");
        *v = bytes_[pos_++];
        return true;
    }
    bool Take(size_t n, std::vector<uint8_t>* out)
    {
        // pos_ never exceeds the size, so this subtraction cannot wrap, whereas pos_ + n is only
        // formed once n is known to fit.
        if (n > bytes_.size() - pos_)
            return Fail("PDU cut short");
        out->assign(bytes_.begin() + static_cast<long>(pos_), bytes_.begin() + static_cast<long>(pos_ + n));
        pos_ += n;
        return true;
    }
    // Always returns false, so a caller can record the reason and leave in one return statement. A
    // null error pointer is allowed.
    bool Fail(const char* why)
    {
        if (error_)
            *error_ = why;
        return false;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    std::string* error_;
    size_t pos_ = 0;
};

bool ReadAddress(Reader& r, Sms* out)
{
    uint8_t digits = 0;
    uint8_t type = 0;
    if (!r.Byte(&digits) || !r.Byte(&type))
        return false;
    if (digits > 20)
        return r.Fail("address longer than 20 digits");
    std::vector<uint8_t> bcd;
    // An odd digit count still fills its last byte: 11 digits take (11 + 1) / 2 = 6 bytes.
    if (!r.Take((digits + 1u) / 2, &bcd))
        return false;
    out->typeOfNumber = (type >> 4) & 7;
    if (out->typeOfNumber == kTypeAlphanumeric) {
        // GSM 7-bit text: as many septets as the semi-octets' bits hold.
        std::vector<uint8_t> septets = UnpackSeptets(bcd.data(), bcd.size(), digits * 4u / 7);
        out->address = ToUtf8(SeptetsToText(septets));
        return true;
    }
    out->address = out->typeOfNumber == kTypeInternational ? "+" : "";
    // The loop runs over the digit count, so the filler half of an odd-length number is never
    // examined. Any other half above 9 is refused.
    for (size_t i = 0; i < digits; ++i) {
        uint8_t d = (i % 2 == 0) ? (bcd[i / 2] & 0x0F) : (bcd[i / 2] >> 4);
        if (d > 9)
            return r.Fail("address digit out of range");
        out->address.push_back(static_cast<char>('0' + d));
    }
    return true;
}

// Needs out->coding from ReadCoding first, because the coding decides whether the length counts
// septets or octets.
bool ReadUserData(Reader& r, bool hasHeader, Sms* out)
{
    uint8_t length = 0;
    if (!r.Byte(&length))
        return false;
    std::vector<uint8_t> ud;
    // Ten septets are 70 bits and take (70 + 7) / 8 = 9 octets. The two limits below are the same
    // size, as 160 septets fill exactly 140 octets.
    size_t octets = out->coding == Coding::Gsm7 ? (length * 7u + 7) / 8 : length;
    if (out->coding == Coding::Gsm7 ? length > 160 : length > 140)
        return r.Fail("user data longer than an SMS");
    if (!r.Take(octets, &ud))
        return false;
    size_t headerBytes = 0;
    out->header.clear();
    if (hasHeader) {
        if (ud.empty() || ud[0] + 1u > ud.size())
            return r.Fail("user-data header beyond the user data");
        headerBytes = ud[0];
        out->header.assign(ud.begin() + 1, ud.begin() + 1 + static_cast<long>(headerBytes));
    }
    if (out->coding != Coding::Gsm7) {
        out->data.assign(ud.begin() + static_cast<long>(hasHeader ? headerBytes + 1 : 0), ud.end());
        return true;
    }
    size_t skip = hasHeader ? HeaderSeptets(headerBytes) : 0;
    // The byte check above is not enough for 7-bit text. Length 7 takes 7 octets, which can hold a
    // 6-byte header and its length byte, yet those need 8 septets.
    if (skip > length)
        return r.Fail("user-data header beyond the user data");
    out->data.clear();
    for (size_t i = skip; i < length; ++i) {
        size_t bit = i * 7;
        uint16_t v = ud[bit / 8];
        if (bit / 8 + 1 < ud.size())
            v |= static_cast<uint16_t>(ud[bit / 8 + 1] << 8);
        out->data.push_back(static_cast<uint8_t>((v >> (bit % 8)) & 0x7F));
    }
    return true;
}

bool ReadCoding(Reader& r, Sms* out)
{
    uint8_t pid = 0;
    uint8_t dcs = 0;
    if (!r.Byte(&pid) || !r.Byte(&dcs))
        return false;
    // General data coding: bits 3-2 choose the alphabet (00 7-bit, 01 8-bit,
    // 10 UCS-2); the message-waiting and class groups are read the same way.
    int alphabet = (dcs >> 2) & 3;
    // Inverse of Dcs for its three values; the remaining alphabet value 3 is read as 7-bit text.
    // The pid byte is read only to move past it.
    out->coding = alphabet == 1 ? Coding::Data8 : alphabet == 2 ? Coding::Ucs2 : Coding::Gsm7;
    return true;
}

// Time-stamp digits are swapped like address digits, units in the high half: 59 becomes 0x95, and
// FromBcd2 reads 5 * 10 + 9.
uint8_t Bcd2(int v)
{
    return static_cast<uint8_t>((v % 10) << 4 | (v / 10 % 10));
}

int FromBcd2(uint8_t b)
{
    return (b & 0x0F) * 10 + (b >> 4);
}

}  // namespace

bool TextToSeptets(const std::u16string& text, std::vector<uint8_t>* septets)
{
    // Built on the first call by inverting both tables. The flag in each entry says whether the
    // septet needs an escape before it.
    static const std::map<char16_t, std::pair<uint8_t, bool>> table = [] {
        std::map<char16_t, std::pair<uint8_t, bool>> t;
        for (int i = 0; i < 128; ++i)
            if (kAlphabet[i] != 0xFFFF)
                t[kAlphabet[i]] = {static_cast<uint8_t>(i), false};
        for (const Extension& e : kExtension)
            t[e.c] = {e.septet, true};
        return t;
    }();
    septets->clear();
    for (char16_t c : text) {
        auto found = table.find(c);
        // On refusal the output keeps the septets of the characters before the unknown one, so
        // callers must check the result before using it.
        if (found == table.end())
            return false;
        if (found->second.second)
            septets->push_back(kEscape);
        septets->push_back(found->second.first);
    }
    return true;
}

std::u16string SeptetsToText(const std::vector<uint8_t>& septets)
{
    std::u16string text;
    for (size_t i = 0; i < septets.size(); ++i) {
        uint8_t s = septets[i] & 0x7F;
        if (s != kEscape) {
            text.push_back(kAlphabet[s]);
            continue;
        }
        // As handsets read them: a code the extension table lacks is the
        // default alphabet's character, and an escape that escapes nothing
        // (a second escape, or none at the end) shows as a space.
        uint8_t next = i + 1 < septets.size() ? septets[++i] & 0x7F : kEscape;
        // The default-alphabet character is set first and the extension table may then replace it:
        // after an escape 0x01 stays the pound sign, while 0x14 becomes '^'.
        char16_t c = next == kEscape ? u' ' : kAlphabet[next];
        for (const Extension& e : kExtension)
            if (e.septet == next)
                c = e.c;
        text.push_back(c);
    }
    return text;
}

std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets)
{
    std::vector<uint8_t> packed((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        size_t bit = i * 7;
        // A septet shifted by up to 7 bits needs 14, hence the 16-bit value split over two bytes.
        // "he" is 0x68 and 0x65: the second lands at bit 7, giving 0xE8 0x32.
        uint16_t v = static_cast<uint16_t>((septets[i] & 0x7F) << (bit % 8));
        packed[bit / 8] |= static_cast<uint8_t>(v);
        if (bit / 8 + 1 < packed.size())
            packed[bit / 8 + 1] |= static_cast<uint8_t>(v >> 8);
    }
    return packed;
}

std::vector<uint8_t> UnpackSeptets(const uint8_t* bytes, size_t size, size_t count)
{
    std::vector<uint8_t> septets;
    for (size_t i = 0; i < count; ++i) {
        size_t bit = i * 7;
        // Stops when the septet's last bit lies beyond the bytes, so the result can be shorter
        // than count. Seven bytes yield at most 8 septets.
        if ((bit + 6) / 8 >= size)
            break;
        uint16_t v = bytes[bit / 8];
        if (bit / 8 + 1 < size)
            v |= static_cast<uint16_t>(bytes[bit / 8 + 1] << 8);
        septets.push_back(static_cast<uint8_t>((v >> (bit % 8)) & 0x7F));
    }
    return septets;
}

std::vector<uint8_t> EncodeSubmit(const Sms& sms)
{
    std::vector<uint8_t> out;
    out.push_back(0x00);  // the service centre of the device's settings
    // The low bits 01 mark a submit and 0x40 announces a user-data header. The validity-period
    // bits stay zero, so the user data follows the coding byte directly.
    out.push_back(static_cast<uint8_t>(0x01 | (sms.header.empty() ? 0 : 0x40)));
    out.push_back(static_cast<uint8_t>(sms.messageReference));
    PutAddress(out, sms.address, sms.typeOfNumber);
    out.push_back(0x00);
    out.push_back(Dcs(sms.coding));
    PutUserData(out, sms);
    return out;
}

std::vector<uint8_t> EncodeDeliver(const Sms& sms)
{
    std::vector<uint8_t> out;
    out.push_back(0x00);
    out.push_back(static_cast<uint8_t>(0x04 | (sms.header.empty() ? 0 : 0x40)));
    PutAddress(out, sms.address, sms.typeOfNumber);
    out.push_back(0x00);
    out.push_back(Dcs(sms.coding));
    // The stamp has two-digit years and whole seconds, so the century and the milliseconds are not
    // carried.
    const UtcTime t = ToUtc(sms.timeStamp);
    out.push_back(Bcd2(t.year % 100));
    out.push_back(Bcd2(t.month));
    out.push_back(Bcd2(t.day));
    out.push_back(Bcd2(t.hour));
    out.push_back(Bcd2(t.minute));
    out.push_back(Bcd2(t.second));
    out.push_back(0x00);  // UTC
    PutUserData(out, sms);
    return out;
}

// Fields are read strictly in PDU order and written to out as they come, so after a failure out
// may be partly filled.
bool DecodeSubmit(const std::vector<uint8_t>& pdu, Sms* out, std::string* error)
{
    Reader r(pdu, error);
    uint8_t scaLength = 0, first = 0, reference = 0;
    std::vector<uint8_t> sca;
    if (!r.Byte(&scaLength) || !r.Take(scaLength, &sca) || !r.Byte(&first))
        return false;
    if ((first & 0x03) != 0x01)
        return r.Fail("not an SMS-SUBMIT");
    if (!r.Byte(&reference) || !ReadAddress(r, out) || !ReadCoding(r, out))
        return false;
    out->messageReference = reference;
    // The validity period, when there is one: relative 1 octet, else 7.
    int vpf = (first >> 3) & 3;
    std::vector<uint8_t> vp;
    // The period's value is not kept, but its bytes must be consumed or the user-data length would
    // be read from them. A first octet of 0x11 gives format 2 and so one byte.
    if (vpf != 0 && !r.Take(vpf == 2 ? 1 : 7, &vp))
        return false;
    if (!ReadUserData(r, (first & 0x40) != 0, out))
        return false;
    // Leftover bytes mean that the length fields and the PDU disagree, so they fail the decode.
    return r.AtEnd() || r.Fail("bytes after the user data");
}

bool DecodeDeliver(const std::vector<uint8_t>& pdu, Sms* out, std::string* error)
{
    Reader r(pdu, error);
    uint8_t scaLength = 0, first = 0;
    std::vector<uint8_t> sca, scts;
    if (!r.Byte(&scaLength) || !r.Take(scaLength, &sca) || !r.Byte(&first))
        return false;
    if ((first & 0x03) != 0x00)
        return r.Fail("not an SMS-DELIVER");
    if (!ReadAddress(r, out) || !ReadCoding(r, out) || !r.Take(7, &scts))
        return false;
    UtcTime t;
    int year = FromBcd2(scts[0]);
    // Two-digit years below 70 belong to this century: 69 is 2069 and 70 is 1970.
    t.year = year < 70 ? 2000 + year : 1900 + year;
    t.month = FromBcd2(scts[1]);
    t.day = FromBcd2(scts[2]);
    t.hour = FromBcd2(scts[3]);
    t.minute = FromBcd2(scts[4]);
    t.second = FromBcd2(scts[5]);
    // The zone in quarter hours, bit 3 of its first digit the sign.
    int quarters = (scts[6] & 0x07) * 10 + (scts[6] >> 4);
    if (scts[6] & 0x08)
        quarters = -quarters;
    // The stamp is local time, so the zone is subtracted. 0x80 reads as 8 quarters, and 15:16:59
    // becomes 13:16:59 UTC.
    out->timeStamp = FromUtc(t) - static_cast<int64_t>(quarters) * 15 * 60 * 1000;
    if (!ReadUserData(r, (first & 0x40) != 0, out))
        return false;
    return r.AtEnd() || r.Fail("bytes after the user data");
}

UtcTime ToUtc(int64_t millis)
{
    // Days from the civil calendar's era arithmetic, exact for every int64
    // day count that a time stamp can reach.
    int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t inDay = seconds - days * 86400;
    UtcTime t;
    t.millisecond = static_cast<int>(millis - seconds * 1000);
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    // Day 0 was a Thursday, which 11 % 7 = 4 gives. Adding 11 instead of 4 keeps the sum positive
    // when days % 7 is negative.
    t.weekday = static_cast<int>(((days % 7) + 11) % 7);
    // Days are recounted from 1 March of year 0, which puts the leap day at the end of each
    // counted year. An era is 400 years or 146097 days. Day 0 gives era 4, yoe 369 and doy 306,
    // hence 1 January 1970.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

// Runs the steps of ToUtc backwards with the same March-based year; the weekday is ignored.
// January 1970 counts as year 1969, month 10, so its first day has doy 306 and days comes out as
// 0.
int64_t FromUtc(const UtcTime& t)
{
    int64_t y = t.year - (t.month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (t.month > 2 ? t.month - 3 : t.month + 9) + 2) / 5 + t.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + static_cast<int64_t>(t.second) * 1000 + t.millisecond;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

bool FromHex(const std::string& text, std::vector<uint8_t>* bytes)
{
    auto nibble = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    // An odd length is refused before bytes is touched, while a bad digit later leaves the pairs
    // read so far. Empty text succeeds with no bytes.
    if (text.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]);
        int low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

}  // namespace sim::radio
