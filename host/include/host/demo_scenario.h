// The demo suite's MIDlet as the VM kit stand-in plays it. The stand-in
// executes no bytecode, so Moltra_VM gives it this scenario: the MIDlet
// class "demo.Hello" draws its screen through the porting layer, and the
// class "demo.Echo" talks to the echo server (host/demo_echo.h), and the
// class "demo.World" renders the suite's 3D world (host/demo_world.h).
#pragma once

#include <cstdint>
#include <vector>

// One entry of the running suite's JAR, or empty when it cannot be read.
std::vector<uint8_t> DemoScenario_ReadSuiteEntry(const char* name);

// Installs the scenario for every run of this process.
void DemoScenario_Install();

// The trace line the MIDlet writes once its first screen reached the
// window (what the main job waits for before its screenshot).
extern const char kDemoScreenShownTrace[];
