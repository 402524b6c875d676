// Message boxes on a device as the device tool shows and answers them: the
// system's message boxes and the programs' own full-screen boxes (a dialog
// whose text lies in a text view inside it), with the process that shows
// each.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tools::device {

struct OpenBox {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    std::u16string caption;
    std::u16string text;
    // True for a system message box (MessageBoxW): the platform answers
    // those by the device's script itself.
    bool system = false;
    // The answers it takes (IDOK, IDYES, ...), in the box's order.
    std::vector<int> buttons;
};

// "IDOK", "IDCANCEL", "IDYES" or "IDNO"; null for another id.
const char* AnswerName(int id);
// The id of such a name, 0 for another text.
int AnswerId(const std::string& name);

std::vector<OpenBox> OpenBoxes();

// Ends the box as if its button were pressed; false when the box has no
// such button.
bool AnswerBox(const OpenBox& box, int answer);

// A program's own box that a scripted answer (moltra-device answer, given
// before the box opened) matches is answered with it, and kept in the
// device's box history as a system box would be. True when it was answered.
bool AnswerByScript(const OpenBox& box);

}  // namespace tools::device
