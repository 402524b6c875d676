// The layer between the M3G Java peers and the 3D engine: engine handles of
// peers, native copies of Java arrays, engine failures as Java exceptions,
// peer finalization with the Java-side peer table's compaction, and the
// shapes most M3G natives take around one engine operation.
//
// Every native pops its Java arguments (last first, `this` last), calls the
// engine and answers; a thrown exception is only recorded, so a native
// still frees its copies and returns.
//
// VM execution thread only.
#pragma once

#include "mx_native_table.h"

#include <m3g/m3g_engine.h>
#include <vmkit/vmkit.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Slots of M3gHandleFieldTable: the field id of `swerveHandle` per declaring
// class. An unresolved slot is -1.
enum M3gHandleSlot : int32_t {
    M3G_SLOT_OBJECT3D = 0,
    M3G_SLOT_GRAPHICS3D = 1,
    M3G_SLOT_LOADER = 2,
    M3G_SLOT_RAY_INTERSECTION = 3,
    M3G_SLOT_TRANSFORM = 4,
    M3G_HANDLE_FIELD_SLOTS = 5,
};

// The table itself (VM-side data, all -1 at a run's start).
int32_t* M3gHandleFieldTable();
// Forgets the field ids and the Engine statics' addresses, as at a run's
// start (for a host that reloads the classes without a new run).
void M3gHandleFields_reset();

// The peer's engine handle through the slot's field id; 0 for null (and
// while the slot is unresolved).
M3gHandle SWV_GetHandle(VmkitObject peer, int32_t slot);
// Copies the array (count elements of elementSize bytes, at most maxCount
// when maxCount >= 0) into native memory; a null array leaves *buffer null
// and *count as it was. 0 with OutOfMemoryError pending when memory is short.
int32_t SWV_GetArrayBytes(VmkitObject array, int32_t elementSize, int32_t maxCount, void** buffer, int32_t* count);
void SWV_SetArrayBytes(VmkitObject array, int32_t count, const void* buffer, int32_t elementSize);
void SWV_ReleaseArrayBytes(VmkitObject array, void* buffer);
void SWV_ThrowEngineError();
// Classes 1-16 throw; anything else throws nothing.
void SWV_ThrowByErrorClass(int32_t errorClass);
// The finalizer body of every peer class (slot of its declaring class).
void SWV_FinalizePeer(int32_t slot);

// ---- Shapes around one engine operation ---------------------------------------------

int32_t SWV_FloatBits(float value);
float SWV_BitsFloat(int32_t bits);

// G1 and G2: this -> the out-word (G1 as 0/1); failures are ignored.
template <typename Out>
void SWV_CallIntGetter(int32_t (*op)(M3gHandle, Out*), int32_t slot = M3G_SLOT_OBJECT3D)
{
    const M3gHandle self = SWV_GetHandle(vmkitPopObject(), slot);
    Out out{};
    op(self, &out);
    int32_t word = 0;
    std::memcpy(&word, &out, sizeof word);
    vmkitReturnInt(word);
}

void SWV_CallBoolGetter(int32_t (*op)(M3gHandle, int32_t*), int32_t slot = M3G_SLOT_OBJECT3D);
// S1, S2, S3: this, word; S3 throws on failure.
void SWV_CallBoolSetter(int32_t (*op)(M3gHandle, int32_t), int32_t slot = M3G_SLOT_OBJECT3D);
void SWV_CallIntSetter(int32_t (*op)(M3gHandle, int32_t), int32_t slot = M3G_SLOT_OBJECT3D);
void SWV_CallIntSetterOrThrow(int32_t (*op)(M3gHandle, int32_t), int32_t slot = M3G_SLOT_OBJECT3D);
void SWV_CallFloatSetterOrThrow(int32_t (*op)(M3gHandle, float), int32_t slot = M3G_SLOT_OBJECT3D);
// S4, S5: this, object (slot 0 for both unless given).
void SWV_CallObjectSetter(int32_t (*op)(M3gHandle, M3gHandle), int32_t argumentSlot = M3G_SLOT_OBJECT3D,
                          int32_t selfSlot = M3G_SLOT_OBJECT3D);
void SWV_CallObjectSetterOrThrow(int32_t (*op)(M3gHandle, M3gHandle), int32_t argumentSlot = M3G_SLOT_OBJECT3D,
                                 int32_t selfSlot = M3G_SLOT_OBJECT3D);
// Operations on this alone: X shapes without arguments, failures thrown
// (or ignored).
void SWV_CallVoidOrThrow(int32_t (*op)(M3gHandle), int32_t selfSlot = M3G_SLOT_OBJECT3D);
void SWV_CallVoid(int32_t (*op)(M3gHandle), int32_t selfSlot = M3G_SLOT_OBJECT3D);
// C: () -> the new handle; throws on failure.
void SWV_CallCreate(int32_t (*op)(M3gHandle*));

// ---- What the natives tables share -------------------------------------------------------

// The engine handle of an Object3D peer (slot 0).
M3gHandle SWV_Object3D(VmkitObject peer);
// The finalizer of the Object3D classes.
void SWV_FinalizeObject3D();
// A creator's answer: the handle, or 0 with the engine's exception.
void SWV_ReturnCreated(int32_t made, M3gHandle handle);

template <int32_t (*Op)(M3gHandle*)>
void SWV_Create()
{
    SWV_CallCreate(Op);
}

// G2 of an Object3D (int or float bits), G1, and an object getter that
// hands out a reference (failure ignored, 0 then).
template <typename Out, int32_t (*Op)(M3gHandle, Out*)>
void SWV_Get()
{
    SWV_CallIntGetter(Op);
}

template <int32_t (*Op)(M3gHandle, int32_t*)>
void SWV_GetBool()
{
    SWV_CallBoolGetter(Op);
}

template <int32_t (*Op)(M3gHandle, M3gHandle*)>
void SWV_GetObject()
{
    M3gHandle out = 0;
    Op(SWV_Object3D(vmkitPopObject()), &out);
    vmkitReturnInt(static_cast<int32_t>(out));
}

// ---- Natives ---------------------------------------------------------------------------

// The static natives of javax/microedition/m3g/Engine.
const MxNativeEntry* M3gEngineNatives_table(size_t* count);
