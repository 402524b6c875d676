// VM start: one request of the porting layer to run a MIDlet suite becomes
// one run of the VM kit on the calling thread, and the end of that run one
// result code. Every fatal exit of the VM comes back through the start
// frames installed here, so a fatal error never returns into its caller.
#pragma once

#include "mx_vm_state.h"

#include <cstdint>

// Reader of a JAR or JAD held outside memory: (buffer, offset, size) ->
// bytes read, or a negative value.
typedef int (*ZVT_Reader)(void* buffer, int offset, int size);

// The launch block (filled by the caller, read only).
struct ZVT_MIDP_Application {
    int32_t jarSize;
    const void* jarAddr;    // null when jarRead serves the JAR
    ZVT_Reader jarRead;
    const char* className;  // UTF-8, not terminated; null: from the descriptor
    int32_t classNameLen;
    int32_t jadSize;        // 0 without a JAD
    const void* jadAddr;
    ZVT_Reader jadRead;
    int32_t trusted;
    void* testAgent;        // null for a normal run
};
static_assert(sizeof(ZVT_MIDP_Application) == 40);

// Runs the MIDlet; blocks until the VM ends. Results: 0 or 1 normal end, 2 a
// test-agent run ended, -1 bad parameter or start failure, -2 a VM runs
// already, -1/-2/-3 data-section reset failed, -9 test agent not set up, -10
// heap area too small, -11 terminated, -108 a VM was found running, -127 any
// other non-negative exit code, other negative codes from fatal exits.
int mxVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                  mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                  const int* vmParamLens);

// The porting layer's entry: rounds the heap address up to a multiple of 4,
// shortens the size by as much (to 0 when nothing is left) and starts the VM.
int KamsVmStartMIDP(int vmId, int heapSize, void* heapAddr, const ZVT_MIDP_Application* app,
                    mxVmEventHandler eventHandler, int vmParamCount, const char* const* vmParams,
                    const int* vmParamLens);

// The per-run reset at the start of mxVmStartMIDP: the data sections, then
// the tables that must hold their built-in entries. 0 or the reset's error.
int mxVm_initVariables();

// The kit's start-up slot.
void mxParts_Initializer();

// Exits of the running VM; they return (-1) only when no VM runs.
int mxVm_exitNormal(int vmId);      // exit code 1
int mxVm_exitTerminated(int vmId);  // exit code -11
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
