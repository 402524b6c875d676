// Language modules: every user-visible string of the VM program and of the
// application manager is a string resource of "<program path>.<LANGID as
// %04X>.mui" (language from the setting "LANGID", else the user's UI
// language; 0409 when that module is missing).
#pragma once

#include <windows.h>

#include <string>

bool LocaleMgr_Init(HINSTANCE program);
int LocaleMgr_Fini();
// Read-only text of a string resource, valid until LocaleMgr_Fini; never
// null ("(No such StrID)" after an error line for a missing id).
const WCHAR* LocaleMgr_LoadStr(UINT id);
bool LocaleMgr_HasStr(UINT id);
LANGID LocaleMgr_GetLangId();
// The string resource id used as a wide format.
std::u16string* LocaleMgr_FormatStr(std::u16string* out, UINT id, ...);
// The loaded language module, or null.
HMODULE LocaleMgr_GetModule();
