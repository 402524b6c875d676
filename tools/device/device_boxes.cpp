#include "device_boxes.h"

#include "user/box_script.h"
#include "user/control.h"

#include <map>

namespace tools::device {

namespace control = platform::user::control;

namespace {

// The text a program's own box shows: that of the first window inside it
// that has one (its text view).
std::u16string InnerText(const control::Node& node)
{
    for (const control::Node& child : node.children) {
        if (!child.title.empty())
            return child.title;
        std::u16string inner = InnerText(child);
        if (!inner.empty())
            return inner;
    }
    return {};
}

}  // namespace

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
            box.text = InnerText(node);
            // A dialog without text is some other dialog, not a box.
            if (box.text.empty())
                continue;
        }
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
