// A small MIDlet suite for trying the runtime on a simulated device: ten
// MIDlets ("Hello", class demo.Hello, which draws its screens, "Echo", class
// demo.Echo, which talks to the host "echo" over a socket, "World", class
// demo.World, which renders the suite's 3D world, "Pim", class demo.Pim,
// which uses the contacts, events, to-dos and files, "Svg", class demo.Svg,
// which shows the suite's SVG document, "BtServer" and "BtClient", classes
// demo.BtServer and demo.BtClient, which serve and use an RFCOMM echo channel
// between two devices of one world, the two SMS MIDlets and the media MIDlet
// below) in a suite "Demo" of vendor "Moltra", laid out as the ROM extension
// image holds a preinstalled suite, so that
// `moltra-device create <root> --rom <folder>` puts it on the device.
#pragma once

#include "demo/demo_suite_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools::device {

// The suite's MIDlets, their names, icons and JAR entries are the demo
// MIDlets' own table (host/demo/include/demo/demo_suite_table.h), which
// Moltra_VM registers their scenarios from; these names keep the tool's.
constexpr const char* kDemoSuiteName = demo::kSuiteName;
constexpr const char* kDemoVendor = demo::kSuiteVendor;
constexpr const char* kDemoMidletClass = demo::kHelloClass;
constexpr const char* kDemoEchoMidletClass = demo::kEchoClass;
constexpr const char* kDemoWorldMidletClass = demo::kWorldClass;
constexpr const char* kDemoPimMidletClass = demo::kPimClass;
constexpr const char* kDemoSvgMidletClass = demo::kSvgClass;
constexpr const char* kDemoBtServerMidletClass = demo::kBtServerClass;
constexpr const char* kDemoBtClientMidletClass = demo::kBtClientClass;
// "SmsSend" sends a binary SMS to port 5000 of +15550002; "SmsPush", the
// MIDlet to register for that port, receives it and traces it.
constexpr const char* kDemoSmsSendMidletClass = demo::kSmsSendClass;
constexpr const char* kDemoSmsPushMidletClass = demo::kSmsPushClass;
// "Media" plays the suite's short WAVE and records two seconds of the
// microphone as AMR.
constexpr const char* kDemoMediaMidletClass = demo::kMediaClass;
constexpr const char* kDemoMediaWaveEntry = demo::kMediaWaveEntry;
// demo.Svg's document: three rectangles on a grey band, the middle one red
// until the MIDlet turns it green.
constexpr const char* kDemoSvgEntry = demo::kSvgEntry;
constexpr const char* kDemoSvgDocument =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" baseProfile=\"tiny\" viewBox=\"0 0 120 90\">\n"
    "  <rect x=\"0\" y=\"30\" width=\"120\" height=\"30\" fill=\"#c0c0c0\"/>\n"
    "  <rect id=\"left\" x=\"10\" y=\"20\" width=\"25\" height=\"50\" fill=\"#2050d0\"/>\n"
    "  <rect id=\"middle\" x=\"47\" y=\"20\" width=\"25\" height=\"50\" fill=\"#d03020\"/>\n"
    "  <rect id=\"right\" x=\"85\" y=\"20\" width=\"25\" height=\"50\" fill=\"#e08020\"/>\n"
    "</svg>\n";

// The suite's descriptor and JAR (a stored archive with the manifest and
// the MIDlets' class entries). Another suite name makes the same MIDlets a
// suite of their own (with the disc picture as the Hello MIDlet's icon); the
// descriptor names its JAR by jarUrl.
std::string DemoSuiteJad(size_t jarSize, const std::string& suiteName = kDemoSuiteName,
                         const std::string& jarUrl = "Demo.jar");
std::vector<uint8_t> DemoSuiteJar(const std::string& suiteName = kDemoSuiteName);

// The name under which the device tool offers the demo suite for an
// over-the-air install, so that it installs beside the ROM's copy.
constexpr const char* kDemoOtaSuiteName = "Demo OTA";

// Writes midlet/_suites.idx, midlet/0.mss, midlet/0.jdx, midlet/0.raw,
// midlet/0.jar, the security policy's permission tables under
// midlet/permission/ and the application manager's built-in list pictures in
// folder (created when missing). False with a message
// on failure.
bool WriteDemoSuiteRom(const std::string& folder, std::string* error);

}  // namespace tools::device
