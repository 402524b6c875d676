/*
 * Wraps the media natives that a demo MIDlet needs around its players: setting up the classes,
 * making control objects, releasing players and reading player events. StartClasses has to come
 * first, since the other calls use the classes it declares and loads. The caller owns the slots,
 * the lock flag and the event buffer; these functions keep no state of their own.
 */
#include "demo/demo_media_calls.h"

#include "media_control_natives.h"
#include "media_core_natives.h"
#include "mx_native_method.h"
#include "vmkit/standin.h"
#include "zv_media.h"

namespace demo::media {

const char kEventThreadClass[] = "com/moltra/micro/event/MediaEventThread";

void StartClasses(const char* tag, const char* controllerClass)
{
    constexpr char kEventThread[] = "com/moltra/micro/event/AbstractEventThread";
    const VmkitFieldSpec type[] = {{"controllerID", "I", 0}};
    const VmkitFieldSpec buffer[] = {
        {"mediaType", "I", 0}, {"extraDataID", "I", 0}, {"data", "[B", 0}, {"lockCount", "I", 0}};
    const VmkitFieldSpec control[] = {{"mediaType", "I", 0}, {"playerID", "I", 0}};
    // Declaring comes before loading and loading before initIDs, and the last argument must match
    // the length of the field array.
    vmkitDeclareClass(kMediaTypeClass, nullptr, type, 1);
    vmkitDeclareClass(kMediaBufferClass, nullptr, buffer, 4);
    vmkitDeclareClass(kMediaControlClass, nullptr, control, 2);
    for (const char* name : {controllerClass, static_cast<const char*>(kEventThreadClass)})
        vmkitDeclareClass(name, nullptr, nullptr, 0);
    for (const char* name : {kMediaTypeClass, kMediaBufferClass, kMediaControlClass, controllerClass,
                             static_cast<const char*>(kEventThreadClass), static_cast<const char*>(kEventThread)})
        vmkitLoadClass(name);
    demo::Call(tag, kMediaTypeClass, "initIDs", {});
    demo::Call(tag, kMediaBufferClass, "initIDs", {});
    demo::Call(tag, kMediaControlClass, "initIDs", {});
}

VmkitObject ControlObject(int32_t key, int32_t id)
{
    // Gives null when the object cannot be made. The caller's key goes into the field named
    // mediaType, next to the id.
    VmkitObject control = vmkitNewObject(vmkitLoadClass(kMediaControlClass));
    if (control) {
        mxNativeMethod_setFieldByName(control, "mediaType", "I", key);
        mxNativeMethod_setFieldByName(control, "playerID", "I", id);
    }
    return control;
}

void ReleasePlayers(const char* tag, std::initializer_list<VmkitObject*> controls, VmkitObject data,
                    bool* dataLocked)
{
    // Controls are released before the data is unlocked, because a player may still hold the
    // array. Slots and flag are cleared through their pointers, so a second call does nothing.
    for (VmkitObject* control : controls) {
        if (*control)
            demo::Call(tag, kMediaControlClass, "release", {}, *control);
        *control = nullptr;
    }
    if (*dataLocked)
        demo::Call(tag, kMediaBufferClass, "unlock", {data});
    *dataLocked = false;
}

PlayerEvent NextPlayerEvent(int32_t waitId, VmkitObject buffer, int32_t playerId)
{
    switch (demo::NextEvent(waitId, buffer)) {
    case EventWait::Waiting: return PlayerEvent::None;
    case EventWait::Failed: return PlayerEvent::WaitFailed;
    case EventWait::Event: break;
    }
    // {player id, media type, code, value high, value low}
    const auto* words = static_cast<const int32_t*>(mxNativeMethod_getArrayData(buffer));
    // An event for another player is used up here and reported as None, as is a code other than
    // error or end of media.
    if (words[0] != playerId)
        return PlayerEvent::None;
    if (words[2] == ZV_MEDIA_EVENT_ERROR)
        return PlayerEvent::Error;
    return words[2] == ZV_MEDIA_EVENT_END_OF_MEDIA ? PlayerEvent::Ended : PlayerEvent::None;
}

}  // namespace demo::media
