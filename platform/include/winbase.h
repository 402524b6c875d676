// Kernel services: handles, last error, threads, synchronisation, time,
// memory, files, processes, modules and resources.
#pragma once

#include <errhandlingapi.h>
#include <handleapi.h>
#include <processthreadsapi_ids.h>
#include <wchar16.h>
#include <windef.h>
#include <winerror.h>
#if __has_include(<synchapi.h>)
#include <synchapi.h>
#endif
#if __has_include(<processthreadsapi.h>)
#include <processthreadsapi.h>
#endif
#if __has_include(<sysinfoapi.h>)
#include <sysinfoapi.h>
#endif
#if __has_include(<timezoneapi.h>)
#include <timezoneapi.h>
#endif
#if __has_include(<memoryapi.h>)
#include <memoryapi.h>
#endif
#if __has_include(<heapapi.h>)
#include <heapapi.h>
#endif
#if __has_include(<fileapi.h>)
#include <fileapi.h>
#endif
#if __has_include(<libloaderapi.h>)
#include <libloaderapi.h>
#endif
#if __has_include(<stringapiset.h>)
#include <stringapiset.h>
#endif
#if __has_include(<debugapi.h>)
#include <debugapi.h>
#endif
#if __has_include(<interlockedapi.h>)
#include <interlockedapi.h>
#endif
