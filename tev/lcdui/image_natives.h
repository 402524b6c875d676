// Natives of javax/microedition/lcdui/Image: immutable images decoded from
// encoded data or made from ARGB words, mutable images (offscreen surfaces),
// their sizes, their pixels read back as ARGB, and their release.
//
// Every range a native is handed is checked against the array and the image
// before the porting layer reads or writes anything.
//
// VM execution thread only.
#pragma once

// Registers the natives with the kit.
int TevImageNatives_register();
