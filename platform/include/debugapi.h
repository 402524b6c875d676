// Debugger output. Each call writes one line to standard error (a trailing
// line feed of the text is not doubled); tests read the texts through
// platform::debug::SetOutputHook (platform/src/time/debug_output.h).
// OutputDebugStringA takes text in the system code page (1252).
#pragma once

#include <windef.h>

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
