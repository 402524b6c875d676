// The audio engine library "mobileBAE.dll" of the device: it makes no sound.
// It keeps a log of every call with its arguments, checks and times the
// content it is given (Standard MIDI Files with their tempo map, SMAF by a
// walk of its chunks), advances the players' positions on the device clock
// and calls their loop and termination callbacks on an engine thread of its
// own. Tests read the log and tell any call to fail.
//
//   platform::device::bae::FailCall("mbStart", 5);     // mbStart answers 5
//   auto log = platform::device::bae::CallLog();       // {"mbStart p1", ...}
#pragma once

#include "module/library_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::device {

std::vector<module::LibraryExport> MobileBaeExports();

namespace bae {

// One line per call, oldest first: the function's name, then its arguments
// ("mbSetVolume p1 500"); engines are e1, e2, ..., players p1, p2, ...
std::vector<std::string> CallLog();
// Forgets the log, the failures and every engine and player.
void Reset();
// The call answers result (for the creation and the readers: reports it as
// their error) the next times times, or always when times is -1.
void FailCall(const std::string& name, int32_t result, int times = -1);
// Whether the engine reports the MIDI normaliser as supported (it does by
// default).
void SetNormalizerSupported(bool supported);
// The banks added and still present, and whether the output is engaged.
int BankCount();
bool OutputEngaged();

// The duration in milliseconds of content as the engine sees it, or -1 when
// it cannot be parsed. Standard MIDI Files (load type 64) by their tempo
// map; SMAF (63) counts 10 ms per byte of its score tracks ("MTR*" chunks).
int64_t ContentDurationMs(const uint8_t* data, size_t length, int32_t loadType);

}  // namespace bae
}  // namespace platform::device
