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

// ---- Lists, connections, items and searches over Pocket Outlook ------------
//
// List types 1 contacts ("CONTACT"), 2 events ("EVENT"), 3 to-dos ("TODO");
// open modes 1 read, 2 write, 3 both. An item handle is a value this layer
// handed out for a connection (by ZvPIMGetNextItem or ZvPIMAddItem): any
// other value, or one of another connection or list type, answers -7. The
// first word of most operations is the caller's and is not used.

// Appends the list type's list name; -4 for an unknown list type.
int32_t ZvPIMListPIMLists(int32_t context, int32_t listType, PimStringArray* names);
int32_t ZvPIMGetDefaultPIMList(int32_t context, int32_t listType, PimString* name);
// -4 unknown list type; -9 a name other than the type's list name; -7 when
// Pocket Outlook or its folder cannot be had or no id is left.
int32_t ZvPIMOpenConnection(int32_t context, int32_t listType, int32_t mode, const WCHAR* name, int32_t nameLength,
                            int32_t* connectionId);
// Releases the connection's folder and items; the last close logs off.
int32_t ZvPIMCloseConnection(int32_t context, int32_t connectionId);
int32_t ZvPIMGetSupportedFields(int32_t context, int32_t connectionId, PimList* definitions);
int32_t ZvPIMGetSupportedAttributes(int32_t context, int32_t connectionId, PimList* definitions);
// Empties the array and appends the list type's format name; -7 for a null
// array or an unknown list type.
int32_t ZvPIMGetSupportedSerialFormats(int32_t listType, PimStringArray* formats);
// The store keeps no categories: the limits are 0, 0 and 1, and every other
// category operation answers -7 through ZvPIMNotSupported.
int32_t ZvPIMGetCategoryLimits(int32_t context, int32_t context2, int32_t* first, int32_t* second, int32_t* third);
int32_t ZvPIMNotSupported(int32_t context, int32_t word, const void* argument);
// -6 always.
int32_t ZvPIMRefuseOperation(int32_t context, int32_t first, int32_t second, int32_t third);

// Enumerations of the connection's folder: -7 for an unknown connection or
// when the folder's items cannot be had, -2 when no id is left.
int32_t ZvPIMEnumerateItems(int32_t context, int32_t connectionId, int32_t* enumerationId);
// Items with a searched text holding every string of the pattern item.
int32_t ZvPIMEnumerateItemsByItem(int32_t context, int32_t connectionId, const PimItem* pattern,
                                  int32_t* enumerationId);
// Items with a searched text holding the text (a-z folded); -4 without text.
int32_t ZvPIMEnumerateItemsByString(int32_t context, int32_t connectionId, const WCHAR* text, int32_t length,
                                    int32_t* enumerationId);
// Items whose Categories text is the name, ignoring the case of a-z.
int32_t ZvPIMEnumerateItemsByCategory(int32_t context, int32_t connectionId, const WCHAR* name, int32_t length,
                                      int32_t* enumerationId);
// All items: the caller applies the criteria.
int32_t ZvPIMEnumerateEventsByDate(int32_t context, int32_t connectionId, int32_t searchType,
                                   const PimDateFields* start, const PimDateFields* end, int32_t flag,
                                   int32_t* enumerationId);
int32_t ZvPIMEnumerateToDosByDate(int32_t context, int32_t connectionId, int32_t criterion, const int64_t* start,
                                  const int64_t* end, int32_t* enumerationId);
// To-dos whose COMPLETION_DATE (102) or DUE (103) lies in [start, end]; -4
// when a date is missing.
int32_t ZvPIMEnumerateItemsInDateRange(int32_t context, int32_t connectionId, int32_t field,
                                       const PimDateFields* start, const PimDateFields* end,
                                       int32_t* enumerationId);
// -3 at the end (and ever after); items deleted since the enumeration was
// opened are skipped. The item joins the connection's items.
int32_t ZvPIMGetNextItem(int32_t context, int32_t connectionId, int32_t enumerationId, int32_t* item);
int32_t ZvPIMCloseEnumeration(int32_t context, int32_t unused, int32_t enumerationId);

// Item transfer: -5 for a read on a write-only connection or a change on a
// read-only one, -7 when Save fails.
int32_t ZvPIMReadItem(int32_t context, int32_t connectionId, int32_t item, PimItem* target);
int32_t ZvPIMSetItem(int32_t context, int32_t connectionId, int32_t item, PimItem* source);
int32_t ZvPIMAddItem(int32_t context, int32_t connectionId, PimItem* source, int32_t* item);
int32_t ZvPIMDeleteItem(int32_t context, int32_t connectionId, int32_t item);

// Closes every connection and enumeration and lets go of Pocket Outlook
// (the porting layer's shutdown after a MIDlet run).
void ReleasePOutlookApp();
