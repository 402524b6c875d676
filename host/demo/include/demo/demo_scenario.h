// The demo suite's MIDlet as the VM kit stand-in plays it. The stand-in
// executes no bytecode, so Moltra_VM gives it this scenario: the MIDlet
// class "demo.Hello" draws its screen through the porting layer, and the
// class "demo.Echo" talks to the echo server (demo/demo_echo.h), the
// class "demo.World" renders the suite's 3D world (demo/demo_world.h), the
// class "demo.Svg" shows the suite's SVG document with one colour changed,
// and the class "demo.Media" plays a WAVE and records the microphone
// (demo/demo_media.h).
#pragma once

#include <vmkit/vmkit.h>

#include <cstdint>
#include <vector>

namespace demo {
// A native call's argument slot as the VM kit takes it: an int, or an
// object reference.
inline uintptr_t Word(int32_t value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
inline uintptr_t Word(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}
// Whether a handle a native returned names something. The natives return 0
// or -1 for "none" (as does a call that threw or was interrupted); every
// other value is a handle, negative ones included: a handle is often an
// address, and an address held in an int is negative wherever the process's
// memory lies above 2 GB.
inline bool IsHandle(int32_t value)
{
    return value != 0 && value != -1;
}
}  // namespace demo

// One entry of the running suite's JAR, or empty when it cannot be read.
std::vector<uint8_t> DemoScenario_ReadSuiteEntry(const char* name);

// The outcome of waiting for the next event of an event queue.
enum class DemoEventWait { Event, Waiting, Failed };
// Takes the next event of the queue waitId into the int[] buffer through the
// generic event natives, as an event thread's Java loop does: Event when one
// was taken, Waiting after the thread blocked in the event wait (the MIDlet's
// step runs again once an event arrived), Failed when a native threw.
DemoEventWait DemoScenario_NextEvent(int32_t waitId, VmkitObject buffer);

// Installs the scenario for every run of this process.
void DemoScenario_Install();

// The trace line the MIDlet writes once its first screen reached the
// window (what the main job waits for before its screenshot).
extern const char kDemoScreenShownTrace[];

// demo.Svg: its class, the JAR entry of its document and the trace line
// written once the picture reached the window.
extern const char kDemoSvgClass[];
constexpr const char* kDemoSvgEntry = "demo/rects.svg";
extern const char kDemoSvgShownTrace[];
