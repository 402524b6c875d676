// A small MIDlet suite for trying the runtime on a simulated device: three
// MIDlets ("Hello", class demo.Hello, which draws its screens, "Echo",
// class demo.Echo, which talks to the host "echo" over a socket, and "Pim",
// class demo.Pim, which uses the contacts, to-dos and files) in a suite
// "Demo" of vendor "Moltra",
// laid out as the ROM extension image holds a preinstalled suite, so that
// `moltra-device create <root> --rom <folder>` puts it on the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::device {

constexpr const char* kDemoSuiteName = "Demo";
constexpr const char* kDemoVendor = "Moltra";
constexpr const char* kDemoMidletClass = "demo.Hello";
constexpr const char* kDemoEchoMidletClass = "demo.Echo";
constexpr const char* kDemoPimMidletClass = "demo.Pim";

// The suite's descriptor and JAR (a stored archive with the manifest and
// the MIDlets' class entries).
std::string DemoSuiteJad(size_t jarSize);
std::vector<uint8_t> DemoSuiteJar();

// Writes midlet/_suites.idx, midlet/0.mss, midlet/0.jdx, midlet/0.raw,
// midlet/0.jar and the security policy's permission tables under
// midlet/permission/ in folder (created when missing). False with a message
// on failure.
bool WriteDemoSuiteRom(const std::string& folder, std::string* error);

}  // namespace tools::device
