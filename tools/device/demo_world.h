// The 3D world of the demo suite's JAR, written as an M3G file when the
// suite is written: a cube of six coloured faces before a perspective
// camera, on a dark blue background, which the demo MIDlet "World" loads
// and renders into its Canvas each frame.
#pragma once

#include "demo/demo_suite_table.h"

#include <string>

namespace tools::device {

constexpr const char* kDemoWorldEntry = demo::kWorldEntry;

// The file's bytes (its objects in one zlib-compressed section).
std::string DemoWorld();

}  // namespace tools::device
