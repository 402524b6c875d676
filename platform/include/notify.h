// Timed application start of the notification subsystem.
//
// CeRunAppAtTime keeps one start time per program (compared without regard
// to case): the system starts the program at that local time with the
// command line "AppRunAtTime". A later call for the same program replaces
// the time; a null time cancels it. Here the request is recorded in the
// device root (devices/run_app_at_time), where the device tool and tests
// read it; nothing is started by the platform itself.
#pragma once

#include <windef.h>

// FALSE with ERROR_INVALID_PARAMETER for a null or empty program name, a
// name with a line break, or an invalid time; FALSE with the error of the
// failed file access when the request cannot be recorded.
BOOL WINAPI CeRunAppAtTime(WCHAR* pwszAppName, SYSTEMTIME* lpTime);
