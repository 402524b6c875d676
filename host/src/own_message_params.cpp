/*
 * Registers message parameters as this process's own, so that a handler can tell them from foreign
 * values.
 */
#include "host/own_message_params.h"

#include "host/vm_window.h"

WPARAM VM_NewCommandLineParam(const std::u16string& commandLine)
{
    // OnVmCommandLine takes the entry and deletes the string.
    return OwnMessageParam_Add(VM_COMMAND_LINE, new std::u16string(commandLine));
}

LRESULT VmWnd_SendBtMsgBox(const WCHAR* text, UINT type)
{
    const WPARAM param = OwnMessageParam_Add(WM_SHOW_BT_MSGBOX, text);
    const LRESULT answer = VmWnd_SendMessage(WM_SHOW_BT_MSGBOX, param, type);
    OwnMessageParam_Take(WM_SHOW_BT_MSGBOX, param);
    return answer;
}
