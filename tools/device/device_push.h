// The device tool's "push" verb: the SMS push registrations of the current
// device, written, listed and removed through the push registry that the
// runtime and the daemon use.
#pragma once

#include <string>

namespace tools::device {

// Each takes the device's root as the user named it, for the messages.
// Registers a push connection for an SMS port (decimal text) of the current
// device. A suite, vendor and MIDlet class the device does not hold, as
// Moltra_VM looks them up, are refused with the names it holds. 0, or a
// message on stderr and 1.
int PushRegister(const std::string& root, const std::string& port, const std::string& filter,
                 const std::string& suite, const std::string& vendor, const std::string& midletClass);
// Prints the device's push registrations.
int PushList(const std::string& root);
// Removes the registration of an SMS port (decimal text). 0, or a message on
// stderr and 1.
int PushUnregister(const std::string& root, const std::string& port);

}  // namespace tools::device
