// What the lcdui natives take from the program that hosts the VM: the key
// map's game actions and game-key states. The natives library does not link
// the program; the program hands these in at start-up, as it hands the
// porting layer its run services. A missing entry is reported as not
// provided and answers nothing (no game actions, no keys).
#pragma once

struct TevHostServices {
    // Game action of each key index: 17 entries (indexes 0-11, then 16-20).
    void (*getGameActions)(int* table);
    // GameCanvas key-state bits; clears the went-down marks it reports.
    int (*getGameKeyStates)();
};

void tev_setHostServices(const TevHostServices& services);
const TevHostServices& tev_hostServices();
