// What the toolkit and the user-interface natives take from the program
// host: the window-side state of the VM window that the porting layer does
// not own. The program installs the table before its first run; a missing
// entry is traced by name ("... not provided") and answers its failure
// value.
#pragma once

struct TevHostServices {
    // The GameCanvas key-state mask; clears the went-down marks it reports.
    int (*gameKeyStates)();
    // table[0..16]: the Canvas game action of each key index.
    void (*gameActions)(int* table);
};

// Copies the table; null members stay unprovided.
void TevHost_setServices(const TevHostServices& services);
const TevHostServices& TevHost_services();

// The entries with their failure values when not provided.
int TevHost_gameKeyStates();
void TevHost_gameActions(int* table);
