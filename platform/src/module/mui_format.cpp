/*
 * Reads and writes language modules: a header, a table of strings sorted by id, a table of
 * resources, then the texts and data they point to. Parse checks the offsets and counts against
 * the file's size before it keeps the bytes, so the lookups afterwards follow them without further
 * checks. The writer gathers strings and resources, refusing duplicates, and Build lays them out
 * under the alignment and order rules that Parse demands. Texts are stored as a 16-bit length, the
 * UTF-16 units and a zero.
 */
#include "module/mui_format.h"

#include <algorithm>
#include <cstring>

#include <windows.h>

namespace platform::module {

namespace {

// Copies instead of casting, so the offset need not be aligned for T. There is no bounds check;
// callers establish first that the value lies inside the file.
template <class T>
T ReadAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Whether a text block lies wholly inside the file, aligned and terminated.
bool TextFits(const std::vector<unsigned char>& bytes, uint32_t offset)
{
    if (offset % 2 != 0 || uint64_t(offset) + 2 > bytes.size())
        return false;
    uint16_t length = ReadAt<uint16_t>(bytes, offset);
    // Computed in 64 bits so that a large offset cannot wrap past the size test. A text of 3 units
    // at offset 100 ends at 100 + 2 + 6 + 2 = 110, with its zero at 108.
    uint64_t end = uint64_t(offset) + 2 + uint64_t(length) * 2 + 2;
    if (end > bytes.size())
        return false;
    return ReadAt<uint16_t>(bytes, static_cast<size_t>(end - 2)) == 0;
}

bool TableFits(const std::vector<unsigned char>& bytes, uint32_t offset, uint32_t count, size_t entrySize)
{
    // An empty table passes with whatever offset it has, since Parse then sets the table pointer
    // to null and does not use the offset.
    if (count == 0)
        return true;
    return offset % 4 == 0 && offset >= sizeof(MuiHeader) &&
           uint64_t(offset) + uint64_t(count) * entrySize <= bytes.size();
}

// A key is either the flag combined with the offset of a text, or a plain number from 1 to 0xFFFF.
// Zero and larger numbers are refused.
bool KeyFits(const std::vector<unsigned char>& bytes, uint32_t key)
{
    if (key & kMuiNameFlag)
        return TextFits(bytes, key & ~kMuiNameFlag);
    return key != 0 && key < 0x10000;
}

bool Fail(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
    return false;
}

}  // namespace

// The image is emptied before anything is checked, so a failed Parse leaves it without strings or
// resources, including those of an earlier success. The reason pointer may be null.
bool MuiImage::Parse(std::vector<unsigned char> bytes, std::string* reason)
{
    *this = MuiImage();
    if (bytes.size() < sizeof(MuiHeader))
        return Fail(reason, "shorter than its header");
    MuiHeader header = ReadAt<MuiHeader>(bytes, 0);
    if (std::memcmp(header.magic, kMuiMagic, sizeof kMuiMagic) != 0)
        return Fail(reason, "not a language module");
    if (header.version != kMuiVersion)
        return Fail(reason, "unknown version");
    if (header.fileSize != bytes.size())
        return Fail(reason, "size does not match the header");
    if (!TableFits(bytes, header.stringsOffset, header.stringCount, sizeof(MuiStringEntry)))
        return Fail(reason, "string table outside the file");
    if (!TableFits(bytes, header.resourcesOffset, header.resourceCount, sizeof(MuiResourceEntry)))
        return Fail(reason, "resource table outside the file");

    for (uint32_t i = 0; i < header.stringCount; ++i) {
        MuiStringEntry entry = ReadAt<MuiStringEntry>(bytes, header.stringsOffset + size_t(i) * sizeof entry);
        if (!TextFits(bytes, entry.offset))
            return Fail(reason, "string text outside the file or unterminated");
        // FindString does a binary search, which needs ascending ids. Equal neighbours are refused
        // too, so an id occurs once.
        if (i > 0 &&
            ReadAt<MuiStringEntry>(bytes, header.stringsOffset + size_t(i - 1) * sizeof entry).id >= entry.id)
            return Fail(reason, "string ids not ascending");
    }
    for (uint32_t i = 0; i < header.resourceCount; ++i) {
        MuiResourceEntry entry = ReadAt<MuiResourceEntry>(bytes, header.resourcesOffset + size_t(i) * sizeof entry);
        if (!KeyFits(bytes, entry.type) || !KeyFits(bytes, entry.name))
            return Fail(reason, "bad resource type or name");
        if (entry.offset % 4 != 0 || uint64_t(entry.offset) + entry.size > bytes.size())
            return Fail(reason, "resource data outside the file");
    }

    // The bytes move into the member before the table pointers are taken, because strings_ and
    // resources_ point into that buffer. The entries are read in place through these pointers,
    // which is why TableFits insists on offsets divisible by 4.
    bytes_ = std::move(bytes);
    language_ = header.language;
    stringCount_ = header.stringCount;
    resourceCount_ = header.resourceCount;
    strings_ = stringCount_ ? reinterpret_cast<const MuiStringEntry*>(bytes_.data() + header.stringsOffset)
                            : nullptr;
    resources_ = resourceCount_ ? reinterpret_cast<const MuiResourceEntry*>(bytes_.data() + header.resourcesOffset)
                                : nullptr;

    // The same type and name twice would make lookups depend on order.
    for (uint32_t i = 0; i < resourceCount_; ++i)
        for (uint32_t j = i + 1; j < resourceCount_; ++j) {
            const MuiResourceEntry& a = resources_[i];
            const MuiResourceEntry& b = resources_[j];
            // Runs after the members are set because Text reads bytes_. A number never equals a
            // name, and names are compared without case, so "ICON" and "icon" of one type collide.
            auto same = [&](uint32_t x, uint32_t y) {
                if ((x & kMuiNameFlag) != (y & kMuiNameFlag))
                    return false;
                if (!(x & kMuiNameFlag))
                    return x == y;
                return _wcsicmp(Text(x & ~kMuiNameFlag, nullptr), Text(y & ~kMuiNameFlag, nullptr)) == 0;
            };
            if (same(a.type, b.type) && same(a.name, b.name)) {
                *this = MuiImage();
                return Fail(reason, "resource defined twice");
            }
        }
    return true;
}

// The offset is that of the length word; the characters start 2 bytes later and end with a zero.
// The length counts UTF-16 units without that zero. The pointer belongs to the image's buffer.
const char16_t* MuiImage::Text(uint32_t offset, size_t* length) const
{
    if (length)
        *length = ReadAt<uint16_t>(bytes_, offset);
    return reinterpret_cast<const char16_t*>(bytes_.data() + offset + 2);
}

const char16_t* MuiImage::FindString(uint32_t id, size_t* length) const
{
    const MuiStringEntry* end = strings_ + stringCount_;
    const MuiStringEntry* found = std::lower_bound(
        strings_, end, id, [](const MuiStringEntry& e, uint32_t want) { return e.id < want; });
    // lower_bound stops at the first id not below the wanted one, so an absent id lands on a
    // larger neighbour or the end. With ids 3 and 7, asking for 5 finds 7 and returns nullptr.
    if (found == end || found->id != id)
        return nullptr;
    return Text(found->offset, length);
}

bool MuiImage::Matches(uint32_t field, const char16_t* wanted) const
{
    // The wanted value is a number when its pointer value is below 0x10000, and must not be read
    // as text then. A named entry does not match a number.
    if (IS_INTRESOURCE(wanted))
        return !(field & kMuiNameFlag) && field == LOWORD(wanted);
    if (!(field & kMuiNameFlag))
        return false;
    return _wcsicmp(Text(field & ~kMuiNameFlag, nullptr), wanted) == 0;
}

const MuiResourceEntry* MuiImage::FindEntry(const char16_t* type, const char16_t* name) const
{
    for (uint32_t i = 0; i < resourceCount_; ++i)
        if (Matches(resources_[i].type, type) && Matches(resources_[i].name, name))
            return &resources_[i];
    return nullptr;
}

bool MuiImage::HasType(const char16_t* type) const
{
    for (uint32_t i = 0; i < resourceCount_; ++i)
        if (Matches(resources_[i].type, type))
            return true;
    return false;
}

bool MuiImage::Owns(const MuiResourceEntry* entry) const
{
    // Compares addresses without reading the entry, so a pointer from another image can be asked
    // about.
    return resourceCount_ && entry >= resources_ && entry < resources_ + resourceCount_;
}

bool MuiWriter::AddString(uint32_t id, const std::u16string& text)
{
    for (const auto& s : strings_)
        if (s.first == id)
            return false;
    // The stored length has 16 bits, so 0xFFFF units is the longest text that can be written.
    if (text.size() > 0xFFFF)
        return false;
    strings_.emplace_back(id, text);
    return true;
}

bool MuiWriter::AddResource(const Key& type, const Key& name, const std::vector<unsigned char>& data)
{
    // A key with an empty name stands for its id. The comparison follows the one in Parse, so that
    // a pair accepted here is not refused as a duplicate on reading.
    auto same = [](const Key& a, const Key& b) {
        if (a.name.empty() != b.name.empty())
            return false;
        return a.name.empty() ? a.id == b.id : _wcsicmp(a.name.c_str(), b.name.c_str()) == 0;
    };
    auto valid = [](const Key& k) {
        return k.name.empty() ? (k.id != 0 && k.id < 0x10000) : k.name.size() <= 0xFFFF;
    };
    if (!valid(type) || !valid(name))
        return false;
    for (const Resource& r : resources_)
        if (same(r.type, type) && same(r.name, name))
            return false;
    resources_.push_back({type, name, data});
    return true;
}

std::vector<unsigned char> MuiWriter::Build() const
{
    std::vector<std::pair<uint32_t, std::u16string>> strings = strings_;
    std::sort(strings.begin(), strings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<unsigned char> out(sizeof(MuiHeader), 0);
    // Pads with zeros up to the next multiple: a size of 13 aligned to 4 becomes (13 + 3) / 4 * 4
    // = 16.
    auto align = [&](size_t to) { out.resize((out.size() + to - 1) / to * to, 0); };
    auto put = [&](size_t at, const void* data, size_t n) { std::memcpy(out.data() + at, data, n); };
    // Returns the offset of the length word. "Hi" takes 2 + 4 + 2 = 8 bytes, and the closing zero
    // comes from the resize. Growing may move the buffer, so put works with offsets and not with
    // kept pointers.
    auto appendText = [&](const std::u16string& text) {
        align(2);
        uint32_t at = static_cast<uint32_t>(out.size());
        uint16_t length = static_cast<uint16_t>(text.size());
        out.resize(out.size() + 2 + text.size() * 2 + 2, 0);
        put(at, &length, 2);
        if (!text.empty())
            put(at + 2, text.data(), text.size() * 2);
        return at;
    };

    align(4);
    uint32_t stringsOffset = static_cast<uint32_t>(out.size());
    // Both tables are reserved as zeros first and filled in later, because an entry needs the
    // offset of a text or data block that is only appended afterwards.
    out.resize(out.size() + strings.size() * sizeof(MuiStringEntry), 0);
    uint32_t resourcesOffset = static_cast<uint32_t>(out.size());
    out.resize(out.size() + resources_.size() * sizeof(MuiResourceEntry), 0);

    for (size_t i = 0; i < strings.size(); ++i) {
        MuiStringEntry entry{strings[i].first, appendText(strings[i].second)};
        put(stringsOffset + i * sizeof entry, &entry, sizeof entry);
    }
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& r = resources_[i];
        MuiResourceEntry entry{};
        entry.type = r.type.name.empty() ? r.type.id : kMuiNameFlag | appendText(r.type.name);
        entry.name = r.name.name.empty() ? r.name.id : kMuiNameFlag | appendText(r.name.name);
        // The type and name texts are appended before this point, as they would otherwise shift
        // the end of the buffer. Only then is it aligned and taken as the data's offset.
        align(4);
        entry.offset = static_cast<uint32_t>(out.size());
        entry.size = static_cast<uint32_t>(r.data.size());
        out.insert(out.end(), r.data.begin(), r.data.end());
        put(resourcesOffset + i * sizeof entry, &entry, sizeof entry);
    }

    // Written last, when the final size is known; Parse refuses a file whose size differs from
    // fileSize.
    MuiHeader header{};
    std::memcpy(header.magic, kMuiMagic, sizeof kMuiMagic);
    header.version = kMuiVersion;
    header.fileSize = static_cast<uint32_t>(out.size());
    header.language = language_;
    header.stringCount = static_cast<uint32_t>(strings.size());
    header.stringsOffset = strings.empty() ? 0 : stringsOffset;
    header.resourceCount = static_cast<uint32_t>(resources_.size());
    header.resourcesOffset = resources_.empty() ? 0 : resourcesOffset;
    put(0, &header, sizeof header);
    return out;
}

}  // namespace platform::module
