// Command lines of the manager: its own first one and those that later
// starts hand over. Install (-I <JAD or JAR>), run (-R <suite id>_<MIDlet
// id>) and delete (-Delete with -SuiteName and -VendorName), decided by the
// window's mode and whether a MIDlet runs; a line without them brings the
// program forward.
#pragma once

#include "utils/cmd_line_args.h"

#include <windows.h>

#include <string>

// Handler of AMS_COMMAND_LINE: wParam 0 takes the line from the setting
// "AMS_COMMAND_LINE" (a later start wrote it); otherwise wParam must be a
// line this process posted itself (AmsWnd_NewCommandLineParam).
LRESULT AmsWnd_OnCommandLine(UINT msg, WPARAM wParam, LPARAM lParam);
void AmsWnd_HandleDuplicateInstance(const std::u16string& commandLine);
// Run request for "<suite id>_<MIDlet id>": ignored without a suite id; a
// suite or MIDlet the device does not hold, or a number out of range, is
// answered with the manager's box for a MIDlet it cannot find.
void AMS_PostActivateSuiteCommand(const std::u16string& value);
// The id of the suite -SuiteName and -VendorName name, or -1 after an error
// report.
int GetSuiteIdByCmdLine(const CmdLineArgs& args);
// Deletes the suite after asking; the lists are refreshed when it went.
void DeleteSuiteById(int suiteId);
