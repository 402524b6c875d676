/*
 * Gives out the addresses of the shell library's functions in two forms: a lookup by number, and a
 * table of names and numbers for the library loader. The two lists are written separately, so a
 * function with an ordinal has to be entered in both, with the same number.
 */
#include "shell/ordinals.h"

#include "module/library_table.h"

#include <aygshell.h>

namespace platform::shell {

namespace {
// Function addresses pass through a data pointer, as GetProcAddress gives them.
template <class F>
FARPROC Proc(F* f)
{
    // The step through void* keeps the bits of the address and drops the function's type; a caller
    // must cast back to the real signature before calling.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(f));
}
}  // namespace

FARPROC ProcByOrdinal(int ordinal)
{
    switch (ordinal) {
    case 9: return Proc(&SHInitExtraControls);
    case 34: return Proc(&SHCreateMenuBar);
    case 56: return Proc(&SHInitDialog);
    case 65: return Proc(&SHFullScreen);
    case 83: return Proc(&SHHandleWMSettingChange);
    case 84: return Proc(&SHHandleWMActivate);
    case 97: return Proc(&SHSendBackToFocusWindow);
    case 183: return Proc(&SHNavigateBack);
    case 188: return Proc(&SHFindMenuBar);
    case 332: return Proc(&SHEnableSoftkey);
    case 2011: return Proc(&SHStopKeyRequest);
    default: return nullptr;
    }
}

std::vector<module::LibraryExport> AygshellExports()
{
    // A null name marks a function reachable by number only. Ordinal 0 marks one reachable by name
    // only, and ProcByOrdinal(0) gives nullptr accordingly.
    return {
        {"SHInitExtraControls", 9, Proc(&SHInitExtraControls)},
        {"SHCreateMenuBar", 34, Proc(&SHCreateMenuBar)},
        {"SHInitDialog", 56, Proc(&SHInitDialog)},
        {"SHFullScreen", 65, Proc(&SHFullScreen)},
        {"SHHandleWMSettingChange", 83, Proc(&SHHandleWMSettingChange)},
        {"SHHandleWMActivate", 84, Proc(&SHHandleWMActivate)},
        {"SHSendBackToFocusWindow", 97, Proc(&SHSendBackToFocusWindow)},
        {nullptr, 183, Proc(&SHNavigateBack)},
        {"SHFindMenuBar", 188, Proc(&SHFindMenuBar)},
        {"SHEnableSoftkey", 332, Proc(&SHEnableSoftkey)},
        {nullptr, 2011, Proc(&SHStopKeyRequest)},
        {"SHRecognizeGesture", 0, Proc(&SHRecognizeGesture)},
        {"SHShowOutOfMemory", 0, Proc(&SHShowOutOfMemory)},
        {"ShellExecuteEx", 0, Proc(&ShellExecuteExW)},
    };
}

}  // namespace platform::shell
