// Natives of javax/microedition/lcdui/Graphics: contexts, colours, the clip
// algebra with translation, upper clip and surface bounds, and rectangle
// fills.
//
// VM execution thread only.
#pragma once

// Registers the natives with the kit.
void TevGraphicsNatives_register();
