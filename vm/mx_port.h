// The porting slots of the VM kit: the table of functions the kit calls, and
// the routines behind the slots that belong to no other unit (exit, static
// memory, timing constants, parking, console, class-loading checks, native
// lookup, temporary resources).
#pragma once

#include <cstdint>

struct VmkitPortingSlots;

// Fills the kit's slot table (every member set).
void mxPort_fillSlots(VmkitPortingSlots* slots);
// Registers the filled table with the kit.
void mxPort_registerSlots();

// Stores the exit code and jumps to the current start frame; never returns.
[[noreturn]] void mxPort_exitVm(int32_t code);

// The static area: bump allocation out of the VM's object region, never freed.
void mxVm_setStaticArea(void* start, int32_t size);
// size rounded up to a multiple of 4, or 0 when fewer bytes are left.
void* mxVm_allocStaticMemory(int32_t size);

// Stores 1, 3000 and 180000.
void mxPort_getTimingParameters(int32_t* a, int32_t* b, int32_t* c);
// Waits on the VM wake event for ever.
[[noreturn]] void mxThread_waitForever();
// The flag the priority-scheduling native sets.
int32_t mxPrioritySchedule_get();
void mxPrioritySchedule_set(int32_t flag);

// Console: program output to the standard-output line buffer, error text to
// the VM log unless a stack trace is being printed.
void mxConsole_write(const char* bytes, int32_t length);
void mxConsole_setStackTraceMode(int32_t flag);
int32_t mxConsole_writeError(const char* text);
int32_t mxConsole_putErrorChar(int32_t character);

// Class-loading checks. Both end the VM fatally when the class breaks a rule
// and return 0 otherwise.
int32_t mxClassLoad_checkSystemPackage(const char* className, const char* jarName);
int32_t mxClassAccess_checkAppReference(const char* className, int32_t length, const char* jarName);
// A null-terminated list of package names ('/' or '.' separated, ending in a
// separator) that application classes may not use. A name starting with
// "java/" or "java." ends the VM start with -1.
void mxInternalClassAccessRestriction_registerPackageNames(const char* const* list);
// A further list of system packages that only the system JARs may define; a
// sixth list ends the VM start with -1.
void mxExtPackages_register(const char* const* list);
// Empties the lists and registers the built-in internal package again (at
// every VM start).
void mxClassAccess_reset();

// The native function of a method of a class outside the ROM image, or 0.
void* mxNative_lookupNonRomMethod(const char* className, int32_t classLength, const char* methodName,
                                  int32_t methodLength);

void mxTempResource_reset();
void mxTempResource_releaseAll();
