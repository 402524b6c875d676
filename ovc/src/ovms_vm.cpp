/*
 * Controls the virtual machine by posting command blocks through kjava_postVmCommand, and reads
 * such blocks back. A start command carries a flag byte and then suite id, MIDlet index and domain
 * id as words, which ovms_vm_parseStartCommand picks out at fixed offsets. The posting functions
 * return 0 without waiting for an outcome. The same block also tells ovms_vm_removeTransientSuite
 * whether the transient suite's files have to be deleted.
 */
#include "ovms_vm.h"

#include "kjava_mbox.h"
#include "ovfs.h"
#include "ovms.h"
#include "zv_vm_control.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Suite of the last start command posted, -1 before the first. Suspend, resume and stop leave it
// unchanged.
std::atomic<int> g_runningSuiteId{-1};
std::atomic<int> g_runningMidletIndex{-1};

// Each word at the running offset; the codec refuses nothing that fits the
// payload, and these all fit.
int PutWord(VmControlCommand& block, int offset, int value)
{
    return ovms_buf_writeField(block.payload, VM_COMMAND_PAYLOAD_SIZE, offset, OVMS_FIELD_WORD, &value, 4);
}

int GetWord(const VmControlCommand& block, int offset, int* value)
{
    return ovms_buf_readField(block.payload, VM_COMMAND_PAYLOAD_SIZE, offset, OVMS_FIELD_WORD, value, 4);
}

}  // namespace

int ovms_vm_postStartCommand(int suiteId, int midletIndex, int domainId, ZvVmControlListener listener)
{
    VmControlCommand block{};
    // Set before the command is posted, so the listener is in place when the start is acted on.
    ZvVmControlSetListener(listener);
    block.source = VM_SOURCE_AMS;
    block.command = VM_CMD_START;
    BYTE flag = 0;
    int offset = ovms_buf_writeField(block.payload, VM_COMMAND_PAYLOAD_SIZE, VM_START_FLAG_AT, OVMS_FIELD_BYTE,
                                     &flag, 1);
    // Each write returns the offset for the next one. The order has to match the VM_START_*_AT
    // offsets used for parsing.
    offset = PutWord(block, offset, suiteId);
    offset = PutWord(block, offset, midletIndex);
    PutWord(block, offset, domainId);
    g_runningSuiteId.store(suiteId);
    g_runningMidletIndex.store(midletIndex);
    kjava_postVmCommand(KJAVA_POST_CONTROL, &block);
    return 0;
}

int ovms_vm_startMidlet(int suiteId, int midletIndex, ZvVmControlListener listener)
{
    return ovms_vm_postStartCommand(suiteId, midletIndex, -1, listener);
}

int ovms_vm_suspendMidlet(int timeoutMs)
{
    VmControlCommand block{};
    block.source = VM_SOURCE_AMS;
    block.command = VM_CMD_SUSPEND;
    PutWord(block, VM_SUSPEND_TIMEOUT_AT, timeoutMs);
    kjava_postVmCommand(KJAVA_POST_CONTROL, &block);
    return 0;
}

int ovms_vm_resumeMidlet()
{
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_RESUME);
    return 0;
}

int ovms_vm_stopMidlet()
{
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_STOP);
    return 0;
}

int ovms_vm_getRunningSuiteId()
{
    return g_runningSuiteId.load();
}

int ovms_vm_parseStartCommand(const VmControlCommand* command, int* suiteId, int* midletIndex, int* domainId)
{
    if (!command || !suiteId || !midletIndex || !domainId)
        return -1;
    GetWord(*command, VM_START_SUITE_AT, suiteId);
    GetWord(*command, VM_START_MIDLET_AT, midletIndex);
    GetWord(*command, VM_START_DOMAIN_AT, domainId);
    return 0;
}

// Does nothing unless the command names the transient suite; a null command is accepted too.
int ovms_vm_removeTransientSuite(const VmControlCommand* command)
{
    int suiteId = -1;
    if (!command || GetWord(*command, VM_START_SUITE_AT, &suiteId) < 0 || suiteId != OVMS_TRANSIENT_SUITE_ID)
        return 0;
    // The jar's path is known only from the jdx header, so it is read before the loop below
    // deletes the jdx file.
    if (ovms_jdx_init(suiteId) == 0) {
        OVMS_JdxHeader header{};
        if (ovms_jdx_readHeader(&header) == 0) {
            // One byte longer than the field, so the path is terminated even if it fills the
            // field.
            char jarPath[sizeof(header.jarPath) + 1] = {};
            std::memcpy(jarPath, header.jarPath, sizeof(header.jarPath));
            if (jarPath[0])
                ovfs_rom_removeMemoryFile(jarPath);
        }
        ovms_jdx_fini(0);
    }
    for (int kind : {OVMS_FILE_RS1, OVMS_FILE_RS2, OVMS_FILE_RS3, OVMS_FILE_RAW, OVMS_FILE_JDX}) {
        const char* built = ovms_getSuiteFileName(suiteId, kind);
        const std::string name = built ? built : "";  // the builder's buffer is shared
        if (!name.empty())
            ovfs_remove(name.c_str());
    }
    return 0;
}
