#include "device_boxes.h"

#include "user/box_script.h"
#include "user/control.h"

#include <map>

namespace tools::device {

namespace control = platform::user::control;

namespace {

const struct {
    int id;
    const char* name;
} kAnswers[] = {{IDOK, "IDOK"}, {IDCANCEL, "IDCANCEL"}, {IDYES, "IDYES"}, {IDNO, "IDNO"}};

// The text view of a program's own message box (its text is the view's).
// Null for a dialog without one: another of the program's dialogs (its
// settings, permissions or information), which waits for no answer. A box
// whose view has no text yet is looked at again once it has.
const control::Node* TextView(const control::Node& node)
{
    for (const control::Node& child : node.children) {
        if (child.className == u"DOIView")
            return &child;
        if (const control::Node* inner = TextView(child))
            return inner;
    }
    return nullptr;
}

}  // namespace

const char* AnswerName(int id)
{
    for (const auto& a : kAnswers)
        if (a.id == id)
            return a.name;
    return nullptr;
}

int AnswerId(const std::string& name)
{
    for (const auto& a : kAnswers)
        if (name == a.name)
            return a.id;
    return 0;
}

std::vector<OpenBox> OpenBoxes()
{
    std::map<HWND, control::Box> system;
    for (const control::Box& box : control::OpenMessageBoxes())
        system[box.hwnd] = box;
    std::vector<OpenBox> out;
    for (const control::Node& node : control::WindowTree()) {
        if (node.className != u"Dialog")
            continue;
        OpenBox box;
        box.hwnd = node.hwnd;
        box.pid = node.pid;
        box.caption = node.title;
        auto it = system.find(node.hwnd);
        if (it != system.end()) {
            box.text = it->second.text;
            box.system = true;
        } else {
            const control::Node* view = TextView(node);
            if (view == nullptr || view->title.empty())
                continue;
            box.text = view->title;
        }
        box.buttons = control::BoxButtons(node.hwnd);
        out.push_back(box);
    }
    return out;
}

bool AnswerBox(const OpenBox& box, int answer)
{
    return control::AnswerMessageBox(box.hwnd, answer);
}

bool AnswerByScript(const OpenBox& box)
{
    if (box.system)
        return false;
    const int answer = platform::user::boxscript::Match(box.caption, box.text);
    if (answer == 0 || !AnswerBox(box, answer))
        return false;
    platform::user::boxscript::Record(box.caption, box.text, 0, answer);
    return true;
}

}  // namespace tools::device
