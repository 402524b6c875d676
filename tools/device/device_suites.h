// The suites a device holds, read through the suite storage as the programs
// read it, and the lookup of a MIDlet by suite name, vendor and class that
// the programs make when a command line or a push registration names one.
#pragma once

#include "ovms.h"

#include <string>
#include <vector>

namespace tools::device {

struct InstalledSuite {
    OVMS_SuiteInfo info;
    std::vector<std::string> midletClasses;
};

// What is wrong with the device's suite index, or "" when the storage can
// read it (or will make it: a fresh device has none until a program's first
// start copies the ROM's, a commit that was cut short is finished first).
// Looked at before the storage is opened, which would replace a damaged
// index by the ROM's.
std::string SuiteIndexProblem();

// False when the device's suite storage cannot be read.
bool ReadInstalledSuites(std::vector<InstalledSuite>* suites);

enum class MidletLookup { Found, NoSuite, NoMidlet, Unreadable };

// Looks the MIDlet up as Moltra_VM does for -SuiteName, -VendorName and
// -MIDletClass: the names count exactly as written, their case too. The
// suite's id comes back when the suite is there.
MidletLookup LookUpMidlet(const std::string& suite, const std::string& vendor, const std::string& midletClass,
                          int* suiteId);

}  // namespace tools::device
