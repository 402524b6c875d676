// The trace log: one diagnostic line per call to the debugger output and,
// when the registry DWORD "TraceLog" under HKEY_CURRENT_USER \Software\Moltra
// is 1, to a UTF-16LE trace file (byte-order mark FF FE) in the installation
// folder. A line is the level tag, "[" function "]" when a function is
// given, the message and "\n" when asked for; no time stamp.
#pragma once

#include <windows.h>

enum TraceLevel : int {
    TRACE_ERROR = 0,  // "[ERROR]", flushes the trace file
    TRACE_WARN = 1,   // "[WARN]"
    TRACE_INFO = 2,   // "[INFO]"
    TRACE_NONE = -1,  // no tag
};

// Bounded lines (unbounded = false) are cut to 254 units plus "\n" and are
// serialised by one process-wide mutex; unbounded lines are written whole.
void TraceLog_PrintfA(int level, const char* function, int line, bool unbounded, bool newline, const char* format,
                      ...);
void TraceLog_PrintfW(int level, const char* function, int line, bool unbounded, bool newline, const WCHAR* format,
                      ...);
// A composed text to the trace file (one write) and to the debugger output
// (in pieces of 240 units when longer).
void TraceLog_OutputDebugString(const WCHAR* text, int length);
// Appends text up to its terminator to the trace file, if it is open.
void TraceLog_Write(const WCHAR* text);
void TraceLog_Flush();
// Opens the trace file "<Moltra_Dir>\<fileName>" when tracing to a file is
// switched on; true when the file is open.
bool TraceLog_Init(const WCHAR* fileName, bool truncate);
void TraceLog_Close();
// When set, every following write flushes the file.
void TraceLog_SetAutoFlush(bool autoFlush);
