// Device paths and the host file system. The device's "\" is <device root>/fs;
// paths are drive-less, "\" or "/" separated, and a path without a leading
// separator counts from the root as well. Lookup is case-insensitive per
// component and creation keeps the caller's case: an existing component of
// any case is reused. "." and ".." are resolved by name, and a path that
// would leave the root is refused. A host link anywhere below the root is no
// device entry: a path through or to one is refused, and opens walk the
// folders one at a time without following links, so that a folder swapped
// for a link after the look cannot lead out either.
#pragma once

#include <windef.h>

#include <string>
#include <string_view>

namespace platform::file {

struct MappedPath {
    // ERROR_SUCCESS; ERROR_PATH_NOT_FOUND when the path is empty or leaves the root;
    // ERROR_INVALID_NAME for characters no device name may hold;
    // ERROR_ACCESS_DENIED when a component is a host link.
    DWORD error = 0;
    std::string host;           // host path (existing components in their on-disk case)
    std::string parent;         // host folder that holds the entry (the root for the root itself)
    std::string leaf;           // last component as the caller spelt it, UTF-8; "" for the root
    std::string key;            // host path relative to fs/ ("" for the root), for side stores
    bool exists = false;        // the entry exists
    bool parentExists = false;  // every folder above the entry exists
    bool isRoot = false;

    bool ok() const { return error == 0; }
    // The error Windows gives for a missing entry: 2 when only the last
    // component is missing, 3 when a folder above it is.
    DWORD MissingError() const;
};

MappedPath MapDevicePath(std::u16string_view devicePath);

// Opens the entry of key (a MappedPath's key, "" for the root) with open()'s
// flags and mode, one folder at a time from the root and never through a
// link (the last component included: a link gives ELOOP). -1 with errno set.
int OpenBelowRoot(const std::string& key, int flags, unsigned mode = 0);

// The device path ("\a\b", "\" for the root) of a host path below fs/;
// ERROR_PATH_NOT_FOUND for a host path outside it.
DWORD DevicePathFromHost(std::string_view hostPath, std::u16string* devicePath);

// Host folder of the device file system (<device root>/fs).
std::string FileSystemRoot();

// Splits "\dir\name" into the folder part ("\dir") and the last component;
// both separators count.
void SplitLastComponent(std::u16string_view path, std::u16string_view* folder, std::u16string_view* last);

}  // namespace platform::file
