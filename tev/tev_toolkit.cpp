/*
 * Starts the toolkit by running the init functions of kClassTable from row 0 upwards and stops it
 * by running the fini functions downwards. The shared state is g_tev: the platform hooks, the two
 * mask words that mark started rows, and pointers to small records that some rows allocate. A
 * later row may use what an earlier one made, so the order of the table matters. The getters read
 * those records directly and need their row to be started. When the VM stops, its callback runs
 * the same stop as a failed start does.
 */
#include "tev_toolkit.h"

#include "tev_alert.h"
#include "tev_button.h"
#include "tev_command_menu.h"
#include "tev_confirm.h"
#include "tev_date_field.h"
#include "tev_gauge.h"
#include "tev_gfx.h"
#include "tev_label.h"
#include "tev_line_break.h"
#include "tev_popup_list.h"
#include "tev_radio_button.h"
#include "tev_scroll_bar.h"
#include "tev_state.h"
#include "tev_text_box.h"
#include "tev_ticker.h"
#include "tev_title.h"

#include "mx_callbacks.h"
#include "mx_sections.h"
#include "zv_native_peers.h"

MX_VMBSS(TevState, g_tev);

namespace {

constexpr uint32_t kForeground = 0xFF000000u;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Needs the hooks, which TevToolkit_initialize sets before it runs a row. The record is stored in
// g_tev only when complete, so a failure leaves no half-filled defaults behind.
int32_t DefaultsInit(int32_t, const char* const*)
{
    auto* defaults = static_cast<TevDefaults*>(TevMem_allocPointer(sizeof(TevDefaults)));
    if (!defaults)
        return -1;
    defaults->font = g_tev.hooks->fontBySpecifier(0);
    // The failing row is not marked, so its fini will not run and the memory has to be released
    // here.
    if (defaults->font == -1) {
        TevMem_freePointer(defaults);
        return -1;
    }
    defaults->languageDirection = 0;
    // Background none, foreground opaque black; index 2 none, the rest black.
    const uint32_t colors[TEV_GLOBAL_COLORS] = {kNone, kForeground, kNone, kForeground, kForeground, kForeground};
    for (int i = 0; i < TEV_GLOBAL_COLORS; ++i)
        defaults->globalColors[i] = colors[i];
    // The list of components starts empty, with both ends at TEV_NO_HANDLE.
    defaults->firstComponent = TEV_NO_HANDLE;
    defaults->lastComponent = TEV_NO_HANDLE;
    g_tev.defaults = defaults;
    return 0;
}

int32_t DefaultsFini()
{
    if (g_tev.defaults)
        TevMem_freePointer(g_tev.defaults);
    g_tev.defaults = nullptr;
    return 0;
}

int32_t EditorModeInit(int32_t, const char* const*)
{
    auto* mode = static_cast<int32_t*>(TevMem_allocPointer(sizeof(int32_t)));
    if (!mode)
        return -1;
    *mode = 1;
    g_tev.editorMode = mode;
    return 0;
}

int32_t EditorModeFini()
{
    if (g_tev.editorMode)
        TevMem_freePointer(g_tev.editorMode);
    g_tev.editorMode = nullptr;
    return 0;
}

// Reads the default font, so this row (15) must come after the defaults (row 10).
int32_t PrefImageSizeInit(int32_t, const char* const*)
{
    auto* size = static_cast<int32_t*>(TevMem_allocPointer(2 * sizeof(int32_t)));
    if (!size)
        return -1;
    // The picture is a square one less than the font height: a height of 16 gives 15 by 15.
    int32_t side = g_tev.hooks->fontHeight(TevDefaults_getFont()) - 1;
    size[0] = side;
    size[1] = side;
    g_tev.prefImageSize = size;
    return 0;
}

int32_t PrefImageSizeFini()
{
    if (g_tev.prefImageSize)
        TevMem_freePointer(g_tev.prefImageSize);
    g_tev.prefImageSize = nullptr;
    return 0;
}

// Fills the last two fields of a row. Such a row still has its mask bit set and cleared like the
// others.
#define TEV_EMPTY_ROW TevClass_emptyInit, TevClass_emptyFini

// Mask word 1 skips bit 9: row 9 has bit 10 and the rows after it follow on
// from bit 11. Rows of classes not built yet are empty rows.
const TevClassRow kClassTable[TEV_CLASS_ROWS + 1] = {
    {0, 0x1, TEV_EMPTY_ROW},
    {0, 0x2, TEV_EMPTY_ROW},
    {0, 0x4, TEV_EMPTY_ROW},
    {0, 0x8, TevEvent_moduleInit, TevClass_emptyFini},
    {0, 0x10, TEV_EMPTY_ROW},
    {0, 0x20, TEV_EMPTY_ROW},
    {0, 0x40, TEV_EMPTY_ROW},
    {0, 0x80, TevScreen_moduleInit, TevScreen_moduleFini},
    {0, 0x100, TEV_EMPTY_ROW},
    {0, 0x400, TevLineBreak_moduleInit, TevLineBreak_moduleFini},
    {0, 0x800, DefaultsInit, DefaultsFini},
    {0, 0x1000, TevButton_initializeClass, TevButton_finalizeClass},  // button
    {0, 0x2000, EditorModeInit, EditorModeFini},
    {0, 0x4000, TevScrollBar_moduleInit, TevScrollBar_moduleFini},
    {0, 0x8000, TevListItem_initClass, TevListItem_finiClass},
    {0, 0x10000, PrefImageSizeInit, PrefImageSizeFini},
    {0, 0x20000, TevListBox_initClass, TevListBox_finiClass},                      // list box
    {0, 0x40000, TevCheckBox_initializeClass, TevCheckBox_finalizeClass},          // check box
    {0, 0x80000, TevRadioButton_initClass, TevRadioButton_finiClass},              // radio button
    {0, 0x100000, TevTicker_initializeClass, TevTicker_finalizeClass},             // ticker
    {0, 0x200000, TevLabel_initializeClass, TevLabel_finalizeClass},               // label
    {0, 0x400000, TevTitle_initClass, TevTitle_finiClass},                         // title
    {0, 0x800000, TevImplicitList_initClass, TevImplicitList_finiClass},           // implicit list
    {0, 0x1000000, TevTextBox_moduleInit, TevTextBox_moduleFini},                  // text input and text box
    {0, 0x2000000, TevGauge_initializeClass, TevGauge_finalizeClass},              // gauge
    {0, 0x4000000, TevDateField_moduleInit, TevDateField_moduleFini},              // date field
    {0, 0x8000000, TevCommandMenu_initializeClass, TevCommandMenu_finalizeClass},  // command menu
    {0, 0x10000000, TevPopUpList_initializeClass, TevPopUpList_finalizeClass},     // popup list
    {0, 0x20000000, TevConfirm_initializeClass, TevConfirm_finalizeClass},         // confirm dialog
    {0, 0x40000000, TevPopUp_initializeClass, TevPopUp_finalizeClass},             // popup
    {0, 0x80000000, TEV_EMPTY_ROW},
    {0x10, 0, TevAlert_initClass, TevAlert_finiClass},  // alert
    {0, 0, TEV_EMPTY_ROW},                              // spare, never run
};

// Of the four callbacks only the last acts; the other slots hold a function that does nothing.
const mxVmCallbackTable kVmCallbacks = {TevToolkit_nothing, TevToolkit_nothing, TevToolkit_nothing,
                                        TevToolkit_onVmStopped};

}  // namespace

// Zero is not negative, so TevToolkit_initialize takes an empty row as started.
int32_t TevClass_emptyInit(int32_t, const char* const*)
{
    return 0;
}

int32_t TevClass_emptyFini()
{
    return 0;
}

void TevToolkit_nothing() {}

const TevClassRow* TevToolkit_classTable()
{
    return kClassTable;
}

void TevToolkit_setHooks(const TevPlatformHooks* hooks)
{
    g_tev.hooks = hooks;
}

const TevPlatformHooks* TevToolkit_getHooks()
{
    return g_tev.hooks;
}

int32_t TevToolkit_initialize(int32_t optionCount, const char* const* options, const TevPlatformHooks* hooks)
{
    // Comes before the loop because rows 10 and 15 call the hooks in their init.
    TevToolkit_setHooks(hooks);
    // A mask bit may also remain from a stop that a failing fini cut short, and that blocks a new
    // start as well.
    if (g_tev.mask[0] != 0 || g_tev.mask[1] != 0)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    for (int32_t row = 0; row < TEV_CLASS_ROWS; ++row) {
        const TevClassRow& r = kClassTable[row];
        int32_t result = r.init(optionCount, options);
        if (result < 0) {
            // The bits of this row are not set yet, so the stop covers just the rows before it. If
            // row 15 fails, rows 14 down to 0 are stopped and row 15 must have released its own
            // memory.
            TevToolkit_finalize();
            return result;
        }
        g_tev.mask[0] |= r.mask0;
        g_tev.mask[1] |= r.mask1;
    }
    // The native peers start after every row; if they fail, the whole table is stopped again.
    int32_t peers = ZvNativePeersInitialize(optionCount, options);
    if (peers < 0) {
        TevToolkit_finalize();
        return peers;
    }
    // This bit is in no row of the table, so it tells a completed start from one still under way.
    g_tev.mask[0] |= TEV_CLASS_STARTED;
    return peers;
}

void TevToolkit_finalize()
{
    // No row would clear this bit. Left set, it would keep mask word 0 nonzero and the next start
    // would raise an error.
    g_tev.mask[0] &= ~TEV_CLASS_STARTED;
    // Descending order stops a row before the ones it may depend on: the image size in row 15 goes
    // before the font defaults in row 10.
    for (int32_t row = TEV_CLASS_ROWS - 1; row >= 0; --row) {
        const TevClassRow& r = kClassTable[row];
        // A row has its bit in one of the two words, the alert in word 0 and the others in word 1,
        // so it is skipped only when neither matches.
        if ((r.mask0 & g_tev.mask[0]) == 0 && (r.mask1 & g_tev.mask[1]) == 0)
            continue;
        if (r.fini() < 0)
            return;
        // Cleared only after fini succeeded. A second call therefore skips stopped rows, and does
        // nothing after a full stop.
        g_tev.mask[0] &= ~r.mask0;
        g_tev.mask[1] &= ~r.mask1;
    }
}

// Any index other than 0 gives the second word.
uint32_t TevToolkit_getClassMask(int32_t word)
{
    return word == 0 ? g_tev.mask[0] : g_tev.mask[1];
}

const mxVmCallbackTable* TevToolkit_vmCallbacks()
{
    return &kVmCallbacks;
}

// Does no harm after an earlier full stop, since no row is marked then.
void TevToolkit_onVmStopped()
{
    TevToolkit_finalize();
}

TevDefaults* TevDefaults_get()
{
    return g_tev.defaults;
}

// Needs row 10 started: the defaults pointer is null before its init and after its fini.
int32_t TevDefaults_getFont()
{
    return g_tev.defaults->font;
}

void TevDefaults_setLanguageDirection(int32_t direction)
{
    // The check comes before the store, ahead of any change to the defaults.
    TevError_checkFlag(direction);
    g_tev.defaults->languageDirection = direction;
}

int32_t TevDefaults_getLanguageDirection()
{
    return g_tev.defaults->languageDirection;
}

uint32_t TevDefaults_getGlobalColor(int32_t index)
{
    if (index < 0 || index >= TEV_GLOBAL_COLORS)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return g_tev.defaults->globalColors[index];
}

// Reads through a pointer that exists only while row 12 is started.
int32_t TevToolkit_getTextInputEditorMode()
{
    return *g_tev.editorMode;
}

// The width and height share one allocation of two words, made and freed by row 15.
int32_t TevToolkit_getPrefImageWidth()
{
    return g_tev.prefImageSize[0];
}

int32_t TevToolkit_getPrefImageHeight()
{
    return g_tev.prefImageSize[1];
}
