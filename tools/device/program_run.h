// "moltra-device run": runs a program of the device and waits for its end,
// saying meanwhile what the user of a telephone would see: the boxes the
// program shows, and for Moltra_VM what it made of its command line.
#pragma once

#include <string>

namespace tools::device {

// The named mutex a run holds while it lasts: "vm wait" takes it for a start
// of Moltra_VM that may be under way.
constexpr const char16_t* kRunMarker = u"moltra-device run";

// The program is a device path, or a name in the installation folder.
// Returns the tool's exit code: the program's own (non-zero for a signal),
// or 1 when the program ended after telling the user that its start failed.
int RunProgram(const std::string& root, const std::string& program, const std::string& commandLine);

}  // namespace tools::device
