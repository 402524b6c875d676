/*
 * Calls the toolkit's native methods by class name, method name and signature and checks what they
 * do to components, events and memory. The TevNatives fixture declares the Java classes, and each
 * of its tests starts the toolkit before using an object that carries a component handle.
 * Notifications are followed both ways: out as words in the GUI event queue, then back through
 * notifyDone into a C callback. The callbacks are plain functions, so they leave what they saw in
 * file-level variables that tests reset before the step they measure. The last tests install the
 * system's hook table and check errors and string memory.
 */
#include "tev_component_natives.h"
#include "tev_fixture.h"
#include "tev_native.h"
#include "tev_platform_hooks.h"
#include "tev_scroll_bar.h"
#include "tev_string.h"

#include "km_service.h"
#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_vm_state.h"
#include "tev_natives_fixture.h"
#include "zv_system.h"

#include <string>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr char kScrollBar[] = "com/moltra/tev/TevScrollBar";
constexpr char kAbstractEvent[] = "com/moltra/tev/AbstractTevGUIEvent";
constexpr char kEvent[] = "javax/microedition/lcdui/TevGUIEvent";

void DeclareClasses()
{
    vmkitDeclareClass(kScrollBar, kTevComponent, nullptr, 0);
    // The count passed with this array must stay equal to its eight entries. The notification test
    // writes these same fields by name, so a renamed field has to change in both places.
    const VmkitFieldSpec event[] = {{"eventID", "I", 0}, {"componentHandle", "I", 0}, {"type", "I", 0},
                                    {"param1", "I", 0},  {"param2", "I", 0},          {"param3", "I", 0},
                                    {"param4", "I", 0},  {"responseHandler", "I", 0}};
    vmkitDeclareClass(kAbstractEvent, nullptr, event, 8);
    vmkitDeclareClass(kEvent, kAbstractEvent, nullptr, 0);
}

class TevNatives : public TevNativesKit {
protected:
    void SetUp() override
    {
        TevNativesKit::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the declarations would go on over a half-built kit.
        if (HasFatalFailure())
            return;
        DeclareComponent();
        DeclareClasses();
        // Loading here turns a wrong declaration into a setup failure that names the class. The
        // notification test hands the result of vmkitLoadClass straight to vmkitNewObject without
        // a check of its own.
        for (const char* name : {kTevComponent, kScrollBar, kAbstractEvent, kEvent})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
    }

    // Reads the queue without removing anything, so a test that wants to see a later event clears
    // the queue first. The count starts at 0, which makes the result an empty vector if the peek
    // writes no words.
    static std::vector<int32_t> PendingGuiEvent()
    {
        int32_t words[MX_EVENT_MAX_WORDS];
        int count = 0;
        mxEvent_peek(mxUiEvent_queues()->gui, words, &count);
        return std::vector<int32_t>(words, words + count);
    }
};

TEST_F(TevNatives, StartInstallsTheListenerAndCallbacksAndResolvesTheField)
{
    EXPECT_EQ(StartToolkit(), 1);
    EXPECT_NE(TevToolkit_getClassMask(0) & TEV_CLASS_STARTED, 0u);
    EXPECT_EQ(TevToolkit_getListener(), TevGuiEvent_post);
    EXPECT_GE(TevNative_handleFieldId(), 0);
    // The end of the run stops the toolkit through the registered callbacks.
    mxVmCallback_stopped(0);
    // Stopping must clear the mask of class 1 as well and release the memory that starting took.
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    EXPECT_EQ(LivePointers(), 0);
}

TEST_F(TevNatives, StartWithTheCallbackListFullStopsTheToolkitAgain)
{
    // The same empty table is registered again and again until the list refuses it, so the test
    // needs no knowledge of the list's capacity. Being static, the table outlives the test body
    // and any pointer the list holds to it.
    static const mxVmCallbackTable table = {};
    while (mxVmCallback_registerFunction(&table)) {
    }
    EXPECT_EQ(StartToolkit(), 0);
    // A start that fails at the callback step has to undo its earlier steps: both class masks are
    // back to 0 and no allocation is left.
    EXPECT_EQ(TevToolkit_getClassMask(0), 0u);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    EXPECT_EQ(LivePointers(), 0);
}

TEST_F(TevNatives, SecondStartIsAToolkitError)
{
    ASSERT_EQ(StartToolkit(), 1);
    EXPECT_TEV_ERROR(Call(kTevComponent, "nativeInitToolkit", "()Z", nullptr), TEV_ERROR_ILLEGAL_STATE);
}

int32_t g_keyAnswer = 1;
Strings g_keys;

// Writes type, key code and extra word as one string, so a swapped parameter shows up in the
// comparison. Its answer travels back through the native as the Java boolean.
int32_t ActiveKey(const TevKeyRecord* key)
{
    g_keys.push_back(std::to_string(key->type) + " " + std::to_string(key->keyCode) + " " +
                     std::to_string(key->extra));
    return g_keyAnswer;
}

TEST_F(TevNatives, InstanceNativesReachTheirComponent)
{
    ASSERT_EQ(StartToolkit(), 1);
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe, TevComponent_defaultKeyFilter, ActiveKey);
    VmkitObject self = Wrap(kTevComponent, h);
    // State 3 sends keys to the active handler; in state 2 they would go to the filter and
    // ActiveKey would not run. The quiet setter gets there without sending events.
    TevComponent_setStateQuiet(h, 3);
    g_keys.clear();
    // Parameters in Java order: type, key code, the fourth word.
    VmkitCallResult key = Call(kTevComponent, "processKeyEvent", "(III)Z", self, {3, 18, 77});
    EXPECT_EQ(key.intValue, 1);
    EXPECT_EQ(g_keys, Strings{"3 18 77"});

    Call(kTevComponent, "setLocation", "(II)V", self, {5, 6});
    Call(kTevComponent, "setSize", "(II)V", self, {30, 40});
    EXPECT_EQ(Call(kTevComponent, "getX", "()I", self).intValue, 5);
    EXPECT_EQ(Call(kTevComponent, "getHeight", "()I", self).intValue, 40);
    Call(kTevComponent, "setState", "(I)V", self, {2});
    EXPECT_EQ(Call(kTevComponent, "getState", "()I", self).intValue, 2);
    EXPECT_EQ(Call(kTevComponent, "getType", "()I", self).intValue, 1);
    // The colour comes back as a signed Java int, so the expected value is cast: 0xFF000000
    // becomes -16777216.
    EXPECT_EQ(Call(kTevComponent, "getPrefGlobalColor", "(I)I", nullptr, {1}).intValue,
              static_cast<int32_t>(0xFF000000u));
    EXPECT_EQ(Call(kTevComponent, "getGraphics", "()I", nullptr).intValue, 100);
    // Showing comes first because painting a hidden component sends event 19 before the paint
    // event 14. The events are cleared afterwards so that the paint stands alone in the list.
    Call(kTevComponent, "show", "(I)V", self, {100});
    probe.events.clear();
    Call(kTevComponent, "paint", "(I)V", self, {100});
    EXPECT_EQ(probe.events, Strings{"14 100 0"});
    DestroyProbe(&probe);
}

TEST_F(TevNatives, ScrollBarNativesCreateUseAndFinalize)
{
    ASSERT_EQ(StartToolkit(), 1);
    VmkitCallResult created = Call(kScrollBar, "nativeCreate", "(I)I", nullptr, {0});
    ASSERT_EQ(created.status, VMKIT_CALL_RETURNED);
    auto bar = static_cast<TevHandle>(created.intValue);
    VmkitObject self = Wrap(kScrollBar, bar);
    Call(kScrollBar, "setMaxValue", "(I)V", self, {50});
    EXPECT_EQ(Call(kScrollBar, "getMaxValue", "()I", self).intValue, 50);
    // The baseline is taken while the bar exists, so the two finalize calls below can be told
    // apart: no change for the empty object, one handle fewer for the real one.
    int32_t handles = LiveHandles();
    // finalize with no component does nothing; with one it destroys it.
    Call(kScrollBar, "finalize", "()V", Wrap(kScrollBar, TEV_NO_HANDLE));
    EXPECT_EQ(LiveHandles(), handles);
    Call(kScrollBar, "finalize", "()V", self);
    EXPECT_EQ(LiveHandles(), handles - 1);
    // Finalize leaves the Java field as it was, so the object still holds the number of the
    // destroyed bar.
    EXPECT_EQ(mxNativeMethod_getIntField(TevNative_handleFieldId(), self), static_cast<int32_t>(bar));

    // With the next allocation failing, the native must throw; a returned error value would look
    // like a handle to the Java side.
    FailAllocation(1);
    VmkitCallResult failed = Call(kScrollBar, "nativeCreate", "(I)I", nullptr, {0});
    EXPECT_EQ(failed.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError");
    FailCreateGraphics(true);
    VmkitCallResult refresh = Call(kTevComponent, "nativeUIGraphicsInit", "()Z", nullptr);
    EXPECT_EQ(ExceptionClass(refresh), "java/lang/OutOfMemoryError");
}

std::vector<int32_t> g_done;

// Copies the words out, because the record belongs to the caller and the test reads the result
// after the call has ended.
void Done(const int32_t* record)
{
    g_done.assign(record, record + TEV_RESPONSE_WORDS);
}

TEST_F(TevNatives, NotificationsBecomeGuiEventsAndComeBackThroughTheirCallback)
{
    ASSERT_EQ(StartToolkit(), 1);
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    // In the ten-word event the component handle is word 1, the notification code word 3 and the
    // two parameters, here 4 and 5, words 4 and 5.
    TevEvent_notify2(h, TEV_NOTIFY_VALUE_CHANGED, 4, 5);
    const int32_t self = static_cast<int32_t>(h);
    EXPECT_EQ(PendingGuiEvent(), (std::vector<int32_t>{2, self, 1, TEV_NOTIFY_VALUE_CHANGED, 4, 5, 0, 0, 0, 0}));
    // Without this the next peek would still find the value-changed event in front of the
    // invoke-later one.
    mxEvent_clearQueue(mxUiEvent_queues()->gui);

    TevEvent_postInvokeLater(Done, h);
    std::vector<int32_t> event = PendingGuiEvent();
    // Has to be an ASSERT: indexing word 9 of a shorter vector would be undefined.
    ASSERT_EQ(event.size(), 10u);
    // The queue carries plain integers, so the callback travels as this id, and notifyDone turns
    // the id back into a call of Done.
    const int32_t responseId = event[9];
    EXPECT_NE(responseId, KM_GUI_RESPONSE_NONE);

    ASSERT_EQ(Call(kAbstractEvent, "nativeInit", "()Z", nullptr).intValue, 1);
    VmkitObject guiEvent = vmkitNewObject(vmkitLoadClass(kEvent));
    // Values and names are paired by index, so the two arrays must keep the same order and length.
    const int32_t fields[] = {TEV_NOTIFY_INVOKE_LATER, self, 0, 1, 2, 3, 4, responseId};
    const char* names[] = {"eventID", "componentHandle", "type",   "param1",
                           "param2",  "param3",          "param4", "responseHandler"};
    for (int i = 0; i < 8; ++i)
        mxNativeMethod_setFieldByName(guiEvent, names[i], "I", fields[i]);
    g_done.clear();
    Call(kEvent, "notifyDone", "()V", guiEvent);
    // The record is not in field order: the handle is second and the event id third, followed by
    // the parameters 1, 2, 3, 4.
    EXPECT_EQ(g_done, (std::vector<int32_t>{0, self, TEV_NOTIFY_INVOKE_LATER, 1, 2, 3, 4}));

    // An id nobody registered calls nothing; the empty id does nothing.
    g_done.clear();
    // Clearing the log ties the message found below to the call with id 99.
    ClearLog();
    mxNativeMethod_setFieldByName(guiEvent, "responseHandler", "I", 99);
    Call(kEvent, "notifyDone", "()V", guiEvent);
    mxNativeMethod_setFieldByName(guiEvent, "responseHandler", "I", KM_GUI_RESPONSE_NONE);
    Call(kEvent, "notifyDone", "()V", guiEvent);
    EXPECT_EQ(g_done, std::vector<int32_t>{});
    EXPECT_NE(Log().find("no GUI response handler 99"), std::string::npos) << Log();
    DestroyProbe(&probe);
}

TEST_F(TevNatives, FullGuiQueueEndsTheRun)
{
    ASSERT_EQ(StartToolkit(), 1);
    // Posts until the queue refuses, so the notification below is the one that finds no room.
    while (KmPostGuiEvent(-1, 0, TEV_NOTIFY_VALUE_CHANGED, 0, 0, 0, 0, 0, 0)) {
    }
    ClearLog();
    // The kit reports the end of the run as a thrown KitExit, which lets the test go on to read
    // the log. Reaching ADD_FAILURE means that the notification returned.
    try {
        TevEvent_notify(TEV_NO_HANDLE, TEV_NOTIFY_VALUE_CHANGED);
        ADD_FAILURE() << "the run went on";
    } catch (const KitExit&) {
    }
    EXPECT_NE(Log().find("GUI event queue full!\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("GUIToolKit error"), std::string::npos) << Log();
}

// ---- The String body ---------------------------------------------------------------

std::u16string g_seen;
// What TakeText returns to the String body: 0 lets the native return normally, -1 makes it throw
// OutOfMemoryError.
int32_t g_answer = 0;

int32_t TakeText(TevHandle, const uint16_t* chars, int32_t count)
{
    // The toolkit allocates from the Java heap, which may collect.
    vmkitFullGc();
    g_seen.assign(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(count));
    return g_answer;
}

// Takes no parameters, like other native bodies; TevNative_setString fetches the object and the
// string from the running call itself.
void ProbeText()
{
    TevNative_setString(TakeText);
}

TEST_F(TevNatives, StringBodyCopiesTheCharactersBeforeTheToolkitRuns)
{
    ASSERT_EQ(StartToolkit(), 1);
    vmkitRegisterNative(kTevComponent, "probeText", "(Ljava/lang/String;)V", ProbeText);
    // No component has this handle. That is enough here because TakeText ignores its handle
    // argument.
    VmkitObject self = Wrap(kTevComponent, 0x1234);
    // Moving collections make the test meaningful: a pointer into the Java string would go stale
    // during the collection in TakeText, while a copy taken beforehand keeps its text.
    vmkitSetMovingCollections(1);
    // The bytes C3 A9 are one character in UTF-8, so these six bytes become five UTF-16 units, the
    // last one at index 4.
    VmkitObject text = vmkitNewStringUtf8("h\xC3\xA9llo");
    g_answer = 0;
    VmkitCallResult result = Call(kTevComponent, "probeText", "(Ljava/lang/String;)V", self,
                                  {reinterpret_cast<uintptr_t>(text)});
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    // Proves that the collection really moved arrays; otherwise the text comparison would pass
    // without testing anything.
    EXPECT_GT(vmkitMovedArrayCount(), 0);
    EXPECT_EQ(g_seen, u"h\u00e9llo");

    // The old value is overwritten first, so an empty result shows that a null string still
    // reaches the callback, with a count of 0.
    g_seen = u"x";
    Call(kTevComponent, "probeText", "(Ljava/lang/String;)V", self, {0});
    EXPECT_EQ(g_seen, u"");
    g_answer = -1;
    result = Call(kTevComponent, "probeText", "(Ljava/lang/String;)V", self, {reinterpret_cast<uintptr_t>(text)});
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");
}

}  // namespace
}  // namespace tev_test

namespace tev_test {
namespace {

// The system's hook table over the wrapper's memory handles.
class TevSystemHooks : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        TevToolkit_setHooks(TevPlatformHooks_system());
    }
};

TEST_F(TevSystemHooks, ErrorEndsTheRunWithTheToolkitsMessages)
{
    ClearLog();
    try {
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    } catch (const KitExit& exit) {
        EXPECT_EQ(exit.code, VMKIT_FATAL_EXIT_CODE);
    }
    // The number in the message is the error code that was raised; an illegal handle is 4.
    EXPECT_NE(Log().find("GUIToolKit throws exception 4\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("GUIToolKit error"), std::string::npos) << Log();
}

TEST_F(TevSystemHooks, StringsSurviveCollectionsThatMoveTheirMemory)
{
    vmkitSetMovingCollections(1);
    const std::u16string text = u"moving text";
    TevHandle string = TevString_new(reinterpret_cast<const uint16_t*>(text.data()), 11);
    ASSERT_NE(string, TEV_NO_HANDLE);
    // Unlocked, the string's memory moves with a collection.
    void* before = TevMem_lockHandle(string);
    // The unlock must come before the collection, since a locked block stays in place. The saved
    // address is compared later and not read through.
    TevMem_unlockHandle(string);
    vmkitFullGc();
    EXPECT_GT(vmkitMovedArrayCount(), 0);
    const uint16_t* chars = TevString_lockChars(string);
    // The header size is in bytes and chars points to 16-bit units, so half of it steps back to
    // the start of the block, the address that was saved.
    EXPECT_NE(static_cast<const void*>(chars - TEV_STRING_HEADER / 2), before);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), 11), text);
    // While its characters are locked it stays where it is.
    vmkitFullGc();
    // This call takes a second lock on the same string, which is why two unlocks follow.
    EXPECT_EQ(TevString_lockChars(string), chars);
    TevString_unlockChars(string);
    TevString_unlockChars(string);
    EXPECT_EQ(TevString_getLength(string), 11);
    TevString_free(string);
}

}  // namespace
}  // namespace tev_test
