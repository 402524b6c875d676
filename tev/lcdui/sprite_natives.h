// Natives of javax/microedition/lcdui/game/Sprite: the Java fields keep the
// MIDP state of a sprite, the porting layer's native sprite layer gets the
// image, frame position, collision rectangle, reference pixel and transform
// as they change, and paints and tests collisions.
//
// VM execution thread only.
#pragma once

// Registers the natives with the kit.
int TevSpriteNatives_register();
