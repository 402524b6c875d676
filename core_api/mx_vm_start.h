// VM start: one request of the porting layer to run a MIDlet suite becomes
// one run of the VM kit on the calling thread, and the end of that run one
// result code. Every fatal exit of the VM comes back through the start
// frames installed here, so a fatal error never returns into its caller.
#pragma once

#include "mx_vm_state.h"

#include <cstddef>
#include <cstdint>
#include <windef.h>

// Reader of a JAR or JAD held outside memory: (buffer, offset, size) ->
// bytes read, or a negative value.
typedef int (*ZVT_Reader)(void* buffer, int offset, int size);

// The launch block (filled by the caller, read only).
struct ZVT_MIDP_Application {
    int32_t jarSize;
    const void* jarAddr;  // null when jarRead serves the JAR
    ZVT_Reader jarRead;
    const char* className;  // UTF-8, not terminated; null: from the descriptor
    int32_t classNameLen;
    int32_t jadSize;  // 0 without a JAD
    const void* jadAddr;
    ZVT_Reader jadRead;
    int32_t trusted;
    void* testAgent;  // null for a normal run
};
DEVICE_LAYOUT_ASSERT(sizeof(ZVT_MIDP_Application) == 40);

// Results of a VM start (mxVmStartMIDP, KamsVmStartMIDP). A failed reset of
// the data sections passes its own code on (-1, -2 or -3, see
// mxSection_reinitialize), and a fatal exit its negative exit code.
enum MxVmStartResult : int {
    MX_VM_START_OK = 0,                  // the MIDlet ended normally
    MX_VM_START_EXITED = 1,              // ended through its own exit or destroy, a normal end too
    MX_VM_START_TEST_RUN_ENDED = 2,      // a test-agent run ended
    MX_VM_START_FAILED = -1,             // bad parameter or start failure
    MX_VM_START_ALREADY_RUNNING = -2,    // a VM runs already
    MX_VM_START_NO_TEST_AGENT = -9,      // the test agent could not be set up
    MX_VM_START_HEAP_TOO_SMALL = -10,    // the heap area is too small
    MX_VM_START_TERMINATED = -11,        // terminated (forced stop)
    MX_VM_START_FOUND_RUNNING = -108,    // a VM was found running at the last check
    MX_VM_START_OTHER_EXIT_CODE = -127,  // the VM ended with another non-negative exit code
};

// Runs the MIDlet; blocks until the VM ends, and gives an MxVmStartResult
// (or a code passed on, as said above).
int mxVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                  mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                  const int* vmParamLens);

// The porting layer's entry: rounds the heap address up to a multiple of 4,
// shortens the size by as much (to 0 when nothing is left) and starts the VM.
int KamsVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                    mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                    const int* vmParamLens);

// Natives of the modules above the wrapper (the toolkit, the user-interface
// classes and the other natives folders) that the wrapper does not link: the
// program adds each module's registration once, before its first run, and
// every VM start runs them in the order added, after the wrapper's own
// natives. A registration answers 0, or -1 when the kit refused one of its
// natives: the start then fails (traced) rather than run a MIDlet whose
// natives are missing. The list grows as needed and lasts for the process.
typedef int (*mxNativeRegistration)();
// 1 when added (a registration added before stays once), 0 for null.
int mxVm_addNativeRegistration(mxNativeRegistration registration);
// Takes one registration out of the list; 1 when it was there.
int mxVm_removeNativeRegistration(mxNativeRegistration registration);
// Empties the list (tests).
void mxVm_clearNativeRegistrations();

// The 3D engine's start and stop, which the M3G extension module runs at
// every VM start and end; the program hands them over (the wrapper does not
// link the engine). The start answers 1 when the engine runs. Without them
// the module reports the engine not available. Null clears them.
typedef int (*mxM3gEngineStart)();
typedef void (*mxM3gEngineStop)();
void mxVm_setM3gEngine(mxM3gEngineStart start, mxM3gEngineStop stop);

// The per-run reset at the start of mxVmStartMIDP: the data sections, then
// the tables that must hold their built-in entries. 0 or the reset's error.
int mxVm_initVariables();

// The kit's start-up slot.
void mxParts_Initializer();

// Exits of the running VM; they return (-1) only when no VM runs.
int mxVm_exitNormal(int vmId);      // exit code 1 (MX_VM_START_EXITED)
int mxVm_exitTerminated(int vmId);  // exit code -11 (MX_VM_START_TERMINATED)
// Logs the platform error and exits with error + 0x80000001 (errors 1 to
// 32767; anything else exits with 0x80000001).
[[noreturn]] void mxVm_abortOnPlatformError(int error);
// Ends the VM with the message: through the kit while it runs, else through
// the start frame.
[[noreturn]] void mxVm_fatal(const char* message);
// Stores the exit code and jumps to the current start frame. With no frame
// (no VM start on this thread) the process cannot go on and is ended.
[[noreturn]] void mxVm_jumpToStartFrame(int32_t code);

// Runs body(context) under a new start frame: returns body's result, or the
// code stored by a jump to this frame. The previous frame is current again
// afterwards.
int32_t mxVm_callWithStartFrame(int32_t (*body)(void* context), void* context);

// Appends entry to the class path in classPath (size bytes with its
// terminator): 0, or -1 when it would not fit; then the path stays as it was
// and the refusal is traced.
int mxVm_appendClassPath(char* classPath, size_t size, const char* entry);

int mxVm_getVmId();
int mxVm_isTrusted();
// The copy of the running suite's launch block (null outside a run).
const ZVT_MIDP_Application* mxVm_getLaunchBlock();

// Launch arguments of kvm_main.
struct mxLaunchArgs {
    const char* mainClass;
    const char* const* extraArgs;  // null-terminated
    int32_t jarSize;
    const void* jarAddr;
    ZVT_Reader jarRead;
    int32_t heapSize;
    void* heapAddr;
    void* testAgentState;
};

int kvm_main(int vmId, const mxLaunchArgs* args, int optionCount, const char* const* options,
             mxVmEventHandler dispatcher);
