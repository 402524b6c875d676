// The demo suite as one table: its MIDlets in their order (MIDlet-1 first)
// with class, name, icon and the JAR entries each reads, and the suite's
// name and vendor. The device tool writes the suite's descriptor, JAR and
// ROM image from it (tools/device/demo_suite.cpp) and Moltra_VM registers
// each MIDlet's scenario under its class (demo_scenario.cpp), so a MIDlet
// added here is one the two agree on. Plain constants only: the tool
// includes this without the VM.
#pragma once

#include <cstddef>

namespace demo {

constexpr const char* kSuiteName = "Demo";
constexpr const char* kSuiteVendor = "Moltra";

// The JAR entries the MIDlets read besides their classes.
constexpr const char* kPngEntry = "demo/disc.png";
constexpr const char* kJpegEntry = "demo/photo.jpg";
constexpr const char* kWorldEntry = "demo/world.m3g";
// demo.Svg's document.
constexpr const char* kSvgEntry = "demo/rects.svg";
// demo.Media's WAVE.
constexpr const char* kMediaWaveEntry = "demo/chime.wav";

constexpr const char* kHelloClass = "demo.Hello";
constexpr const char* kEchoClass = "demo.Echo";
constexpr const char* kWorldClass = "demo.World";
constexpr const char* kPimClass = "demo.Pim";
constexpr const char* kSvgClass = "demo.Svg";
constexpr const char* kBtServerClass = "demo.BtServer";
constexpr const char* kBtClientClass = "demo.BtClient";
constexpr const char* kSmsSendClass = "demo.SmsSend";
constexpr const char* kSmsPushClass = "demo.SmsPush";
constexpr const char* kMediaClass = "demo.Media";

// One MIDlet of the suite: its class, the name the descriptor gives it, its
// icon (a JAR entry, or null) and the JAR entries it reads (null-ended).
struct SuiteMidlet {
    const char* className;
    const char* name;
    const char* icon;
    const char* entries[3];
};

// A suite holds ten MIDlets at most, and this one has ten.
constexpr SuiteMidlet kSuiteMidlets[] = {
    {kHelloClass, "Hello", kPngEntry, {kPngEntry, kJpegEntry, nullptr}},
    {kEchoClass, "Echo", nullptr, {nullptr}},
    {kWorldClass, "World", nullptr, {kWorldEntry, nullptr}},
    {kPimClass, "Pim", nullptr, {nullptr}},
    {kSvgClass, "Svg", nullptr, {kSvgEntry, nullptr}},
    {kBtServerClass, "BtServer", nullptr, {nullptr}},
    {kBtClientClass, "BtClient", nullptr, {nullptr}},
    {kSmsSendClass, "SmsSend", nullptr, {nullptr}},
    {kSmsPushClass, "SmsPush", nullptr, {nullptr}},
    {kMediaClass, "Media", nullptr, {kMediaWaveEntry, nullptr}},
};
constexpr size_t kSuiteMidletCount = sizeof kSuiteMidlets / sizeof kSuiteMidlets[0];

}  // namespace demo
