// The install core's steps run on the manager's own thread. The VM program
// posts them to its control thread as command 9; the manager has no VM
// thread, so it builds the same command block and runs it at once.
#include "port_ota/suite_storage.h"

#include "ovc_lock.h"
#include "ovms.h"
#include "vm_control_command.h"

#include "utils/trace_log.h"

#include <cstring>

namespace {

// The mode word of the last parameters: a check (-1) or an install (0).
int g_mode = OVMS_OTA_MODE_CHECK;
// Kept for the record: the install core chooses the domain from the
// descriptor's certificate chains alone.
int g_requestedDomain = 0;

VmControlCommand OtaCommand(uint8_t step)
{
    VmControlCommand command{};
    command.source = VM_SOURCE_AMS;
    command.command = VM_CMD_INSTALL;
    ovms_buf_writeField(command.payload, VM_COMMAND_PAYLOAD_SIZE, VM_INSTALL_STEP_AT, OVMS_FIELD_BYTE, &step, 1);
    return command;
}

}  // namespace

void ovms_ota_setParams(int mode, const OVMS_OtaSource* jad, const char* jadLocation, const OVMS_OtaSource* jar,
                        int keepData, uint8_t* record, OvmsOtaCallback check, OvmsOtaCallback install, int domainId)
{
    OvcLockGuard lock;
    OVMS_OtaContext* context = ovms_ota_getContext();
    g_mode = mode;
    if (jad)
        context->descriptor = *jad;
    if (jadLocation)
        context->jadUrl = jadLocation;
    if (jar)
        context->jar = *jar;
    context->keepData = keepData;
    context->attributeBlock = record;
    context->check = check;
    context->install = install;
    if (domainId != 0 && domainId != g_requestedDomain)
        TraceLog_PrintfA(TRACE_INFO, "ovms_ota_setParams", __LINE__, false, true,
                         "domain %d asked for; the suite's certificate chains choose its domain", domainId);
    g_requestedDomain = domainId;
}

void ovms_ota_setDeleteNotify(OvmsOtaDeleteNotify callback, void* context)
{
    OvcLockGuard lock;
    ovms_ota_getContext()->deleteNotify = callback;
    ovms_ota_getContext()->deleteNotifyValue = context;
}

int ovms_ota_checkJAD(const OVMS_OtaSource* jad, const char* jadLocation, uint8_t* record, OvmsOtaCallback check)
{
    // The lock keeps another thread's parameters out between setting them
    // and running the step.
    OvcLockGuard lock;
    ovms_ota_setParams(OVMS_OTA_MODE_CHECK, jad, jadLocation, nullptr, 0, record, check, nullptr, 0);
    const VmControlCommand command = OtaCommand(1);
    ovms_ota_dispatchSync(0, &command);
    return 0;
}

int ovms_ota_install(int /*unused1*/, const OVMS_OtaSource* jad, int /*unused2*/, const OVMS_OtaSource* jar,
                     int keepData, OvmsOtaCallback install, OvmsOtaDeleteNotify deleteNotify, int domainId,
                     void* context)
{
    OvcLockGuard lock;
    ovms_ota_setParams(OVMS_OTA_MODE_INSTALL, jad, nullptr, jar, keepData, ovms_ota_getContext()->attributeBlock,
                       nullptr, install, domainId);
    ovms_ota_setDeleteNotify(deleteNotify, context);
    const VmControlCommand command = OtaCommand(2);
    ovms_ota_dispatchSync(0, &command);
    return 0;
}

int ovms_ota_dispatchSync(int value, const VmControlCommand* command)
{
    if (command != nullptr && (command->command == VM_CMD_INSTALL || command->command == VM_CMD_INSTALL_DIRECT))
        return ovms_ota_dispatchCommand(command);
    return value;
}
