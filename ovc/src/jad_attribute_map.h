// The descriptor as a name-to-value map, for the signature checks: the
// attributes exactly as the Kams descriptor parser reads them (the same
// lines, names and trimmed values), and the Base64 decoding of binary
// values.
#pragma once

#include <windows.h>

#include "utils/byte_array.h"

#include <map>
#include <string>

// One value per name; a later line with the same name replaces the value.
using JadAttributeMap = std::map<std::string, std::string>;

class TextLineReader {
public:
    TextLineReader(const char* text, DWORD size) : text_(text), size_(text ? size : 0) {}

    // 0 at the end of the text; else 1 with the line without its line end
    // (CR, LF or CR LF) and, in next, the position after the line end. The
    // position moves there unless peek is set.
    int ReadLine(std::string& line, DWORD* next, bool peek);
    // Throws IllegalArgumentException "ptr is invalid" outside 0 … size.
    void SetPosition(DWORD position);
    DWORD GetPosition() const { return position_; }

private:
    const char* text_;
    DWORD size_;
    DWORD position_ = 0;
};

// Clears map and fills it from JAD text; a text the descriptor parser
// refuses leaves it empty.
void JadParseAttributes(JadAttributeMap& map, const char* text, DWORD size);
bool JadHasAttribute(const JadAttributeMap& map, const std::string& name);
// The value, or an empty string when the name is absent.
std::string& JadGetAttribute(const JadAttributeMap& map, std::string& value, const std::string& name);

// Standard Base64 (A-Z, a-z, 0-9, '+', '/'); every other character is
// skipped. An empty text gives an empty array.
void DecodeBase64(const std::string& text, ByteArray& out);
// The attribute's value decoded; an absent attribute gives an empty array.
void JadDecodeBinaryAttribute(const JadAttributeMap& map, const std::string& name, ByteArray& out);
