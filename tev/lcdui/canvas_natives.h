// Natives of the screen classes: sizes of Canvas and GameCanvas in both
// layouts, key codes, key names, game actions and key states, the GameCanvas
// buffer flush, full-screen mode, soft-key labels and command placement on
// the soft keys, vibration and backlight of Display, the screen-update
// brackets, MIDP event posting and the Screen exit.
//
// VM execution thread only.
#pragma once

// Registers the natives with the kit.
int TevCanvasNatives_register();
