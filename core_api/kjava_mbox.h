// The six process-wide VM mailboxes: unbounded first-in first-out queues of
// heap messages, each with a mutex over its list and a manual-reset event
// that is signalled while the list is not empty. Each mailbox has one
// reader: 3 the VM control thread, 4 the VM execution thread, 5 the
// Bluetooth worker; 0 to 2 exist but nothing uses them.
#pragma once

#include "vm_control_command.h"

#include <windows.h>

#include <cstdint>

enum : int {
    KJAVA_MBOX_COUNT = 6,
    KJAVA_MBOX_CONTROL = 3,
    KJAVA_MBOX_EXEC = 4,
    KJAVA_MBOX_BLUETOOTH = 5,
};

// Posting takes a post code, which names the mailbox indirectly.
enum KJavaPostCode : int {
    KJAVA_POST_MBOX0 = 0,
    KJAVA_POST_MBOX1 = 1,
    KJAVA_POST_CONTROL = 2,    // mailbox 3
    KJAVA_POST_EXEC = 3,       // mailbox 4
    KJAVA_POST_MBOX2 = 4,      // mailbox 2
    KJAVA_POST_BLUETOOTH = 5,  // mailbox 5
};

enum VmMessageKind : uint32_t {
    VM_MSG_COMMAND = 0,  // body: VmControlCommand
    VM_MSG_KEY = 1,      // body: VmKeyRequest
    VM_MSG_TIMER = 2,    // body: int16 timer id
};

struct VmKeyRequest {
    int32_t action;  // 0 press, 1 release, 2 repeat
    int32_t keyCode;
    int16_t character;
    uint16_t reserved;
};
static_assert(sizeof(VmKeyRequest) == 12);

// A heap block of 4 bytes plus the body of its kind; the body follows the
// kind word.
struct VmMailboxMessage {
    uint32_t kind;
};
static_assert(sizeof(VmMailboxMessage) == 4);

inline VmControlCommand* VmMessageCommand(VmMailboxMessage* message)
{
    return reinterpret_cast<VmControlCommand*>(message + 1);
}
inline VmKeyRequest* VmMessageKey(VmMailboxMessage* message)
{
    return reinterpret_cast<VmKeyRequest*>(message + 1);
}
inline int16_t* VmMessageTimerId(VmMailboxMessage* message)
{
    return reinterpret_cast<int16_t*>(message + 1);
}

// Creates the six mutexes, then the six events, with empty lists; 0, or -1
// (nothing kept) when a handle cannot be had. Mailboxes of a previous run
// are closed first.
int kjava_mbox_createAll();
// Closes every mailbox; queued messages are dropped. A thread waiting in
// kjava_mbox_receive comes back without a message.
void kjava_mbox_closeAll();

// A zeroed message of kind 0 to 2 with its kind word set; null for other
// kinds or when no memory is left.
void kjava_mbox_allocMessage(uint32_t kind, VmMailboxMessage** out);
void kjava_mbox_freeMessage(VmMailboxMessage* message);

// Appends the message and signals the mailbox: 0. The mailbox owns the
// message from then on. When nothing can be posted (mailbox number outside
// 0 to 5, mailbox closed, no memory for the list node) the message is freed
// and the result is -1.
int kjava_mbox_post(int mailbox, VmMailboxMessage* message);
// Takes the first message without waiting; *out is null when none waits.
void kjava_mbox_tryReceive(int mailbox, VmMailboxMessage** out);
// Waits without limit for the mailbox's event, then takes the first message
// (*out may still be null: the event can be set with the list just emptied).
// 0, or -1 when the mailbox does not exist or was closed during the wait.
int kjava_mbox_receive(int mailbox, VmMailboxMessage** out);
// Waits without limit for the mailbox's event and takes nothing; 0 or -1 as
// kjava_mbox_receive.
int kjava_mbox_wait(int mailbox);
// 1 when a message waits (the event is signalled), else 0; never waits.
int kjava_mbox_hasMessage(int mailbox);

// Copies the 208-byte command into a new kind-0 message and posts it to the
// mailbox of the post code; 0, or -1 when nothing was posted. The caller's
// block may be reused at once.
int kjava_postVmCommand(int postCode, const VmControlCommand* command);
// Posts a command that is zero except its command word.
int kjava_postVmCommandCode(int postCode, uint32_t command);
// Blocking receive on mailbox 4 for code inside the VM kit's callbacks: the
// message is taken and freed; a kind-0 message's block is copied into one
// static buffer (overwritten by the next call) and the result is 1;
// otherwise 0. *out points to that buffer in both cases.
int kjava_receiveExecCommand(VmControlCommand** out);
