/*
 * Passes heap-allocated messages between threads through a fixed set of first-in, first-out
 * mailboxes. Each mailbox is a linked list plus a manual-reset event that stays signalled while
 * something is queued, so waiting and looking consume nothing and only kjava_mbox_tryReceive takes
 * a message off. Posts succeed only between kjava_mbox_createAll and the next close, which frees
 * whatever is still queued. A posted message belongs to the mailbox, a received one to the
 * receiver, who gives it back with kjava_mbox_freeMessage.
 */
#include "kjava_mbox.h"

#include <cstring>
#include <iterator>

namespace {

struct Node {
    Node* next;
    VmMailboxMessage* message;
};

struct Mailbox {
    HANDLE mutex;
    HANDLE event;
    Node* head;
};

// Body bytes by message kind: kind 2, for example, gets the two bytes of an int16_t behind the
// header. A kind without an entry here cannot be allocated.
constexpr DWORD kBodySize[] = {sizeof(VmControlCommand), sizeof(VmKeyRequest), sizeof(int16_t)};

// The table lock keeps the handles alive while a poster or the reader uses
// them: timer callbacks and natives may post while the window thread closes
// the mailboxes at the end of a run. It is a critical section so that a
// thread being stopped is never stopped while holding it. Nobody waits while
// holding it; the mailbox's own mutex nests inside it.
struct MailboxTable {
    MailboxTable() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    Mailbox boxes[KJAVA_MBOX_COUNT] = {};
};

MailboxTable& Table()
{
    static MailboxTable* table = new MailboxTable;  // used until the process ends
    return *table;
}

class TableLock {
public:
    TableLock() { EnterCriticalSection(&Table().lock); }
    ~TableLock() { LeaveCriticalSection(&Table().lock); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

bool ValidMailbox(int mailbox)
{
    return mailbox >= 0 && mailbox < KJAVA_MBOX_COUNT;
}

void FreeList(Node* node)
{
    while (node) {
        Node* next = node->next;
        kjava_mbox_freeMessage(node->message);
        HeapFree(GetProcessHeap(), 0, node);
        node = next;
    }
}

// The caller holds the table lock, so no poster is using a mailbox's mutex when it is closed. The
// boxes are left with null handles, which later posts and waits take as closed.
void CloseAllLocked()
{
    for (Mailbox& box : Table().boxes) {
        FreeList(box.head);
        if (box.mutex)
            CloseHandle(box.mutex);
        if (box.event) {
            // Wakes a reader waiting on it; it then finds the mailbox gone.
            SetEvent(box.event);
            CloseHandle(box.event);
        }
        box = Mailbox{};
    }
}

// The mailbox's event, null when the mailbox does not exist.
HANDLE EventOf(int mailbox)
{
    if (!ValidMailbox(mailbox))
        return nullptr;
    TableLock lock;
    return Table().boxes[mailbox].event;
}

VmControlCommand g_execCommand;

}  // namespace

// Clears what an earlier run left first, so its messages cannot reach the new one. All or nothing:
// if one handle cannot be made, the others are closed again.
int kjava_mbox_createAll()
{
    TableLock lock;
    CloseAllLocked();
    Mailbox* boxes = Table().boxes;
    bool complete = true;
    for (int i = 0; i < KJAVA_MBOX_COUNT; ++i) {
        boxes[i].mutex = CreateMutexW(nullptr, FALSE, nullptr);
        complete = complete && boxes[i].mutex;
    }
    for (int i = 0; i < KJAVA_MBOX_COUNT; ++i) {
        boxes[i].event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        complete = complete && boxes[i].event;
    }
    if (complete)
        return 0;
    CloseAllLocked();
    return -1;
}

void kjava_mbox_closeAll()
{
    TableLock lock;
    CloseAllLocked();
}

void kjava_mbox_allocMessage(uint32_t kind, VmMailboxMessage** out)
{
    *out = nullptr;
    if (kind >= std::size(kBodySize))
        return;
    auto* message = static_cast<VmMailboxMessage*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(VmMailboxMessage) + kBodySize[kind]));
    if (!message)
        return;
    message->kind = kind;
    *out = message;
}

void kjava_mbox_freeMessage(VmMailboxMessage* message)
{
    if (message)
        HeapFree(GetProcessHeap(), 0, message);
}

// Takes over the message whatever the result: on failure it is freed here, so the caller must not
// touch it after the call.
int kjava_mbox_post(int mailbox, VmMailboxMessage* message)
{
    if (!message)
        return -1;
    if (ValidMailbox(mailbox)) {
        auto* node = static_cast<Node*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Node)));
        if (node) {
            node->message = message;
            TableLock lock;
            Mailbox& box = Table().boxes[mailbox];
            if (box.mutex && box.event) {
                WaitForSingleObject(box.mutex, INFINITE);
                // Following the links rather than the nodes lets an empty list need no special
                // case: the new node lands in head or in the last node's next.
                Node** tail = &box.head;
                while (*tail)
                    tail = &(*tail)->next;
                *tail = node;
                SetEvent(box.event);
                ReleaseMutex(box.mutex);
                return 0;
            }
            HeapFree(GetProcessHeap(), 0, node);
        }
    }
    kjava_mbox_freeMessage(message);
    return -1;
}

// Does not wait for a message to arrive; out stays null when the mailbox is invalid, closed or
// empty.
void kjava_mbox_tryReceive(int mailbox, VmMailboxMessage** out)
{
    *out = nullptr;
    if (!ValidMailbox(mailbox))
        return;
    TableLock lock;
    Mailbox& box = Table().boxes[mailbox];
    if (!box.event || WaitForSingleObject(box.event, 0) != WAIT_OBJECT_0 || !box.head)
        return;
    WaitForSingleObject(box.mutex, INFINITE);
    Node* node = box.head;
    box.head = node->next;
    // With two messages queued, the first take leaves the event signalled and the second resets
    // it, so a reader never sleeps while something is queued.
    if (!box.head)
        ResetEvent(box.event);
    *out = node->message;
    HeapFree(GetProcessHeap(), 0, node);
    ReleaseMutex(box.mutex);
}

int kjava_mbox_wait(int mailbox)
{
    HANDLE event = EventOf(mailbox);
    if (!event)
        return -1;
    // Waited on without the table lock; closing the mailbox meanwhile ends
    // the wait, and the next look finds the mailbox gone.
    if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0)
        return -1;
    return EventOf(mailbox) == event ? 0 : -1;
}

// A result of 0 can still leave out null, when another reader took the message after the wait
// ended; callers have to check and loop.
int kjava_mbox_receive(int mailbox, VmMailboxMessage** out)
{
    *out = nullptr;
    if (kjava_mbox_wait(mailbox) != 0)
        return -1;
    kjava_mbox_tryReceive(mailbox, out);
    return 0;
}

int kjava_mbox_hasMessage(int mailbox)
{
    HANDLE event = EventOf(mailbox);
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

// The post code selects the mailbox through the table: 3 goes to KJAVA_MBOX_EXEC, 4 to mailbox 2,
// while -1 or 6 is refused. The command is copied, so the caller's block is free for reuse on
// return.
int kjava_postVmCommand(int postCode, const VmControlCommand* command)
{
    static constexpr int kMailboxOfPostCode[] = {
        0, 1, KJAVA_MBOX_CONTROL, KJAVA_MBOX_EXEC, 2, KJAVA_MBOX_BLUETOOTH};
    VmMailboxMessage* message = nullptr;
    kjava_mbox_allocMessage(VM_MSG_COMMAND, &message);
    if (!message)
        return -1;
    if (!command || postCode < 0 || postCode >= static_cast<int>(std::size(kMailboxOfPostCode))) {
        kjava_mbox_freeMessage(message);
        return -1;
    }
    std::memcpy(VmMessageCommand(message), command, sizeof(VmControlCommand));
    return kjava_mbox_post(kMailboxOfPostCode[postCode], message);
}

int kjava_postVmCommandCode(int postCode, uint32_t command)
{
    VmControlCommand block{};
    block.source = VM_SOURCE_PLAIN;
    block.command = command;
    return kjava_postVmCommand(postCode, &block);
}

// Blocks until a message comes. The command lands in one static block that the next one
// overwrites; 0 means the mailboxes closed or the message was of another kind, and the block then
// keeps its old content.
int kjava_receiveExecCommand(VmControlCommand** out)
{
    *out = &g_execCommand;
    VmMailboxMessage* message = nullptr;
    while (!message) {
        if (kjava_mbox_receive(KJAVA_MBOX_EXEC, &message) != 0)
            return 0;
    }
    int result = 0;
    if (message->kind == VM_MSG_COMMAND) {
        std::memcpy(&g_execCommand, VmMessageCommand(message), sizeof(VmControlCommand));
        result = 1;
    }
    kjava_mbox_freeMessage(message);
    return result;
}
