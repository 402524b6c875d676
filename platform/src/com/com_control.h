// Test view of the COM core and the imaging factory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::com {

// Levels of CoInitializeEx the calling thread is inside (0: outside COM).
int ApartmentDepth();

// The registered names of the server libraries CoCreateInstance holds loaded.
std::vector<std::u16string> LoadedServers();

// Objects of the imaging factory (factories, images, bitmaps) alive now.
int ImagingObjectsAlive();
// Factories created since the process started, and calls made on them.
int ImagingFactoryCalls();

// Objects of the Pocket Outlook application class alive now.
int PocketOutlookObjectsAlive();

// Filter graphs alive now; frames played by all graphs since the process
// started; what the graphs of every process of the device did ("RenderFile
// wave", "Run", "Pause", "Stop", "Volume -1217", "EC_COMPLETE", ...), oldest
// first.
int GraphObjectsAlive();
uint64_t GraphPlayedFrames();
std::vector<std::string> GraphLog();
void ClearGraphLog();

// Capture filters and capture graph builders alive now.
int CaptureObjectsAlive();

}  // namespace platform::com
