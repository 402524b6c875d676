// The PIM porting API: what the PIM natives call on the VM's Java thread.
// Every operation answers 0 or a negative ZV_PIM_ status; strings cross as
// {UTF-16 characters, length}. Items are the records of the PIM data model
// (pim_model.h).
#pragma once

#include "pim_model.h"

#include <cstdint>

enum : int32_t {
    ZV_PIM_OK = 0,
    ZV_PIM_NO_MEMORY = -2,
    ZV_PIM_NO_MORE_ITEMS = -3,
    ZV_PIM_INVALID_ARGUMENT = -4,
    ZV_PIM_WRONG_MODE = -5,
    ZV_PIM_REFUSED = -6,
    ZV_PIM_FAILED = -7,
    ZV_PIM_WRONG_LIST_NAME = -9,
    ZV_PIM_SERIAL_MORE_INPUT = -19,
    ZV_PIM_SERIAL_OBJECT_PARSED = -20,
    ZV_PIM_SERIAL_END_OF_INPUT = -21,
    ZV_PIM_SERIAL_BAD_ENCODING = -22,
    ZV_PIM_SERIAL_BAD_FORMAT = -23,
};

// ---- vCard 2.1 and vCalendar 1.0 ----------------------------------------------

// Writes the item as UTF-8 text ("VCARD/2.1" for contacts, "VCALENDAR/1.0"
// for events and to-dos) into a new KmMemAllocPointer buffer of exactly its
// length, which the caller frees with KmMemFreePointer. The encoding must be
// exactly "UTF-8" (-22), tested first; a format that is not the item's -23;
// another list type -7. A value holding a line break is written
// QUOTED-PRINTABLE; the dates shifted to UTC carry the "Z" suffix.
int32_t ZvPIMToSerialFormat(int32_t context, PimItem* item, const WCHAR* encoding, int32_t encodingLength,
                            const WCHAR* format, int32_t formatLength, uint8_t** buffer, int32_t* length);
// Starts an import (again): -22 for an encoding other than "UTF-8", -2 when
// the buffer cannot be had.
int32_t ZvPIMSerialOpen(const WCHAR* encoding, int32_t encodingLength);
// Appends one byte: -19 more input needed, -20 a complete object has been
// parsed, -21 for 255 or -1 (nothing changes), -2 at 16384 bytes or when the
// buffer cannot grow.
int32_t ZvPIMSerialPutByte(int32_t byte);
// Appends to `items` one new item filled from the parsed object (a contact
// for a vCard; an event or to-do for the last VEVENT or VTODO of a
// vCalendar); 0 without such an object in it, -7 when nothing was parsed.
int32_t ZvPIMSerialGetItems(int32_t context, PimList* items);
// Frees the buffer and the parsed object.
int32_t ZvPIMSerialClose();
