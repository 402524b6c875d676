// "moltra-device run": runs a program of the device and waits for its end,
// saying meanwhile what the user of a telephone would see: the boxes the
// program shows, and for Moltra_VM what it made of its command line.
#pragma once

#include <string>

namespace tools::device {

// The program is a device path, or a name in the installation folder.
// Returns the tool's exit code: the program's own (non-zero for a signal),
// or 1 when the program ended after telling the user that its start failed.
int RunProgram(const std::string& root, const std::string& program, const std::string& commandLine);

}  // namespace tools::device
