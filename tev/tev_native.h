// What the natives of the toolkit's Java classes share: the receiver's
// component handle (the int field "tevHandle" of TevComponent, whose id the
// toolkit's start resolves), the bodies of the int getters and setters, and
// the body of the String setters.
//
// A String's characters are copied into native memory before the toolkit
// runs: the toolkit allocates from the Java heap, so a collection may move
// the String's character array while the toolkit works.
//
// VM execution thread only.
#pragma once

#include "tev_mem.h"

#include "mx_native_method.h"

#include <vmkit/vmkit.h>

#include <cstdint>

// The field id of "tevHandle" (-1 while not resolved).
void TevNative_setHandleFieldId(int32_t fieldId);
int32_t TevNative_handleFieldId();
// The component handle held by the object; a VM run whose toolkit has not
// resolved the field ends with a fatal error.
TevHandle TevNative_handleOf(VmkitObject object);

// Pops `this` (after the int parameters were popped), keeps it in the
// native's handle frame and answers its component handle.
TevHandle TevNative_popThisHandle();

// Instance natives (this) -> int and (this, int) -> void.
void TevNative_getInt(int32_t (*operation)(TevHandle handle));
void TevNative_setInt(void (*operation)(TevHandle handle, int32_t value));

// A String parameter as characters: a null String gives no characters and
// count 0.
struct TevNativeChars {
    mxNativeString* copy;
    const uint16_t* chars;
    int32_t count;
};
// true, or false with java/lang/OutOfMemoryError pending.
bool TevNative_copyChars(VmkitObject string, TevNativeChars* chars);
void TevNative_releaseChars(TevNativeChars* chars);
// The body of an instance native (this, String): the operation gets the
// characters; a negative result throws java/lang/OutOfMemoryError.
void TevNative_setString(int32_t (*operation)(TevHandle handle, const uint16_t* chars, int32_t count));
// The same for a native whose String comes with an int (the caller popped
// both and this): the operation gets the int and the characters.
void TevNative_applyString(VmkitObject self, VmkitObject string, int32_t value,
                           int32_t (*operation)(TevHandle handle, int32_t value, const uint16_t* chars,
                                                int32_t count));

// The life-cycle natives every component class has: a static create
// (int style) -> handle that throws java/lang/OutOfMemoryError for -1, a
// static destroy (int handle), and finalize, which destroys the component
// the receiver holds unless that is -1.
void TevNative_create(TevHandle (*create)(int32_t style));
void TevNative_destroy(void (*destroy)(TevHandle handle));
void TevNative_finalize(void (*destroy)(TevHandle handle));
