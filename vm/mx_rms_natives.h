// Natives of the record-store classes: a handle-based file over the porting
// layer's record-store files (com/moltra/rms/RandomAccessFile), the storage
// names, free space and commit brackets of a suite
// (com/moltra/rms/IndexedRecordStoreManager), and the RecordStore class's
// constant and application-property natives.
//
// The wrapper keeps the handles the running MIDlet has open, so that files
// left open are closed (and their cached data written) when the VM stops.
//
// VM execution thread only.
#pragma once

#include <cstdint>

// Adds an open handle to the run's list. 0, or -1 when memory is short.
int mxRmsFile_register(intptr_t handle);
// Removes the first entry of the handle; an unknown handle is ignored.
void mxRmsFile_unregister(intptr_t handle);
// Closes every listed handle, the last opened first, and frees the list.
void mxRmsFile_closeAll();

void mxRmsNatives_register();
