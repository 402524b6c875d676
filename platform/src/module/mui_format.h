// The language-module file (".mui"): the strings, dialog templates, menu bars
// and raw resources of one program in one language. Built by tools/rc, read
// by LoadLibraryExW(..., LOAD_LIBRARY_AS_DATAFILE). All numbers are
// little-endian; every offset counts from the start of the file.
//
//   MuiHeader                          at 0
//   MuiStringEntry[stringCount]        at stringsOffset, ids ascending
//   MuiResourceEntry[resourceCount]    at resourcesOffset
//   text blocks and resource data      anywhere after the header
//
// A text block is a WORD length n, n UTF-16 units and a zero unit, on a
// 2-byte boundary; a string entry points at its length word, so that the
// string handed out by LoadStringW is terminated and knows its length.
// Resource types and names are integer ids below 0x10000, or (high bit set)
// the offset of a text block holding the name; names compare without case.
// Resource data starts on a 4-byte boundary.
//
// Resource data layouts:
//   RT_DIALOG   the window system's dialog template: DLGTEMPLATE, menu 0,
//               class 0, title, then (DS_SETFONT) point size and face; each
//               item DWORD-aligned: DLGITEMTEMPLATE, class (0xFFFF and the
//               atom of a predefined class: 0x80 button, 0x81 edit, 0x82
//               static, 0x83 list box, 0x84 scroll bar, 0x85 combo box; or a
//               class name), text, and a zero WORD of creation data.
//   menu bar    type RT_RCDATA with the menu bar's id, WORDs: menu id (0 for
//               none), button count, then per button: image, command id,
//               state, style, string id of the text, 0, sub-menu index
//               (0xFFFF: none).
//   others      the bytes as given (RCDATA, "REGISTRY", "TYPELIB", icons).
//
// The loader checks every count, offset and length against the file; a file
// that fails a check does not load (ERROR_BAD_FORMAT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::module {

constexpr char kMuiMagic[8] = {'M', 'O', 'L', 'T', 'R', 'A', 'M', 'U'};
constexpr uint32_t kMuiVersion = 1;
constexpr uint32_t kMuiNameFlag = 0x80000000u;

struct MuiHeader {
    char magic[8];
    uint32_t version;
    uint32_t fileSize;  // must equal the file's size
    uint16_t language;  // LANGID of the texts
    uint16_t reserved;
    uint32_t stringCount;
    uint32_t stringsOffset;
    uint32_t resourceCount;
    uint32_t resourcesOffset;
};
static_assert(sizeof(MuiHeader) == 36);

struct MuiStringEntry {
    uint32_t id;
    uint32_t offset;  // of the text block
};
static_assert(sizeof(MuiStringEntry) == 8);

struct MuiResourceEntry {
    uint32_t type;  // id, or kMuiNameFlag | offset of a text block
    uint32_t name;  // id, or kMuiNameFlag | offset of a text block
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(MuiResourceEntry) == 16);

// The menu-bar button record of the RT_RCDATA menu-bar layout.
struct MenuBarButton {
    uint16_t image;
    uint16_t command;
    uint16_t state;
    uint16_t style;
    uint16_t textId;
    uint16_t zero;
    uint16_t subMenu;
};
static_assert(sizeof(MenuBarButton) == 14);

// A checked, read-only view of a language module held in memory.
class MuiImage {
public:
    MuiImage() = default;
    MuiImage(const MuiImage&) = delete;  // the tables point into the bytes
    MuiImage& operator=(const MuiImage&) = delete;
    MuiImage(MuiImage&&) = default;
    MuiImage& operator=(MuiImage&&) = default;

    // Checks every structure of the file; false (and the reason) when any
    // count, offset or length does not fit.
    bool Parse(std::vector<unsigned char> bytes, std::string* reason);

    uint16_t Language() const { return language_; }
    // The terminated text of a string id, or nullptr; length in units.
    const char16_t* FindString(uint32_t id, size_t* length) const;
    // The entry of a resource; type and name as the Win32 calls take them.
    const MuiResourceEntry* FindEntry(const char16_t* type, const char16_t* name) const;
    bool Owns(const MuiResourceEntry* entry) const;
    const unsigned char* Data(const MuiResourceEntry* entry) const { return bytes_.data() + entry->offset; }

    // Whether a resource type exists at all (for the error code).
    bool HasType(const char16_t* type) const;

private:
    bool Matches(uint32_t field, const char16_t* wanted) const;
    const char16_t* Text(uint32_t offset, size_t* length) const;

    std::vector<unsigned char> bytes_;
    uint16_t language_ = 0;
    const MuiStringEntry* strings_ = nullptr;
    uint32_t stringCount_ = 0;
    const MuiResourceEntry* resources_ = nullptr;
    uint32_t resourceCount_ = 0;
};

// Writes a language module (the resource compiler's back end).
class MuiWriter {
public:
    explicit MuiWriter(uint16_t language) : language_(language) {}
    // False when the id is already taken.
    bool AddString(uint32_t id, const std::u16string& text);
    // type/name: an integer id (below 0x10000) or a name.
    struct Key {
        uint32_t id = 0;
        std::u16string name;  // used when not empty
    };
    bool AddResource(const Key& type, const Key& name, const std::vector<unsigned char>& data);
    std::vector<unsigned char> Build() const;

private:
    uint16_t language_;
    std::vector<std::pair<uint32_t, std::u16string>> strings_;
    struct Resource {
        Key type;
        Key name;
        std::vector<unsigned char> data;
    };
    std::vector<Resource> resources_;
};

}  // namespace platform::module
