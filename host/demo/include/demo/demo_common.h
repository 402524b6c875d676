// What the demo MIDlets share, and nothing else: calling a native as the
// MIDlet's Java code would (with the failure traced under the MIDlet's
// trace tag), the failure line, the suite's JAR entries, the wait for the
// next event of an event queue and a Graphics over the screen. The MIDlets use this file, never one
// another.
#pragma once

#include "vmkit/java_call.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace demo {

using vmkit::Arg;
using vmkit::IsHandle;

// Calls class.method as the Java half would (self null for a static native);
// a call that did not return is traced as "<class>.<method> failed" under
// tag.
VmkitCallResult Call(const char* tag, const char* klass, const char* method, std::initializer_list<Arg> args,
                     VmkitObject self = nullptr, const char* signature = nullptr);
// Its int result, or -1 when it did not return.
int32_t Int(const char* tag, const char* klass, const char* method, std::initializer_list<Arg> args,
            VmkitObject self = nullptr, const char* signature = nullptr);

// A MIDlet that cannot go on says why in its failure line, "<midlet>:
// failed: <reason>" (what the tests and the main job wait for besides its
// success lines), traced under tag. Returns VMKIT_STEP_DONE.
int Fail(const char* tag, const char* midlet, const char* reason);

// One entry of the running suite's JAR (read whole, up to 32 MiB), or empty
// when it cannot be read; the trace then says why, naming the entry.
std::vector<uint8_t> ReadSuiteEntry(const char* name);

// The outcome of waiting for the next event of an event queue.
enum class EventWait { Event, Waiting, Failed };
// Takes the next event of the queue waitId into the int[] buffer through the
// generic event natives, as an event thread's Java loop does: Event when one
// was taken, Waiting after the thread blocked in the event wait (the MIDlet's
// step runs again once an event arrived), Failed when a native threw.
EventWait NextEvent(int32_t waitId, VmkitObject buffer);

// The screen's width and height; false when there is no screen to draw on.
bool ScreenSize(int32_t* width, int32_t* height);
// Loads the classes the Graphics natives resolve their fields in and runs
// their field-id natives, as the classes' initialisers do.
void StartGraphics(const char* tag);
// A Graphics over a new context of the whole screen, as a Canvas's paint
// is given one, kept in *slot (a root); null when no context could be made.
VmkitObject NewScreenGraphics(const char* tag, VmkitObject* slot, int32_t width, int32_t height);
// Frees a Graphics's context, as its finalizer does.
void FreeGraphics(const char* tag, VmkitObject graphics);

}  // namespace demo
