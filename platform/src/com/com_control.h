// Test view of the COM core and the imaging factory.
#pragma once

namespace platform::com {

// Levels of CoInitializeEx the calling thread is inside (0: outside COM).
int ApartmentDepth();

// Objects of the imaging factory (factories, images, bitmaps) alive now.
int ImagingObjectsAlive();
// Factories created since the process started, and calls made on them.
int ImagingFactoryCalls();

// Objects of the Pocket Outlook application class alive now.
int PocketOutlookObjectsAlive();

}  // namespace platform::com
