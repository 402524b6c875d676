// The native UI peers: controls of the VM window (editor, scroll bar) that
// stand in for toolkit components. The toolkit starts them last, with the
// style options it was started with.
//
// The toolkit lies above the porting layer, so the peers reach it only
// through the table ZvPeerToolkit, which the toolkit hands over before it
// starts the peers. Records the toolkit gives the peers' handlers have the
// toolkit's own layouts (event and key records below).
//
// Threads: the toolkit and its handlers run on the VM execution thread; the
// controls belong to the VM window's thread. The window thread touches
// toolkit records only inside a MAIN_EVENT_GUI request, while the VM thread
// waits for it. What it would change otherwise goes back to the VM thread
// as a GUI event whose response handler does the work.
#pragma once

#include "vm_window_protocol.h"

#include <windows.h>

#include <cstdint>

// {component, code, p1..p4}: a change event carries the new value in p1.
struct ZvPeerEvent {
    int32_t component;
    int32_t code;
    int32_t p1;
    int32_t p2;
    int32_t p3;
    int32_t p4;
};
typedef int32_t (*ZvPeerEventHandler)(const ZvPeerEvent* event);

// {component, type, key code, extra}.
struct ZvPeerKey {
    int32_t component;
    int32_t type;
    int32_t keyCode;
    int32_t extra;
};
typedef int32_t (*ZvPeerKeyHandler)(const ZvPeerKey* key);

// What the peers use of the toolkit. Components are toolkit handles.
struct ZvPeerToolkit {
    // ---- Every component ----
    int32_t (*getType)(int32_t component);
    int32_t (*getAppearanceStyle)(int32_t component);
    int32_t (*getState)(int32_t component);
    void (*setStateQuiet)(int32_t component, int32_t state);
    int32_t (*getFocusPolicy)(int32_t component);
    void (*getBounds)(int32_t component, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    // The porting layer's font (a ZvFont address) of the component.
    int32_t (*getFont)(int32_t component);
    uint32_t (*getPeerData)(int32_t component);
    void (*setPeerData)(int32_t component, uint32_t data);
    // The plain notification {0, component, code, p1, 0, 0, 0} with the
    // shared empty callback.
    void (*notify)(int32_t component, int32_t code, int32_t p1);

    // ---- Scroll bars ----
    void (*setScrollBarHandler)(int32_t code, ZvPeerEventHandler handler);
    int32_t (*scrollBarGetMaxValue)(int32_t scrollBar);
    int32_t (*scrollBarGetPageSize)(int32_t scrollBar);
    // Stores the value and scrolls the owner, without the change event.
    void (*scrollBarUpdateValue)(int32_t scrollBar, int32_t value);
    // The scroll-bar class's own handling of the event (a paint draws the
    // bar into the event's graphics context).
    int32_t (*scrollBarDefaultEvent)(const ZvPeerEvent* event);

    // ---- Text boxes ----
    void (*setTextBoxHandler)(int32_t code, ZvPeerEventHandler handler);
    void (*setTextBoxActiveKeyHandler)(ZvPeerKeyHandler handler);
    int32_t (*textBoxDefaultEvent)(const ZvPeerEvent* event);
    int32_t (*textBoxDefaultKey)(const ZvPeerKey* key);
    int32_t (*getConstraints)(int32_t textBox);
    int32_t (*isPassword)(int32_t textBox);
    int32_t (*isEditable)(int32_t textBox);
    // -1: unlimited.
    int32_t (*getMaxSize)(int32_t textBox);
    int32_t (*getCapitalMode)(int32_t textBox);
    // The input-mode text (ASCII) into out, terminated: its length.
    int32_t (*getInputMode)(int32_t textBox, char* out, int32_t capacity);
    // Copies up to capacity units of the text: its whole length, or -1 when
    // the text box never held text.
    int32_t (*getText)(int32_t textBox, WCHAR* out, int32_t capacity);
    // The text handle (-1 when none).
    int32_t (*getTextHandle)(int32_t textBox);
    // Stores the units as the text, without an event.
    void (*storeText)(int32_t textBox, const WCHAR* text, int32_t length);
};

// Called by the toolkit before ZvNativePeersInitialize; the table must
// outlive the toolkit's run. Null forgets it.
void ZvNativePeersSetToolkit(const ZvPeerToolkit* toolkit);
const ZvPeerToolkit* ZvNativePeersToolkit();

// 0 when the peers are ready, a negative code when the toolkit must not
// start.
int ZvNativePeersInitialize(int optionCount, const char* const* options);

// ---- The VM window (window thread) ----

// MAIN_EVENT_GUI: lParam 1 creates the editor over component wParam, lParam
// 2 destroys it; wParam 4 creates a scroll bar's control from the event
// record at lParam. Answers 0, or ZV_EDITOR_NOT_A_TEXT_BOX for an editor
// asked over another kind of component.
LRESULT ZvNativePeersOnGuiEvent(HWND vmWindow, WPARAM wParam, LPARAM lParam);

// The scroll bar that last had the focus (null before any); the VM window
// forwards WM_VSCROLL to it.
HWND ZvScrollBarGetWindow();
int ZvScrollBarPeerInitialize();
LRESULT ZvScrollBarOnGuiEvent(HWND vmWindow, const ZvPeerEvent* created);

// ---- The text editor ----

// VM thread: asks the window thread to create / destroy the editor
// (the latter after copying its text back). Opening over a component that
// is not a text box ends the run with platform error 1.
void ZvTextEditorOpen(int32_t component);
void ZvTextEditorClose(int32_t component);
// Window thread. Creation answers ZV_EDITOR_NOT_A_TEXT_BOX, and creates
// nothing, for a component that is not a text box; otherwise 0.
enum : LRESULT { ZV_EDITOR_NOT_A_TEXT_BOX = 1 };
LRESULT ZvTextEditorCreate(int32_t component);
void ZvTextEditorDestroy();
// The editor window that last took the focus (null after a reset).
HWND ZvTextEditorGetFocusWindow();
void ZvTextEditorResetState();

// The peers' 1-pixel frame on a control's client area: on draws it solid
// black, off dashed white.
enum class PeerFrame { Off, On };
void ZvPeerDrawFrame(HWND control, PeerFrame frame);
// A peer trace line: the text as it stands (it ends in its own newline).
void ZvPeerTrace(const WCHAR* format, ...);
