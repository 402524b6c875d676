// The MIDI output port: the telephone's wave output opened in the MIDI stream
// format, to which the tone players write short MIDI messages. Opened once
// per run however many users open it (an open count).
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>

// 1 when the port is open (or was already), 0 when the device refused.
int midiCommOpen();
// Writes one message (status | data1 << 8 | data2 << 16) with delta time 0.
// Any thread.
void midiCommSendMsg(uint8_t status, uint8_t data1, uint8_t data2);
// Writes count 8-byte records from memory allocated with ovmm_malloc, which
// the port frees when the device is done with it; the write's result.
MMRESULT midiCommSendBlockMsg(void* records, int count);
void midiCommClose();
// The output volume of the open port (left in the low word, right in the
// high word).
void midiCommSetVolume(DWORD volume);
