// The device root: the host directory that holds all state of one simulated
// telephone (environment variable MOLTRA_DEVICE).
//
//   fs/            the device's file system ("\" maps here)
//   registry.db    the registry
//   run/           named objects, window registry, message sockets
//   devices/       state of the simulated devices
//   profile.conf   the device profile (key=value lines)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

// Host path of the device root. Aborts with a clear message when no device
// root is set, because nothing of the platform can work without one.
const std::string& RootPath();

// True when a device root is set.
bool HasRoot();

// Host path of a file or folder below the root ("run/objects", ...).
std::string HostPath(std::string_view relative);

// Switches to another device root (tests). Every hook registered with
// AddResetHook runs, so that caches of the old device are dropped.
void SetRoot(const std::string& path);
void AddResetHook(void (*hook)());

// Runs once when the process ends: by returning from main, by exit or by
// ExitProcess (which calls RunExitHooks itself, since it skips exit
// handlers). For the clean-up of what the process leaves in run/.
void AddExitHook(void (*hook)());
void RunExitHooks();

// Device profile values. Reads see changes made by other processes.
std::string ProfileString(std::string_view key, std::string_view fallback);
int64_t ProfileInt(std::string_view key, int64_t fallback);
void ProfileSet(std::string_view key, std::string_view value);
// The keys that begin with `prefix` and have a value that is not empty.
std::vector<std::string> ProfileKeys(std::string_view prefix);
void ProfileSetInt(std::string_view key, int64_t value);
// A count that moves on whenever this process switches roots or sets a
// profile value: a reader that keeps a value it read from the profile reads
// it again when the count differs. (Values other processes set are seen by
// the reads above only.)
uint64_t ProfileChanges();

// Gives the open file fd at least size bytes with disk blocks behind every
// one of them, for files written through a shared mapping: a store into a
// page of a file grown by ftruncate alone raises SIGBUS when the file system
// is full, where this fails with ENOSPC instead. These files stand for
// memory objects (the named-object and window tables, window surfaces,
// named mappings), not for the device's storage, so the profile's
// disk.full=1 does not apply to them: a program on a full device still
// starts and draws, and meets the full disk where it writes its files. 0 or
// the errno.
int ReserveFileBlocks(int fd, int64_t size);

// The host file installed at a device path by <root>/programs.conf, whose
// lines are "<device path>=<host path>" (the first '=' separates; device
// paths compare without case, '/' as '\'; a relative host path is relative
// to the device root). Programs and the plug-ins that programs load are
// listed there alike. "" when the path is not listed.
std::string InstalledHostPath(std::string_view devicePath);

}  // namespace platform::device
