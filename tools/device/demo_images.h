// The two pictures of the demo suite's JAR, made when the suite is written:
// a PNG with transparency (a disc with a soft edge) and a JPEG photograph
// stand-in (colour gradients), which the demo MIDlet decodes and draws.
#pragma once

#include "demo/demo_suite_table.h"

#include <string>
#include <utility>
#include <vector>

namespace tools::device {

constexpr const char* kDemoPngEntry = demo::kPngEntry;
constexpr const char* kDemoJpegEntry = demo::kJpegEntry;

std::string DemoPng();   // 32 x 32 RGBA
std::string DemoJpeg();  // 48 x 32

// The application manager's three built-in list pictures, 16 x 16 GIFs by
// their ROM names: "MIDletSuite.gif" (a suite), "MIDlet.gif" (a MIDlet) and
// "CoffeeCupFocused.gif".
std::vector<std::pair<std::string, std::string>> ManagerListPictures();

}  // namespace tools::device
