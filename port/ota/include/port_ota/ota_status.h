// The MIDP over-the-air status codes: the status line posted to a suite's
// notify URL and the user's message for each.
#pragma once

#include <windows.h>

// The status line ("900 Success"), or "" for a code not in the table.
const char* OtaStatus_GetText(int code);
// The string id of the code's user message, 0 for a code not in the table.
UINT OtaStatus_MessageId(int code);
// The code's user message from the language module, null for a code not in
// the table.
const WCHAR* OtaStatus_LoadMessage(int code);
