/*
 * A binary module of strings and resources is written with MuiWriter and read back with
 * MuiImage::Parse. The first test checks lookups on the sample and the entries the writer refuses.
 * The second copies the same good bytes, damages one part per case and expects Parse to fail with
 * a reason. Damage is placed by offsets read from the sample's own header, so the cases rely on
 * the order in which the writer lays out its entries.
 */
#include "module/mui_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using platform::module::MuiHeader;
using platform::module::MuiImage;
using platform::module::MuiResourceEntry;
using platform::module::MuiStringEntry;
using platform::module::MuiWriter;

// Strings go in as 7 then 2, yet the file holds them by rising id, so the second string entry is
// "seven". An id is a number and a text; number 0 means the text is the name. The damage cases
// depend on these contents.
std::vector<unsigned char> Sample()
{
    MuiWriter writer(0x0412);
    writer.AddString(7, u"seven");
    writer.AddString(2, u"");
    writer.AddResource({10, u""}, {5, u""}, {1, 2, 3});
    writer.AddResource({0, u"REGISTRY"}, {101, u""}, {'r', 'g', 's'});
    writer.AddResource({0, u"TypeLib"}, {0, u"Main"}, {});
    return writer.Build();
}

// Copies with memcpy because a byte offset need not be aligned for T. There is no bounds check, so
// offset + sizeof(T) must lie within bytes.
template <class T>
T At(const std::vector<unsigned char>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The counterpart of At, with the same need for room. Callers name T to fix how many bytes are
// written, since a bare b.size() - 4 would write a whole size_t.
template <class T>
void Put(std::vector<unsigned char>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(MuiFormat, WrittenModulesReadBack)
{
    MuiImage image;
    std::string reason;
    ASSERT_TRUE(image.Parse(Sample(), &reason)) << reason;
    EXPECT_EQ(image.Language(), 0x0412);
    // Starts at a wrong value so that the check below proves FindString wrote the length.
    size_t length = 99;
    const char16_t* text = image.FindString(7, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"seven");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(text)[-1], 5);  // the length word before the text
    // An empty string is found with length 0, while an absent one gives null; the pointer tells
    // them apart, not the length.
    ASSERT_NE(image.FindString(2, &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(image.FindString(3, &length), nullptr);

    // Numeric ids travel as small pointer values, the Win32 convention, so one parameter takes
    // either a number or a name.
    const MuiResourceEntry* raw = image.FindEntry(reinterpret_cast<const char16_t*>(10),
                                                  reinterpret_cast<const char16_t*>(5));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->size, 3u);
    EXPECT_EQ(image.Data(raw)[2], 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.Data(raw)) % 4, 0u);
    // Names match without regard to case: stored as REGISTRY, found as registry.
    EXPECT_NE(image.FindEntry(u"registry", reinterpret_cast<const char16_t*>(101)), nullptr);
    EXPECT_NE(image.FindEntry(u"TYPELIB", u"main"), nullptr);
    EXPECT_EQ(image.FindEntry(u"TYPELIB", reinterpret_cast<const char16_t*>(1)), nullptr);
    EXPECT_FALSE(image.HasType(u"nothing"));

    MuiWriter writer(0x0409);
    // Holds only if the first add succeeds and the repeat is refused. With !A || B expected false,
    // A must be true and B false.
    EXPECT_FALSE(!writer.AddString(1, u"a") || writer.AddString(1, u"b"));
    EXPECT_FALSE(!writer.AddResource({10, u""}, {1, u""}, {}) || writer.AddResource({10, u""}, {1, u""}, {}));
    // Numeric ids must fit 16 bits, so 0x10000 is one too large.
    EXPECT_FALSE(writer.AddResource({0x10000, u""}, {1, u""}, {}));
}

// Every structure of a damaged file is caught, whatever the damage.
TEST(MuiFormat, DamagedFilesAreRefused)
{
    const std::vector<unsigned char> good = Sample();
    MuiHeader header = At<MuiHeader>(good, 0);
    auto firstString = At<MuiStringEntry>(good, header.stringsOffset);
    auto secondString = At<MuiStringEntry>(good, header.stringsOffset + sizeof(MuiStringEntry));
    auto firstResource = At<MuiResourceEntry>(good, header.resourcesOffset);
    // The numbered type 10 is stored ahead of the named ones, so the second entry is the first
    // with a named type. Within an entry the type is at 0, the name at 4, the data offset at 8 and
    // the size at 12.
    size_t namedType = header.resourcesOffset + sizeof(MuiResourceEntry);

    // Large values probe overflow: 0x20000000 entries of eight bytes would make 2^32, which wraps
    // to 0 in 32 bits, and a size of 0xFFFFFFF0 wraps when an offset of 16 or more is added.
    struct Case {
        const char* what;
        // Changes the bytes in place. The unterminated case skips the 2-byte length and the five
        // 2-byte letters of "seven" to hit its terminator. The name text case sets the top bit,
        // which marks an offset to text instead of a number.
        std::function<void(std::vector<unsigned char>&)> damage;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short", [](auto& b) { b.resize(20); }},
        {"magic", [](auto& b) { b[0] = 'X'; }},
        {"version", [](auto& b) { Put<uint32_t>(b, 8, 2); }},
        {"size smaller", [](auto& b) { b.pop_back(); }},
        {"size larger", [](auto& b) { b.push_back(0); }},
        {"string count", [&](auto& b) { Put<uint32_t>(b, offsetof(MuiHeader, stringCount), 0x20000000); }},
        {"string table", [&](auto& b) { Put<uint32_t>(b, offsetof(MuiHeader, stringsOffset), b.size() - 4); }},
        {"resource count", [&](auto& b) { Put<uint32_t>(b, offsetof(MuiHeader, resourceCount), 0xFFFFFFFF); }},
        {"string offset", [&](auto& b) { Put<uint32_t>(b, header.stringsOffset + 4, b.size() + 2); }},
        {"string odd", [&](auto& b) { Put<uint32_t>(b, header.stringsOffset + 4, firstString.offset + 1); }},
        {"string length", [&](auto& b) { Put<uint16_t>(b, secondString.offset, 0xFFFF); }},
        {"unterminated", [&](auto& b) { Put<uint16_t>(b, secondString.offset + 2 + 5 * 2, u'x'); }},
        {"ids order", [&](auto& b) { Put<uint32_t>(b, header.stringsOffset, 9); }},
        {"data bounds", [&](auto& b) { Put<uint32_t>(b, header.resourcesOffset + 12, 0xFFFFFFF0); }},
        {"data offset", [&](auto& b) { Put<uint32_t>(b, header.resourcesOffset + 8, firstResource.offset + 2); }},
        {"type zero", [&](auto& b) { Put<uint32_t>(b, header.resourcesOffset, 0); }},
        {"type large", [&](auto& b) { Put<uint32_t>(b, header.resourcesOffset, 0x10000); }},
        {"name text", [&](auto& b) { Put<uint32_t>(b, namedType, 0x80000000u | (b.size() - 2)); }},
        {"twice",
         [&](auto& b) {
             // Gives the second entry type 10 and name 5, the same pair as the first, so the
             // lookup key is no longer unique.
             Put<uint32_t>(b, namedType, 10);
             Put<uint32_t>(b, namedType + 4, 5);
         }},
    };
    for (const Case& c : cases) {
        // Starts again from the good bytes, so a refusal comes from this case's damage alone.
        std::vector<unsigned char> bytes = good;
        c.damage(bytes);
        MuiImage image;
        std::string reason;
        EXPECT_FALSE(image.Parse(bytes, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
}

}  // namespace
