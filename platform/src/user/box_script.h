// Device-wide script of message-box answers and the history of boxes shown
// (devices/display/boxes.script and boxes.log; one tab-separated record a
// line, text fields escaped, so any caption or text round-trips).
#pragma once

#include <windef.h>

#include <string>
#include <vector>

namespace platform::user::boxscript {

struct Record_ {
    std::u16string caption;
    std::u16string text;
    UINT type = 0;
    int answer = 0;
};

void Add(const std::u16string& captionPart, const std::u16string& textPart, int answer);
void Clear();
// The answer of the first rule matching the box, or 0.
int Match(const std::u16string& caption, const std::u16string& text);
void Record(const std::u16string& caption, const std::u16string& text, UINT type, int answer);
std::vector<Record_> History();

}  // namespace platform::user::boxscript
