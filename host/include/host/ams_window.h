// The application manager's main window as the VM program reaches it.
#pragma once

#include <windows.h>

// The manager's main window (class "Moltra_AMS"), null when the manager does
// not run (traced); the window found last is kept while it stays valid.
HWND AMS_GetWindow();
// Posts to the manager's main window; FALSE when there is none.
BOOL AMS_PostMessage(UINT message, WPARAM wParam, LPARAM lParam);
