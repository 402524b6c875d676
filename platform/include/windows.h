// The Win32 / Windows CE subset the system uses, provided by our platform
// layer over Linux.
#pragma once

#include <winbase.h>
#include <windef.h>
#include <winerror.h>
#if __has_include(<winnls.h>)
#include <winnls.h>
#endif
#if __has_include(<winreg.h>)
#include <winreg.h>
#endif
#if __has_include(<wingdi.h>)
#include <wingdi.h>
#endif
#if __has_include(<winuser.h>)
#include <winuser.h>
#endif
