// What the PIM porting layer's connection tables, item converters and
// searches share.
#pragma once

#include "zv_pim.h"

#include <windows.h>
#include <pimstore.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct PimConnection {
    int32_t open = 0;
    int32_t listType = 0;
    IFolder* folder = nullptr;
    int32_t mode = 0;
    // The Oids of the items handed out for this connection. An item's handle
    // is its Oid: the item object is taken from the store for each call and
    // released after it, so no object stays behind for items the MIDlet no
    // longer holds.
    std::set<uint32_t> handed;
};

IPOutlookApp* GetPOutlookApp();
PimConnection* PimFindConnection(int32_t connectionId);
// Opens an enumeration of the connection's folder keeping the Oids of the
// items that pass `test` (every item when it is empty).
int32_t PimOpenEnumeration(int32_t connectionId, const std::function<bool(IUnknown*)>& test,
                           int32_t* enumerationId);

// ---- Item converters ------------------------------------------------------
int32_t PimContactReadItem(PimConnection* connection, IUnknown* item, PimItem* target);
int32_t PimEventReadItem(PimConnection* connection, IUnknown* item, PimItem* target);
int32_t PimTaskReadItem(PimConnection* connection, IUnknown* item, PimItem* target);
int32_t PimContactSetItem(PimConnection* connection, IUnknown* item, PimItem* source);
int32_t PimEventSetItem(PimConnection* connection, IUnknown* item, PimItem* source);
int32_t PimTaskSetItem(PimConnection* connection, IUnknown* item, PimItem* source);

// The non-empty texts of the searched properties, in search order; the
// Categories text ("" when unset); a to-do's DateCompleted
// (PIM_TODO_COMPLETION_DATE) or DueDate (PIM_TODO_DUE) as stored (0, the zero date, for another field or when it
// cannot be read).
std::vector<std::u16string> PimSearchTexts(int32_t listType, IUnknown* item);
std::u16string PimCategories(int32_t listType, IUnknown* item);
DATE PimTaskDate(IUnknown* item, int32_t field);
// Calendar fields <-> automation dates, without zone shift.
bool PimDateToFields(DATE date, PimDateFields* fields);
bool PimFieldsToDate(const PimDateFields* fields, DATE* date);
// "%04d-%02d-%02d  %02d:%02d:%02d %s\n" (12-hour clock) to the trace.
void PrintZVPIMCalendar(const PimDateFields* fields);
void PrintVariantTime(DATE date);
