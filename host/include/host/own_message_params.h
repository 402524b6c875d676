// The VM window's own wParam pointers: message 1233 carries a question text,
// message 1234 a heap command line (see utils/own_message_params.h).
#pragma once

#include "utils/own_message_params.h"

#include <windows.h>

#include <string>

// The wParam of message 1234 for commandLine: a heap string that the
// window's handler takes and deletes.
WPARAM VM_NewCommandLineParam(const std::u16string& commandLine);

// Asks the user through the VM window (message 1233) and returns the key
// chosen; the text stays registered while the window shows it.
LRESULT VmWnd_SendBtMsgBox(const WCHAR* text, UINT type);
