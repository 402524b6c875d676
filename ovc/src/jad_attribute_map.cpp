/*
 * Reads text line by line, turns descriptor text into a map of attributes, and looks values up as
 * text or as decoded base64. Parsing goes through KamsSplitLines, whose callback fills a local map
 * that reaches the caller only on success. A binary attribute is looked up first and then decoded,
 * so a missing name gives an empty array.
 */
#include "jad_attribute_map.h"

#include "kams_lines.h"

#include "utils/exceptions.h"

#include <cstring>

int TextLineReader::ReadLine(std::string& line, DWORD* next, bool peek)
{
    line.clear();
    if (position_ >= size_)
        return 0;
    DWORD end = position_;
    while (end < size_ && text_[end] != '\r' && text_[end] != '\n')
        ++end;
    line.assign(text_ + position_, end - position_);
    DWORD after = end;
    if (after < size_ && text_[after] == '\r')
        ++after;
    // CR LF ends one line, not two: in "a\r\nb" the next line starts at 3. LF CR counts as two
    // ends, with an empty line between.
    if (after < size_ && text_[after] == '\n' && (after == end || text_[end] == '\r'))
        ++after;
    if (next)
        *next = after;
    if (!peek)
        position_ = after;
    return 1;
}

void TextLineReader::SetPosition(DWORD position)
{
    // A position equal to the size is allowed; the next ReadLine then returns 0.
    if (position > size_)
        throw IllegalArgumentException(u"ptr is invalid");
    position_ = position;
}

void JadParseAttributes(JadAttributeMap& map, const char* text, DWORD size)
{
    map.clear();
    if (!text || size == 0)
        return;
    std::string copy(text, size);
    JadAttributeMap read;
    // A key that comes twice keeps its later value.
    auto add = [](void* context, const char* key, uint32_t keyLength, const char* value, uint32_t valueLength) {
        (*static_cast<JadAttributeMap*>(context))[std::string(key, keyLength)] = std::string(value, valueLength);
        return 0;
    };
    // A descriptor the parser refuses has no attributes here either.
    if (KamsSplitLines(copy.data(), size, KamsDescriptorMode::Jad, add, &read) == 0)
        map.swap(read);
}

bool JadHasAttribute(const JadAttributeMap& map, const std::string& name)
{
    return map.find(name) != map.end();
}

std::string& JadGetAttribute(const JadAttributeMap& map, std::string& value, const std::string& name)
{
    auto it = map.find(name);
    if (it == map.end())
        value.clear();
    else
        value = it->second;
    return value;
}

namespace {

int Sextet(char c)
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

}  // namespace

void DecodeBase64(const std::string& text, ByteArray& out)
{
    out.Resize(0);
    // Each four characters give three bytes and a remainder at most two, so this is enough.
    out.EnsureCapacity(static_cast<int>(text.size() / 4 * 3 + 3));
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = Sextet(c);
        // Padding, line breaks and other foreign characters are skipped and do not end the
        // decoding.
        if (v < 0)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.AppendByte(static_cast<uint8_t>(bits >> 16));
            out.AppendByte(static_cast<uint8_t>(bits >> 8));
            out.AppendByte(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Two or three sextets left hold one or two bytes; a single one holds none.
    if (count == 2) {
        // Two sextets are 12 bits, of which the low 4 are dropped: "TQ" is 19 and 16, 1232
        // together, and 1232 >> 4 is 77, 'M'.
        out.AppendByte(static_cast<uint8_t>(bits >> 4));
    } else if (count == 3) {
        // Three sextets are 18 bits, of which the low 2 are dropped: "TWE" gives 77 and 97, "Ma".
        out.AppendByte(static_cast<uint8_t>(bits >> 10));
        out.AppendByte(static_cast<uint8_t>(bits >> 2));
    }
}

void JadDecodeBinaryAttribute(const JadAttributeMap& map, const std::string& name, ByteArray& out)
{
    std::string value;
    DecodeBase64(JadGetAttribute(map, value, name), out);
}
