// The device control API of the user interface, for tests and the device
// tool (which may run in another process): read the window tree, answer
// message boxes (directly or by script), press dialog buttons and soft keys,
// inject keys and the pen, take a screenshot.
//
//   control::ScriptMessageBox(u"Java", u"", IDYES);   // answers matching boxes at once
//   std::vector<control::Box> boxes = control::OpenMessageBoxes();
//   control::AnswerMessageBox(boxes[0].hwnd, IDOK);
//   control::Screenshot("/tmp/screen.png");
#pragma once

#include <windows.h>
#include <winuser.h>

#include <string>
#include <vector>

namespace platform::user::control {

struct Node {
    HWND hwnd = nullptr;
    DWORD pid = 0;
    DWORD tid = 0;
    std::u16string className;
    std::u16string title;
    DWORD style = 0;
    int id = 0;
    RECT rect{};  // screen coordinates
    bool visible = false;
    bool enabled = false;
    std::vector<Node> children;  // top of z-order first
};
// Top-level windows (top of z-order first) with their children.
std::vector<Node> WindowTree();

struct Box {
    HWND hwnd = nullptr;
    std::u16string caption;
    std::u16string text;
    UINT type = 0;
    int answer = 0;  // in the history: what the box returned
};
std::vector<Box> OpenMessageBoxes();
// Ends a box as if its button were pressed (WM_COMMAND to the box, so that
// a subclassed box sees it). False for a button the box does not have.
// A system box has the buttons of its type; a box with controls of its own
// (a program's full-screen box, whose soft keys show its choices) has its
// button controls, each with the id of the answer it gives.
bool AnswerMessageBox(HWND box, int id);
// The buttons (answer ids) AnswerMessageBox takes for the box, in the
// box's order; none for a window that is no dialog.
std::vector<int> BoxButtons(HWND box);
// Every later box whose caption and text contain the given parts (empty
// matches anything) is answered with 'answer' as soon as it opens. Rules are
// device-wide and checked in the order given.
void ScriptMessageBox(const std::u16string& captionPart, const std::u16string& textPart, int answer);
void ClearMessageBoxScript();
// Boxes that were shown on this device, with their answers, oldest first.
std::vector<Box> MessageBoxHistory();

// Presses a dialog button: WM_COMMAND(id, BN_CLICKED) to the dialog.
bool PressDialogButton(HWND dialog, int id);
// Picks the command the next TrackPopupMenuEx returns at once, without
// showing its menu (a command the menu cannot choose cancels it; 0 sets
// none); used once. A menu without it is shown and answered with the keys
// and the pen.
void ScriptPopupMenuChoice(UINT command);

enum class KeyAction { Press, Release, Click };
// Key input to the focus window (of any process) as WM_KEYDOWN / WM_KEYUP.
bool InjectKey(UINT vk, KeyAction action);
// A character typed at the focus window (WM_CHAR).
bool InjectChar(WCHAR ch);
enum class PenAction { Down, Move, Up };
// Pen input at a screen point, in the client coordinates of the window that
// takes it: the window under the point where the pen goes down, which keeps
// the pen's moves and its lift (of this process's strokes) wherever they
// land, or the popup menu that tracks, wherever the point lies. The
// message's time is when it is injected. False when no program's window
// takes it (the desktop, the shell's bars); *taken is the window that took
// it.
bool InjectPen(PenAction action, int x, int y, HWND* taken = nullptr);

// The composed display as PNG.
bool Screenshot(const std::string& path);

// Turns the screen to angle (0, 90, 180 or 270): the screen size swaps
// between portrait and landscape, HKLM\System\GDI\Rotation "Angle" is
// written, and every top-level window gets WM_SETTINGCHANGE(SETTINGCHANGE_RESET).
bool Rotate(int angle);

// The cursor this process set last (IDC_WAIT while launching, ...).
HCURSOR CursorShape();

// The window that has the keyboard focus on the device (of any process), or
// null: where InjectKey's keys go.
HWND FocusWindow();

}  // namespace platform::user::control
