// The device tool's plug-in verbs: installing the system's in-process COM
// servers with the programs (and registering them, as the telephone's
// installer does), and the browser's download of a URL.
#pragma once

#include <string>

namespace tools::device {

// Lists each plug-in of `programDir` in the current device's programs.conf
// under "\Program Files\Moltra\<name>.dll", loads it from there and runs its
// DllRegisterServer. Plug-ins the folder does not hold are left out. False
// with a message when one fails to register.
bool InstallPlugins(const std::string& programDir, std::string* error);

// "browse <url> [<device file>]": downloads the URL as the device's browser
// does, through the MIME filter registered for its type, into the device
// file (default "\My Documents\<the URL's file name>"). 0, or 1 after a
// message.
int Browse(const std::string& url, const std::string& devicePath);

}  // namespace tools::device
