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

// False when the device's suite storage cannot be read.
bool ReadInstalledSuites(std::vector<InstalledSuite>* suites);

enum class MidletLookup { Found, NoSuite, NoMidlet, Unreadable };

// Looks the MIDlet up as Moltra_VM does for -SuiteName, -VendorName and
// -MIDletClass: the names count exactly as written, their case too. The
// suite's id comes back when the suite is there.
MidletLookup LookUpMidlet(const std::string& suite, const std::string& vendor, const std::string& midletClass,
                          int* suiteId);

}  // namespace tools::device
