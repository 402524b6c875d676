// The command block that drives the VM threads of a MIDlet run. It is copied
// whole into every mailbox message and crosses threads and subsystems, so its
// layout is fixed: little-endian, 208 bytes, payload fields packed back to
// back with the storage's field codec and zeros behind the last field.
#pragma once

#include <cstddef>
#include <cstdint>

enum VmCommandSource : uint32_t {
    VM_SOURCE_PLAIN = 0,          // a bare command code (kjava_postVmCommandCode)
    VM_SOURCE_AMS = 1,            // built by the storage library's builders
    VM_SOURCE_CONTROL = 2,        // the VM control thread
    VM_SOURCE_EVENT_HANDLER = 3,  // the VM event handler on the execution thread
};

enum VmCommandCode : uint32_t {
    VM_CMD_START = 1,
    VM_CMD_SUSPEND = 2,
    VM_CMD_RESUME = 3,
    VM_CMD_STOP = 4,
    VM_CMD_VM_EVENT = 5,
    VM_CMD_EVENT_ACK = 6,
    VM_CMD_PAUSE_LEFT = 7,
    VM_CMD_TERMINATED = 8,
    VM_CMD_INSTALL = 9,          // install step with the Java heap reserved around it
    VM_CMD_INSTALL_DIRECT = 10,  // install step alone
    VM_CMD_NOP_53 = 53,          // accepted by both VM threads without effect
    VM_CMD_NOP_54 = 54,
    VM_CMD_BT_FIRST = 55,  // Bluetooth requests 55 .. 63
    VM_CMD_BT_SHUTDOWN = 63,
};

enum : int { VM_COMMAND_PAYLOAD_SIZE = 200 };

struct VmControlCommand {
    uint32_t source;   // VmCommandSource
    uint32_t command;  // VmCommandCode
    uint8_t payload[VM_COMMAND_PAYLOAD_SIZE];
};
static_assert(offsetof(VmControlCommand, source) == 0);
static_assert(offsetof(VmControlCommand, command) == 4);
static_assert(offsetof(VmControlCommand, payload) == 8);
static_assert(sizeof(VmControlCommand) == 208);

// Payload offsets of the start command: a zero byte, then three unaligned
// words. The domain -1 means the suite's own protection domain.
enum : int {
    VM_START_FLAG_AT = 0,
    VM_START_SUITE_AT = 1,
    VM_START_MIDLET_AT = 5,
    VM_START_DOMAIN_AT = 9,
};
// The suspend command's payload: the time-out word (0 means 2000 ms).
enum : int { VM_SUSPEND_TIMEOUT_AT = 0 };
// The VM-event and install commands carry one byte at offset 0.
enum : int { VM_EVENT_CODE_AT = 0, VM_INSTALL_STEP_AT = 0 };

// The listener through which the VM control thread reports the state
// changes of a run to the window side.
typedef void (*ZvVmControlListener)(int code);
