// The SIM manager's functions, exported by "cellcore.dll" by ordinal.
#pragma once

#include <simmgr.h>

HRESULT WINAPI SimInitialize(DWORD flags, SIMCALLBACK callback, DWORD param, HSIM* sim);
HRESULT WINAPI SimDeinitialize(HSIM sim);
HRESULT WINAPI SimGetDevCaps(HSIM sim, DWORD capsType, LPSIMCAPS caps);
HRESULT WINAPI SimReadPhonebookEntry(HSIM sim, DWORD location, DWORD index, LPSIMPHONEBOOKENTRY entry);
