// Natives of javax/microedition/lcdui/Graphics: contexts, colours, stroke
// styles, the clip algebra with translation, upper clip and surface bounds,
// shapes, images, regions, RGB data and area copies. Registering them also
// registers the Font and the text natives.
//
// VM execution thread only.
#pragma once

#include <cstdint>

// Registers the natives with the kit.
int TevGraphicsNatives_register();

// For the text natives, inside a Graphics instance native: the receiver's
// context and origin. False when there is no receiver (or its class is
// missing).
bool Graphics_textTarget(int* context, int32_t* tx, int32_t* ty);
