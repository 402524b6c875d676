// Start and stop of the toolkit: the class table whose rows start and stop
// the component classes and modules in order, the masks of started rows,
// the toolkit defaults (default font, language direction, global colours,
// the list of all components), the records the class table keeps for the
// text input and the list, and the VM callbacks through which the end of a
// VM run stops the toolkit.
#pragma once

#include "tev_hooks.h"
#include "tev_mem.h"

#include <cstdint>

// A row of the class table: started (init) in ascending order, stopped
// (fini) in descending order. Both give 0 or a negative code.
struct TevClassRow {
    uint32_t mask0;
    uint32_t mask1;
    int32_t (*init)(int32_t optionCount, const char* const* options);
    int32_t (*fini)();
};

enum : int32_t {
    TEV_CLASS_ROWS = 32,  // rows that are run; the table holds one spare row more
    TEV_GLOBAL_COLORS = 6,
};
// Set in mask word 0 once the start completed.
constexpr uint32_t TEV_CLASS_STARTED = 0x10000000u;

// The class table (TEV_CLASS_ROWS + 1 rows).
const TevClassRow* TevToolkit_classTable();

// Starts every row with the style options, then the native peers: 0 (the
// peers' result) or the first negative code, after stopping what started.
// Starting while rows are still started raises TEV_ERROR_ILLEGAL_STATE.
int32_t TevToolkit_initialize(int32_t optionCount, const char* const* options, const TevPlatformHooks* hooks);
// Stops every started row, highest first; a row whose fini fails stops the
// walk and stays marked with the rows below it.
void TevToolkit_finalize();
// The masks of started rows.
uint32_t TevToolkit_getClassMask(int32_t word);

// The toolkit's table of VM callbacks (the wrapper's format): the run's
// end stops the toolkit.
struct mxVmCallbackTable;
const mxVmCallbackTable* TevToolkit_vmCallbacks();
void TevToolkit_onVmStopped();

// Defaults (valid while row 10 is started).
struct TevDefaults {
    int32_t font;
    int32_t languageDirection;  // 0 left to right, 1 right to left
    uint32_t globalColors[TEV_GLOBAL_COLORS];
    TevHandle firstComponent;
    TevHandle lastComponent;
};
static_assert(sizeof(TevDefaults) == 40);

TevDefaults* TevDefaults_get();
int32_t TevDefaults_getFont();
void TevDefaults_setLanguageDirection(int32_t direction);  // 0 or 1, else error 3
int32_t TevDefaults_getLanguageDirection();
uint32_t TevDefaults_getGlobalColor(int32_t index);  // 0..5, else error 3 and 0

// Row 12: 1 when a text input that becomes active opens its native editor
// through an invoke-later notification, 0 when at once.
int32_t TevToolkit_getTextInputEditorMode();
// Row 15: the list's preferred image size.
int32_t TevToolkit_getPrefImageWidth();
int32_t TevToolkit_getPrefImageHeight();

// The empty row functions, and the shared function that does nothing.
int32_t TevClass_emptyInit(int32_t optionCount, const char* const* options);
int32_t TevClass_emptyFini();
void TevToolkit_nothing();
