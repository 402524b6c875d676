// Command lines of the manager: its own first one and those that later
// starts hand over. The run request and bringing the program forward are
// served; install and delete are refused with a trace until the installer
// and the lists exist.
#pragma once

#include <windows.h>

#include <string>

// Handler of AMS_COMMAND_LINE: wParam 0 takes the line from the setting
// "AMS_COMMAND_LINE" (a later start wrote it); otherwise wParam must be a
// line this process posted itself (AmsWnd_NewCommandLineParam).
LRESULT AmsWnd_OnCommandLine(UINT msg, WPARAM wParam, LPARAM lParam);
void AmsWnd_HandleDuplicateInstance(const std::u16string& commandLine);
// Run request for "<suite id>_<MIDlet id>".
void AMS_PostActivateSuiteCommand(const std::u16string& value);
