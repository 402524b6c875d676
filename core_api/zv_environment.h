// What the porting layer tells a MIDlet about the device: system
// properties, the system's option values, the extension library of the VM
// and the two console line buffers. Used on the VM execution thread only.
#pragma once

#include <windows.h>

// ---- Properties and options --------------------------------------------------

// Looks a system property up by its UTF-16 name. Returns the value (valid
// until the next call) with its length in *valueLength, or null and length 0
// when the porting layer has no value for it. Null arguments give null.
const WCHAR* ZvPropertyGetString(const WCHAR* name, int nameLength, int* valueLength);
// The same contract for option names.
const WCHAR* ZvOptionGetString(const WCHAR* name, int nameLength, int* valueLength);

// ---- Extension library -------------------------------------------------------------

// Reader of a JAR held outside memory: (buffer, offset, size) -> bytes read,
// negative on failure.
typedef int (*ZvJarReader)(void* buffer, int offset, int size);

struct ZVT_ExtLib_JarEntry {
    const void* jarAddress;  // the whole JAR in memory, or null with a reader
    int jarLength;
    ZvJarReader jarReader;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZVT_ExtLib_JarEntry) == 12);

enum : int { ZV_EXTLIB_JAR_COUNT = 1 };

// The table of ZV_EXTLIB_JAR_COUNT extension JARs the wrapper mounts.
const ZVT_ExtLib_JarEntry* ZvExtLibGetJarTable();
// Null: the VM has no extension initializer class.
const char* ZvExtLibGetInitializerName();
// Null: the extension library adds no system package names.
const char* const* ZvExtLibGetProtocol();
// Natives of the extension classes (the vector-graphics engine's binding).
enum : int { ZV_EXTLIB_NATIVE_COUNT = 123 };
// The native function of a method of an extension class: the first row whose
// class and method equal the two UTF-8 names exactly; null when none.
void* ZvExtLibFindNative(const char* className, const char* methodName);
// The natives of the engine's binding, handed over by the program at
// start-up: each row whose class and method name a row of the table takes
// that row's function; a row handed none keeps its fatal stand-in. A null
// list gives every row its stand-in back. Returns the number of rows taken.
struct ZvExtLibNativeRow {
    const char* className;
    const char* methodName;
    void (*function)();
};
int ZvExtLibSetNatives(const ZvExtLibNativeRow* rows, int count);

// ---- Console line buffers -------------------------------------------------------------

// Append one UTF-16 unit; at a line feed the whole line goes to the trace
// output and the buffer empties.
void ZvConsolePutChar(WCHAR character);
int ZvVmLogPutChar(WCHAR character);
